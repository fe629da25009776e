/*
 * Tests the tree of parameters and blocks that TBlockParJX reads from text and writes back, in
 * 8-bit and UTF-16 form. A TBlockParJX keeps a doubly linked list of TBlockParElJX elements; each
 * element is a parameter, a block with a sub-tree in Sub, or a blank or comment line. The tests
 * build trees by hand, load them from TBufJX buffers and from fixture files, and save them again,
 * comparing each tree as a one-line dump string. Failures are compared by the text of the
 * Exception raised. Include tests change the current folder so that relative file names inside the
 * fixtures resolve.
 */
#include "library/JX_BlockPar.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>

#include "platform/rtl/SysUtils.h"
#include "tests/support/TempDir.h"

namespace {

// Fixture folder for this suite; the include tests chdir into it, so the relative names written
// inside its files are looked up there.
const std::string kData = std::string(SARVENS_TEST_DATA) + "/JX_BlockPar";

// Lets non-ASCII names be written in source as UTF-8 byte escapes and handed to the tree as
// UTF-16.
WideString W(const std::string& utf8) { return Utf8ToWide(utf8); }

// A tree in one readable line: P(name|value#comment), B(name){...}, C(comment).
std::string dump(const TBlockParJX& block) {
  std::string out;
  // Kind 1 prints as a parameter and Kind 2 as a block; every other kind, including 0 for blank
  // and comment lines, prints only its comment, so blank lines show as C().
  for (const TBlockParElJX* el = block.First; el; el = el->Next) {
    if (!out.empty()) out += ' ';
    // The comment keeps its own leading blanks, so "a=1 // note" read with comments gives P(a|1#
    // // note).
    const std::string comment = el->Comment.empty() ? "" : "#" + WideToUtf8(el->Comment);
    if (el->Kind == 1) {
      out += "P(" + WideToUtf8(el->Name) + "|" + WideToUtf8(el->Value) + comment + ")";
    } else if (el->Kind == 2) {
      // A block whose Sub is null prints "-" inside the braces, which keeps a missing sub-tree
      // apart from an empty one, "{}".
      out += "B(" + WideToUtf8(el->Name) + comment + "){" + (el->Sub ? dump(*el->Sub) : "-") + "}";
    } else {
      out += "C(" + WideToUtf8(el->Comment) + ")";
    }
  }
  return out;
}

// Walks the list both ways, checking every link and owner.
void expectLinked(const TBlockParJX& block) {
  const TBlockParElJX* prev = nullptr;
  for (const TBlockParElJX* el = block.First; el; el = el->Next) {
    // Each element must point back to the one visited before it, and the first one to null.
    EXPECT_EQ(el->Prev, prev);
    EXPECT_EQ(el->Owner, &block);
    prev = el;
  }
  // On an empty list prev stays null, so Last must be null as well.
  EXPECT_EQ(block.Last, prev);
}

// Sets the buffer to exactly these bytes and puts the position at 0, where LoadFromBuf starts
// reading.
void fill(TBufJX& buf, const std::string& bytes) {
  buf.Clear();
  buf.SetLen(static_cast<int32_t>(bytes.size()));
  // Skips the copy for no bytes, since a zero length can leave Buf null.
  if (!bytes.empty()) std::memcpy(buf.Buf, bytes.data(), bytes.size());
  // Needed because writing the bytes does not go through the buffer's position.
  buf.PointerSet(0);
}

std::string bytesOf(const TBufJX& buf) {
  return std::string(static_cast<const char*>(buf.Buf), static_cast<size_t>(buf.Len));
}

// UTF-8 source text as UTF-16 little-endian bytes, optionally after FF FE.
std::string utf16(const std::string& utf8, bool mark) {
  std::string out = mark ? "\xFF\xFE" : "";
  // Writes each UTF-16 unit low byte first, so 'a' becomes 61 00; FF FE is the mark that SaveToBuf
  // writes in wide mode and that the reader looks for.
  for (char16_t unit : Utf8ToWide(utf8)) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
  }
  return out;
}

// Loads into a fresh tree, so the result shows only what these bytes give.
std::string loadDump(const std::string& bytes, bool keepComments) {
  TBufJX buf;
  fill(buf, bytes);
  TBlockParJX tree;
  tree.LoadFromBuf(buf, keepComments);
  return dump(tree);
}

// Writes the 8-bit form with no mark; level sets the starting indent.
std::string saveA(TBlockParJX& tree, int32_t level = 0) {
  TBufJX buf;
  tree.SaveToBufA(buf, level);
  return bytesOf(buf);
}

// Writes the UTF-16 form with no FF FE mark, unlike SaveToBuf with ansi false.
std::string saveW(TBlockParJX& tree, int32_t level = 0) {
  TBufJX buf;
  tree.SaveToBufW(buf, level);
  return bytesOf(buf);
}

// The message of the Exception that action raises, or a note that it raised none.
std::string messageOf(const std::function<void()>& action) {
  // Only Exception is caught; any other thrown type leaves the helper and fails the test.
  try {
    action();
  } catch (const Exception& e) {
    return e.what();
  }
  return "<no exception>";
}

// Runs a test body in another current folder and comes back afterwards.
class CurrentDir {
public:
  // Takes the current folder before the change; if getcwd fails nothing is restored later.
  explicit CurrentDir(const std::string& path) {
    char here[PATH_MAX];
    // The folder is stored only when getcwd succeeds, so an empty mOld means there is nothing to
    // return to.
    if (getcwd(here, sizeof here)) mOld = here;
    EXPECT_EQ(chdir(path.c_str()), 0) << path;
  }
  // Reports a failed return instead of throwing, since a destructor runs during unwinding.
  ~CurrentDir() {
    if (!mOld.empty() && chdir(mOld.c_str()) != 0) ADD_FAILURE() << "cannot return to " << mOld;
  }
  // No copies, so only one object returns to the old folder.
  CurrentDir(const CurrentDir&) = delete;
  CurrentDir& operator=(const CurrentDir&) = delete;

private:
  std::string mOld;
};

// ---- Elements ---------------------------------------------------------------------

TEST(BlockParElement, ClearAndMakeBlock) {
  // A new element is Kind 0 with no sub-tree.
  TBlockParElJX el;
  EXPECT_EQ(el.Kind, 0);
  EXPECT_EQ(el.Sub, nullptr);

  el.Name = u"n";
  el.Value = u"v";
  el.Comment = u" // c";
  // MakeBlock sets Kind 2, empties Value and gives a new Sub, but leaves Name and Comment as they
  // were.
  el.MakeBlock();
  ASSERT_NE(el.Sub, nullptr);
  EXPECT_EQ(el.Kind, 2);
  EXPECT_EQ(el.Name, u"n");
  EXPECT_EQ(el.Value, u"");
  EXPECT_EQ(el.Comment, u" // c");

  el.Sub->Par_Add(u"old", u"1");
  el.MakeBlock();  // the old sub-block goes, a new empty one comes
  ASSERT_NE(el.Sub, nullptr);
  EXPECT_EQ(el.Sub->First, nullptr);

  el.Sub->Block_Add(u"deep")->Par_Add(u"x", u"1");
  // Clear drops the whole nested sub-tree and empties every text field.
  el.Clear();
  EXPECT_EQ(el.Sub, nullptr);
  EXPECT_EQ(el.Kind, 0);
  EXPECT_EQ(el.Name, u"");
  EXPECT_EQ(el.Value, u"");
  EXPECT_EQ(el.Comment, u"");
}

// El_Add appends a Kind 0 element; the four elements are a, b, c, d in that order.
TEST(BlockParList, AddAndDeleteKeepLinks) {
  TBlockParJX block;
  EXPECT_EQ(block.First, nullptr);
  TBlockParElJX* a = block.El_Add();
  TBlockParElJX* b = block.Par_Add(u"b", u"2");
  TBlockParElJX* c = block.El_Add();
  TBlockParElJX* d = block.El_Add();
  EXPECT_EQ(a->Kind, 0);
  expectLinked(block);

  struct Case {
    const char* what;
    TBlockParElJX* el;
    TBlockParElJX* first;
    TBlockParElJX* last;
  };
  // The rows run in turn on the same list, so each expected First and Last depends on the rows
  // before it: after b goes the list is a c d, then c d, then c, then empty.
  const Case cases[] = {
      {"middle", b, a, d},
      {"first", a, c, d},
      {"last", d, c, c},
      {"only", c, nullptr, nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    block.El_Delete(k.el);
    EXPECT_EQ(block.First, k.first);
    EXPECT_EQ(block.Last, k.last);
    expectLinked(block);
  }
}

// Clear must also free the nested blocks, and afterwards the same object takes new elements from
// an empty list.
TEST(BlockParList, ClearEmptiesAndBlockStaysUsable) {
  TBlockParJX block;
  block.Par_Add(u"a", u"1");
  block.Block_Add(u"b")->Block_Add(u"c")->Par_Add(u"d", u"2");
  block.Clear();
  EXPECT_EQ(block.First, nullptr);
  EXPECT_EQ(block.Last, nullptr);
  block.Par_Add(u"e", u"3");
  EXPECT_EQ(dump(block), "P(e|3)");
}

// ---- Lookups ----------------------------------------------------------------------

// Parameters a=1, a=2, b=3 and blocks x, y, x around them.
class BlockParLookup : public testing::Test {
protected:
  // Parameters by number are a=1, a=2 and b=3; blocks by number are x, y, x. The comment element
  // counts as neither.
  void SetUp() override {
    tree.Par_Add(u"a", u"1");
    tree.Block_Add(u"x")->Par_Add(u"in", u"x0");
    tree.El_Add()->Comment = u"// note";
    tree.Par_Add(u"a", u"2");
    tree.Block_Add(u"y");
    tree.Par_Add(u"b", u"3");
    tree.Block_Add(u"x")->Par_Add(u"in", u"x1");
  }
  TBlockParJX tree;
};

// Par_Get returns the first match, and Par_Count counts only Kind 1 elements, skipping the blocks
// and the comment line.
TEST_F(BlockParLookup, ParametersByName) {
  EXPECT_EQ(tree.Par_Get(u"a"), u"1");
  EXPECT_EQ(tree.Par_Count(), 3);
  EXPECT_EQ(tree.Par_Count(u"a"), 2);
  EXPECT_EQ(tree.Par_Count(u"A"), 0);  // names are case-sensitive
  EXPECT_EQ(tree.Par_Count(u"x"), 0);  // a block is no parameter

  // All three by-name calls act on the first a; the dump shows that one renamed to c with value 9,
  // while b is gone and the second a stays.
  tree.Par_Set(u"a", u"9");
  tree.Par_Delete(u"b");
  tree.Par_SetName(u"a", u"c");
  EXPECT_EQ(dump(tree), "P(c|9) B(x){P(in|x0)} C(// note) P(a|2) B(y){} B(x){P(in|x1)}");

  // Deleting a now removes the remaining a=2, so parameter 0 is c.
  tree.Par_Delete(u"a");
  EXPECT_EQ(tree.Par_Count(u"a"), 0);
  EXPECT_EQ(tree.Par_GetName(0), u"c");
  expectLinked(tree);
}

// Par_Add never replaces an element with the same name: the new one goes last, and lookups by name
// still find the earlier one.
TEST_F(BlockParLookup, ParAddAppendsBesideAnExistingName) {
  TBlockParElJX* el = tree.Par_Add(u"a", u"3");
  EXPECT_EQ(tree.Last, el);
  EXPECT_EQ(tree.Par_Count(u"a"), 3);
  EXPECT_EQ(tree.Par_Get(u"a"), u"1");
}

// Block numbers count only blocks: 0 is the first x, 1 is y, 2 is the second x.
TEST_F(BlockParLookup, BlocksByNameAndNumber) {
  EXPECT_EQ(tree.Block_Count(), 3);
  EXPECT_EQ(tree.Block_Count(u"x"), 2);
  EXPECT_EQ(tree.Block_Get(u"x")->Par_Get(u"in"), u"x0");
  EXPECT_EQ(tree.Block_GetNE(u"a"), nullptr);  // a parameter is no block
  // Block_GetNE returns null on a miss instead of raising.
  EXPECT_EQ(tree.Block_GetNE(u"y"), tree.Block_Get(1));
  EXPECT_EQ(tree.Block_Get(2)->Par_Get(u"in"), u"x1");
  EXPECT_EQ(tree.Block_GetName(1), u"y");
  EXPECT_EQ(tree.Par_GetName(1), u"a");
  EXPECT_EQ(tree.Par_GetName(2), u"b");

  // Renaming by number and deleting by number touch only the blocks; the comment and the
  // parameters keep their places.
  tree.Block_SetName(2, u"z");
  tree.Block_Delete(0);
  EXPECT_EQ(dump(tree), "P(a|1) C(// note) P(a|2) B(y){} P(b|3) B(z){P(in|x1)}");
  expectLinked(tree);
}

TEST_F(BlockParLookup, FailedLookupsRaiseAndChangeNothing) {
  struct Case {
    const char* message;
    std::function<void(TBlockParJX&)> action;
  };
  // By-name failures of parameter calls report Block_Get too. A number failure reports the number
  // minus the count of that kind: Block_Get(5) passes 3 blocks and reports 2, Par_GetName(-2)
  // reports -5.
  const Case cases[] = {
      {"TBlockParJX.Block_Get. name=z", [](TBlockParJX& t) { t.Par_Get(u"z"); }},
      {"TBlockParJX.Block_Get. name=x", [](TBlockParJX& t) { t.Par_Get(u"x"); }},
      {"TBlockParJX.Block_Get. name=z", [](TBlockParJX& t) { t.Par_Set(u"z", u"1"); }},
      {"TBlockParJX.Block_Get. name=z", [](TBlockParJX& t) { t.Par_Delete(u"z"); }},
      {"TBlockParJX.Block_SetName. oldname=z", [](TBlockParJX& t) { t.Par_SetName(u"z", u"q"); }},
      {"TBlockParJX.Block_Get. name=a", [](TBlockParJX& t) { t.Block_Get(u"a"); }},
      {"TBlockParJX.Block_Get. name=\xc3\xa9", [](TBlockParJX& t) { t.Block_Get(W("\xc3\xa9")); }},
      // Numbers are counted down by the elements of the kind: 3 blocks, 3 parameters.
      {"TBlockParJX.Block_Get. no=0", [](TBlockParJX& t) { t.Block_Get(3); }},
      {"TBlockParJX.Block_Get. no=2", [](TBlockParJX& t) { t.Block_Get(5); }},
      {"TBlockParJX.Block_Get. no=-4", [](TBlockParJX& t) { t.Block_Get(-1); }},
      {"TBlockParJX.Block_GetName. no=1", [](TBlockParJX& t) { t.Block_GetName(4); }},
      {"TBlockParJX.Block_SetName. no=0", [](TBlockParJX& t) { t.Block_SetName(3, u"q"); }},
      {"TBlockParJX.Block_Get. no=7", [](TBlockParJX& t) { t.Block_Delete(10); }},
      {"TBlockParJX.Par_GetName. no=0", [](TBlockParJX& t) { t.Par_GetName(3); }},
      {"TBlockParJX.Par_GetName. no=-5", [](TBlockParJX& t) { t.Par_GetName(-2); }},
  };
  // Each failing call must leave the tree exactly as it was before.
  const std::string before = dump(tree);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.message);
    EXPECT_EQ(messageOf([&] { k.action(tree); }), k.message);
    EXPECT_EQ(dump(tree), before);
  }
}

// With nothing to count, the reported number equals the one asked for.
TEST(BlockParLookupEmpty, NumbersOfAnEmptyBlock) {
  TBlockParJX empty;
  EXPECT_EQ(empty.Par_Count(), 0);
  EXPECT_EQ(empty.Block_Count(), 0);
  EXPECT_EQ(messageOf([&] { empty.Block_Get(0); }), "TBlockParJX.Block_Get. no=0");
  EXPECT_EQ(messageOf([&] { empty.Par_GetName(2); }), "TBlockParJX.Par_GetName. no=2");
}

// ---- Writing ----------------------------------------------------------------------

TEST(BlockParWrite, ParameterAndBlockInBothEncodings) {
  // Blocks are written as "Name {", their content indented four spaces per level, every line ends
  // in CR LF.
  TBlockParJX tree;
  tree.Par_Add(u"Version", u"1");
  tree.Block_Add(u"KeyGroup")->Par_Add(u"Count", u"2");
  const std::string text = "Version=1\r\nKeyGroup {\r\n    Count=2\r\n}\r\n";
  EXPECT_EQ(saveA(tree), text);
  EXPECT_EQ(saveW(tree), utf16(text, false));

  TBufJX a, w;
  // SaveToBuf with true gives the 8-bit form with no mark; with false it gives UTF-16 with an FF
  // FE mark first.
  tree.SaveToBuf(a, true);
  tree.SaveToBuf(w, false);
  EXPECT_EQ(bytesOf(a), text);
  EXPECT_EQ(bytesOf(w), utf16(text, true));
}

// A bare element gives an empty line. A comment line is written as it is, at column 0 and without
// indent, and a parameter's comment follows its value with nothing added. Empty names still get
// their " {" or "=".
TEST(BlockParWrite, LayoutOfEveryKind) {
  TBlockParJX tree;
  tree.El_Add();  // a blank line
  tree.El_Add()->Comment = u"// head";
  TBlockParJX* outer = tree.Block_Add(u"Outer");
  outer->Block_Add(u"Empty");
  outer->El_Add()->Comment = u"  // at column 0";
  outer->Par_Add(u"p", u" spaced")->Comment = u"\t// why";
  outer->Par_Add(u"", u"");
  // Last is the Outer block here, so its comment follows the closing brace.
  tree.Last->Comment = u" // closing";
  tree.Block_Add(u"");
  const std::string text =
      "\r\n"
      "// head\r\n"
      "Outer {\r\n"
      "    Empty {\r\n"
      "    }\r\n"
      "  // at column 0\r\n"
      "    p= spaced\t// why\r\n"
      "    =\r\n"
      "} // closing\r\n"
      " {\r\n"
      "}\r\n";
  EXPECT_EQ(saveA(tree), text);
  EXPECT_EQ(saveW(tree), utf16(text, false));
}

// Level 2 puts eight spaces before parameter and block lines; comment lines still start at column
// 0.
TEST(BlockParWrite, LevelIndentsEveryLineButComments) {
  TBlockParJX tree;
  tree.Par_Add(u"a", u"1");
  tree.El_Add()->Comment = u"// c";
  tree.Block_Add(u"b");
  EXPECT_EQ(saveA(tree, 2), "        a=1\r\n// c\r\n        b {\r\n        }\r\n");
}

// In the 8-bit form the UTF-8 bytes of the name are written unchanged.
TEST(BlockParWrite, TextsInTheCodePage) {
  TBlockParJX tree;
  tree.Par_Add(W("\xd0\x96"), WideString(u"a\0b", 3));  // Cyrillic Zhe; a zero inside
  // The 8-bit form stops each text at its zero; the UTF-16 form keeps every unit.
  EXPECT_EQ(saveA(tree), "\xd0\x96=a\r\n");
  // 14 bytes: the name unit U+0416 as 16 04, then '=', all three value units including the zero,
  // then CR LF.
  EXPECT_EQ(saveW(tree), std::string("\x16\x04=\0a\0\0\0b\0\r\0\n\0", 14));
}

// With a null Sub the block body is empty, so only the opening and closing lines are written.
TEST(BlockParWrite, AnyOtherKindIsWrittenAsABlock) {
  TBlockParJX tree;
  TBlockParElJX* el = tree.El_Add();
  el->Kind = 7;  // no sub-block
  el->Name = u"odd";
  EXPECT_EQ(saveA(tree), "odd {\r\n}\r\n");
}

// The position is at 1, so "a=1\r\n" goes over "YZ" and past the old end, leaving "X" in front.
TEST(BlockParWrite, AppendsAtTheBufferPosition) {
  TBlockParJX tree;
  tree.Par_Add(u"a", u"1");
  TBufJX buf;
  fill(buf, "XYZ");
  buf.PointerSet(1);
  tree.SaveToBuf(buf, true);
  EXPECT_EQ(bytesOf(buf), "Xa=1\r\n");
}

// The old, longer file content must not remain after the new bytes.
TEST(BlockParWrite, SaveToFileWritesEveryByte) {
  TempDir dir;
  const std::string path = dir.write("out.txt", "an older and longer content of the file");
  TBlockParJX tree;
  tree.Par_Add(u"a", u"1");
  tree.Block_Add(u"b")->Par_Add(u"c", u"2");
  tree.SaveToFile(path, true);
  EXPECT_EQ(readFileBytes(path), "a=1\r\nb {\r\n    c=2\r\n}\r\n");
  tree.SaveToFile(path, false);
  EXPECT_EQ(readFileBytes(path), utf16("a=1\r\nb {\r\n    c=2\r\n}\r\n", true));

  // An empty tree still creates the file, leaving it empty.
  TBlockParJX empty;
  empty.SaveToFile(path, true);
  EXPECT_EQ(readFileBytes(path), "");
}

// The file layer's CreateNew message reaches the caller unchanged.
TEST(BlockParWrite, SaveToFileIntoAMissingFolderFails) {
  TempDir dir;
  const std::string path = dir.file("no/such/folder/out.txt");
  TBlockParJX tree;
  tree.Par_Add(u"a", u"1");
  EXPECT_EQ(messageOf([&] { tree.SaveToFile(path, true); }), "TFileJX.CreateNew. FileName=" + path);
}

// ---- Reading ----------------------------------------------------------------------

struct ReadCase {
  // The label that PrintTo shows and the parameter name generator turns into a test name.
  const char* what;
  std::string bytes;
  bool keepComments;
  const char* tree;
};

// Makes gtest print the label instead of the raw bytes, which may hold zeros and UTF-16.
void PrintTo(const ReadCase& k, std::ostream* os) { *os << k.what; }

class BlockParRead : public testing::TestWithParam<ReadCase> {};

// Block rules shown by the rows: a line holding "{" opens a block; text after the brace is read as
// the next line; a line holding "}" closes the block and drops what stands before the brace; "}"
// at the top level ends the whole load; blocks still open at the end of the data are kept.
TEST_P(BlockParRead, Tree) {
  EXPECT_EQ(loadDump(GetParam().bytes, GetParam().keepComments), GetParam().tree);
}

// Fewer than three bytes give no tree. Names are trimmed on both sides and values only at the end,
// so "a = 1" keeps " 1". "//" starts a comment even inside a value. A line with no "=" or "{" is
// dropped, or kept as an empty comment. With one "=" before "{" the text after it is an include
// path, empty here; with two the whole text is the name. UTF-16 is chosen only by a leading FF FE.
const ReadCase kReadCases[] = {
    {"empty", "", false, ""},
    {"one byte", "a", true, ""},
    {"two bytes", "a=", true, ""},
    {"three bytes", "a=1", false, "P(a|1)"},
    {"value keeps its lead", "a = 1", false, "P(a| 1)"},
    {"tabs around", "\tn\t=\t2\t", false, "P(n|\t2)"},
    {"further equals", "a=b=c", false, "P(a|b=c)"},
    {"empty name", "=xy", false, "P(|xy)"},
    {"no equals", "abc", false, ""},
    {"no equals kept", "abc", true, "C()"},
    {"comment cuts a value", "a=x//y", true, "P(a|x#//y)"},
    {"comment dropped", "a=1 // note", false, "P(a|1)"},
    {"comment kept", "a=1 // note", true, "P(a|1# // note)"},
    {"blank and comment lines kept", "// head\r\n\r\n  // two\r\na=1", true,
     "C(// head) C() C(// two) P(a|1)"},
    {"blank and comment lines dropped", "// head\r\n\r\na=1", false, "P(a|1)"},
    {"LF LF is one break", "a=1\n\nb=2", true, "P(a|1) P(b|2)"},
    {"zero ends a line", std::string("a=1\0b=2", 7), false, "P(a|1) P(b|2)"},
    {"UTF-8 mark stays in the name", "\xEF\xBB\xBF" "a=1", false, "P(\xEF\xBB\xBF" "a|1)"},
    {"code page text", "\xd0\x96=\xc3\xa9", false, "P(\xd0\x96|\xc3\xa9)"},
    {"block", "b {\r\n  c=1\r\n}\r\nd=2", false, "B(b){P(c|1)} P(d|2)"},
    {"block comment not kept", "b { // x\r\n}\r\n", true, "B(b){}"},
    {"nested", "a {\r\nb {\r\nc=1\r\n}\r\n}\r\nd=1", false, "B(a){B(b){P(c|1)}} P(d|1)"},
    {"rest after brace", "b { c=1\r\nd=2\r\n}", false, "B(b){P(c|1) P(d|2)}"},
    {"one-line block closes at once", "name { a=1 }\r\nz=1", false, "B(name){} P(z|1)"},
    {"block line last", "name { a=1", false, "B(name){}"},
    {"unclosed blocks end with the data", "a {\r\nb {\r\nc=1", false, "B(a){B(b){P(c|1)}}"},
    {"parameter before brace is lost", "b {\r\nk=1 }\r\nz=1", false, "B(b){} P(z|1)"},
    {"top-level close ends the load", "a=1\r\n} junk\r\nb=2\r\n", false, "P(a|1)"},
    {"two equals are a name", "a=b=c {\r\n}", false, "B(a=b=c){}"},
    {"empty include path", "a= {\r\n}", false, "B(a){}"},
    {"comment before brace hides it", "a // {\r\n}\r\nb=1", false, ""},
    {"wide", utf16("a=1\r\nb {\r\n c=\xd0\x96 // x\r\n}\r\nd=2", true), true,
     "P(a|1) B(b){P(c|\xd0\x96# // x)} P(d|2)"},
    {"wide odd last byte", utf16("a=1\r\nb=2", true) + "X", false, "P(a|1) P(b|2)"},
    {"wide odd byte after a full line", utf16("a=1\r\n", true) + "\x3d", false, "P(a|1)"},
    {"wide mark and one byte", "\xFF\xFE" "a", false, ""},
    {"wide without mark is 8-bit", utf16("a=1", false), false, "P(|)"},
    {"mark in the wrong order", "\xFE\xFF" "a=1", false, "P(\xFE\xFF" "a|1)"},
};

// gtest names may hold only letters, digits and '_', so other characters become '_': "LF LF is one
// break" becomes LF_LF_is_one_break. Two labels must therefore not differ only in such characters.
INSTANTIATE_TEST_SUITE_P(Lines, BlockParRead, testing::ValuesIn(kReadCases),
                         [](const testing::TestParamInfo<ReadCase>& info) {
                           std::string name;
                           for (const char* p = info.param.what; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

// LoadFromBuf appends after what the tree holds and reads from the buffer's position.
TEST(BlockParReadBuf, LoadingAppendsAndStartsAtThePosition) {
  TBlockParJX tree;
  tree.Par_Add(u"old", u"0");
  TBufJX buf;
  fill(buf, "junk\r\na=1\r\n");
  // Position 6 skips "junk\r\n"; it is set again before the second load, which starts from the
  // same line.
  buf.PointerSet(6);
  tree.LoadFromBuf(buf, false);
  buf.PointerSet(6);
  tree.LoadFromBuf(buf, false);
  EXPECT_EQ(dump(tree), "P(old|0) P(a|1) P(a|1)");
}

// The text argument is read first as a line of its own, trimmed to P(a|1), and the buffer lines
// follow.
TEST(BlockParReadBuf, BlockReaderStopsAfterItsClosingLine) {
  TBufJX buf;
  fill(buf, "b=2\r\n} dropped\r\nrest=3\r\n");
  TBlockParJX block;
  block.LoadFromBuf_r(buf, u"  a=1  ", false, true);
  EXPECT_EQ(dump(block), "P(a|1) P(b|2)");
  // "b=2\r\n" is 5 bytes and "} dropped\r\n" is 11, so reading stops at 16, the start of "rest=3".
  EXPECT_EQ(buf.Pointer, 16);
}

// A block line whose name is empty after trimming raises; the message holds that line without
// blanks around it and without its comment, and elements read before it stay.
TEST(BlockParReadBuf, EmptyBlockNameRaisesAndKeepsWhatCameBefore) {
  struct Case {
    std::string bytes;
    const char* message;
    const char* tree;
  };
  // The UTF-16 row shows the message text as UTF-8 after conversion.
  const Case cases[] = {
      {"{ x", "TBlockParJX.LoadFromBuf_r. tstr={ x", ""},
      {"a=1\r\n   { x // why\r\nb=2", "TBlockParJX.LoadFromBuf_r. tstr={ x", "P(a|1)"},
      {"a {\r\nc=1\r\n  {\r\n}", "TBlockParJX.LoadFromBuf_r. tstr={", "B(a){P(c|1)}"},
      {utf16("a=1\r\n{\xd0\x96", true), "TBlockParJX.LoadFromBuf_r. tstr={\xd0\x96", "P(a|1)"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.bytes);
    TBufJX buf;
    fill(buf, k.bytes);
    TBlockParJX tree;
    EXPECT_EQ(messageOf([&] { tree.LoadFromBuf(buf, false); }), k.message);
    EXPECT_EQ(dump(tree), k.tree);
  }
}

// Reserves the full size first, since one row joins a million copies.
std::string repeated(const std::string& line, int times) {
  std::string text;
  text.reserve(line.size() * static_cast<size_t>(times));
  for (int i = 0; i < times; ++i) text += line;
  return text;
}

// Opens the given number of blocks and closes none, ending with one parameter in the deepest
// block.
std::string nestedBlocks(int levels) {
  return repeated("a {\r\n", levels) + "x=1";
}

// Follows the first element's sub-tree from level to level and stops at the first level whose
// first element has no Sub.
int32_t depthOf(const TBlockParJX& tree) {
  int32_t depth = 0;
  for (const TBlockParJX* b = &tree; b->First && b->First->Sub; b = b->First->Sub) ++depth;
  return depth;
}

// Reading exactly kMaxBlockDepth levels gives a depth of 256; every row below asks for more.
TEST(BlockParReadBuf, BlockNestingIsBounded) {
  TBufJX buf;
  fill(buf, nestedBlocks(TBlockParJX::kMaxBlockDepth));
  TBlockParJX deepest;
  deepest.LoadFromBuf(buf, false);
  EXPECT_EQ(depthOf(deepest), 256);

  struct Case {
    const char* what;
    std::string bytes;
  };
  // The million row uses "a{" with no blank and LF only, and is cut off at the same depth as the
  // others.
  const Case cases[] = {
      {"one too many", nestedBlocks(TBlockParJX::kMaxBlockDepth + 1)},
      {"a million", repeated("a{\n", 1000000)},
      {"wide", utf16(nestedBlocks(TBlockParJX::kMaxBlockDepth + 1), true)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    fill(buf, k.bytes);
    TBlockParJX tree;
    EXPECT_EQ(messageOf([&] { tree.LoadFromBuf(buf, false); }), "TBlockParJX.LoadFromBuf_r. depth=257");
    EXPECT_EQ(depthOf(tree), 256);  // what was read stays
  }
}

// ---- Files and includes -----------------------------------------------------------

TEST(BlockParFile, FixturesReadBackByteExactly) {
  struct Case {
    const char* file;
    bool ansi;
    const char* tree;
  };
  const Case cases[] = {
      {"unit_ansi.txt", true,
       "C(// Sarvens unit) P(Version|1) P(Name| Tower \xc3\xa9) "
       "B(KeyGroup){P(Count|2# // keys) B(Key){} C(// inner note) C() P(Time|0,20,40)} B(Empty){}"},
      {"unit_wide.txt", false,
       "C(// \xd0\x91\xd0\xb0\xd1\x88\xd0\xbd\xd1\x8f) P(Version|1) "
       "P(Name| \xd0\x91\xd0\xb0\xd1\x88\xd0\xbd\xd1\x8f) B(KeyGroup){P(Count|2#\t// keys) B(Key){}}"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.file);
    const std::string path = kData + "/" + k.file;
    TBlockParJX tree;
    tree.LoadFromFile(path, true);
    EXPECT_EQ(dump(tree), k.tree);
    TBufJX out;
    // ansi true is the 8-bit form; false writes the FF FE mark that the wide fixture starts with.
    tree.SaveToBuf(out, k.ansi);
    EXPECT_EQ(bytesOf(out), readFileBytes(path));
  }
}

// The second check shows what a save keeps: lines lost while reading stay lost, and the kept ones
// are rewritten in the standard layout.
TEST(BlockParFile, MalformedLines) {
  TBlockParJX tree;
  tree.LoadFromFile(kData + "/malformed.txt", true);
  EXPECT_EQ(dump(tree),
            "P(a| 1) P(b|c=d) P(|x) C() P(e|x#//y) P(f|1# // note) B(g=h=i){} B(j){} P(o|1) "
            "B(l){} P(n|\t2)");
  EXPECT_EQ(saveA(tree),
            "a= 1\r\nb=c=d\r\n=x\r\n\r\ne=x//y\r\nf=1 // note\r\ng=h=i {\r\n}\r\nj {\r\n}\r\n"
            "o=1\r\nl {\r\n}\r\nn=\t2\r\n");
}

// A second load appends a full second copy; keepComments false drops the comment and blank lines.
TEST(BlockParFile, LoadingTwiceGivesEverythingTwice) {
  TBlockParJX tree;
  tree.LoadFromFile(kData + "/unit_ansi.txt", false);
  tree.LoadFromFile(kData + "/unit_ansi.txt", false);
  const std::string once = "P(Version|1) P(Name| Tower \xc3\xa9) B(KeyGroup){P(Count|2) B(Key){} P(Time|0,20,40)} B(Empty){}";
  EXPECT_EQ(dump(tree), once + " " + once);
}

// A failed open raises before anything is read, so the tree keeps its old element.
TEST(BlockParFile, MissingFileRaisesTheFileMessage) {
  TBlockParJX tree;
  tree.Par_Add(u"kept", u"1");
  const std::string path = kData + "/no_such_file.txt";
  EXPECT_EQ(messageOf([&] { tree.LoadFromFile(path, false); }), "TFileJX.Open. FileName=" + path);
  EXPECT_EQ(dump(tree), "P(kept|1)");
}

// Per the test's name, the file named in a block line is read after the block's own lines, and
// without comments even when the outer load keeps them.
TEST(BlockParFile, IncludeIsReadAfterTheInlineContentWithoutComments) {
  // The fixtures name their includes relative to the data folder.
  CurrentDir here(kData);
  TBlockParJX tree;
  tree.LoadFromFile("include_main.txt", true);
  EXPECT_EQ(dump(tree),
            "P(Before|1) B(Child){P(Inline|0) P(Own|1# // kept) P(Inner|x) B(Deep){P(z|\xd0\x96)}} "
            "P(After|2)");
  // The include is not remembered: the tree is written with its content.
  EXPECT_EQ(saveA(tree),
            "Before=1\r\nChild {\r\n    Inline=0\r\n    Own=1 // kept\r\n    Inner=x\r\n"
            "    Deep {\r\n        z=\xd0\x96\r\n    }\r\n}\r\nAfter=2\r\n");
}

// Blanks around the name and around the path are trimmed, and an absolute path does not depend on
// the current folder.
TEST(BlockParFile, IncludeByAbsolutePath) {
  TempDir dir;
  const std::string child = dir.write("child.txt", "c=1\r\n");
  TBufJX buf;
  // The block line's braces are empty, so all of the block's content comes from the file.
  fill(buf, "Inc = " + child + " {\r\n}\r\n");
  TBlockParJX tree;
  tree.LoadFromBuf(buf, false);
  EXPECT_EQ(dump(tree), "B(Inc){P(c|1)}");
}

// In each row the elements read before the failure stay in the tree.
TEST(BlockParFile, IncludeFailures) {
  struct Case {
    const char* file;
    const char* message;
    const char* tree;
  };
  // A file that includes itself nests 17 Loop blocks before the include depth raises; for the two
  // files that include each other only the message is checked.
  const Case cases[] = {
      {"include_missing.txt", "TFileJX.Open. FileName=no_such_file.txt", "P(x|1) B(Gone){}"},
      {"include_self.txt", "TBlockParJX.LoadFromFile. depth=17 FileName=include_self.txt",
       "B(Loop){B(Loop){B(Loop){B(Loop){B(Loop){B(Loop){B(Loop){B(Loop){B(Loop){B(Loop){B(Loop){"
       "B(Loop){B(Loop){B(Loop){B(Loop){B(Loop){B(Loop){}}}}}}}}}}}}}}}}}"},
      {"include_ping.txt", "TBlockParJX.LoadFromFile. depth=17 FileName=include_pong.txt", nullptr},
  };
  CurrentDir here(kData);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.file);
    TBlockParJX tree;
    EXPECT_EQ(messageOf([&] { tree.LoadFromFile(k.file, false); }), k.message);
    if (k.tree) {
      EXPECT_EQ(dump(tree), k.tree);
    }
  }
}

// Writes a chain of files in which f(i) holds n=i and a block including f(i+1); the last file
// holds only last=1.
TEST(BlockParFile, IncludeChainUpToTheBound) {
  TempDir dir;
  CurrentDir here(dir.path());
  // kMaxIncludeDepth is 16, so 17 files that include a further file are written, plus one final
  // file.
  const int files = TBlockParJX::kMaxIncludeDepth + 1;  // file 0 and 16 includes
  for (int i = 0; i < files; ++i) {
    const std::string next = "f" + std::to_string(i + 1) + ".txt";
    dir.write("f" + std::to_string(i) + ".txt", "n=" + std::to_string(i) + "\r\nI=" + next + " {\r\n}\r\n");
  }
  dir.write("f" + std::to_string(files) + ".txt", "last=1\r\n");

  TBlockParJX tree;
  // f0 .. f16 read; f17 would be the 17th include.
  EXPECT_EQ(messageOf([&] { tree.LoadFromFile("f0.txt", false); }),
            "TBlockParJX.LoadFromFile. depth=17 FileName=f17.txt");

  TBlockParJX shorter;
  shorter.LoadFromFile("f1.txt", false);  // f1 .. f17: 16 includes
  const TBlockParJX* b = &shorter;
  // Each file's second element is the block holding the next file, so 16 steps down from f1 reach
  // the content of f17.
  for (int i = 1; i < files; ++i) b = b->First->Next->Sub;
  EXPECT_EQ(dump(*b), "P(last|1)");
}

// ---- Round trips ------------------------------------------------------------------

TEST(BlockParRoundTrip, WrittenTreesReadBackTheSame) {
  TBlockParJX tree;
  tree.Par_Add(u"Version", u"2");
  tree.Par_Add(u"Lead", u"  two blanks");
  tree.Par_Add(u"Same", u"1");
  tree.Par_Add(u"Same", u"a=b");
  TBlockParJX* group = tree.Block_Add(W("Gr\xc3\xbcppe"));
  group->Par_Add(u"Empty", u"");
  group->Block_Add(u"Deep")->Block_Add(u"Deeper")->Par_Add(u"k", W("\xd0\x96\xd0\xb8"));
  group->Block_Add(u"Same");
  tree.Block_Add(u"Same")->Par_Add(u"x", u"\ty");
  const std::string expected = dump(tree);

  for (bool ansi : {true, false}) {
    SCOPED_TRACE(ansi ? "8-bit" : "UTF-16");
    TBufJX buf;
    tree.SaveToBuf(buf, ansi);
    // The save leaves the position after the written bytes, and loading must start from the
    // beginning.
    buf.PointerSet(0);
    TBlockParJX back;
    back.LoadFromBuf(buf, false);
    EXPECT_EQ(dump(back), expected);
  }

  TempDir dir;
  // The file path goes through the 8-bit form only.
  tree.SaveToFile(dir.file("tree.txt"), true);
  TBlockParJX fromFile;
  fromFile.LoadFromFile(dir.file("tree.txt"), false);
  EXPECT_EQ(dump(fromFile), expected);
}

}  // namespace
