/*
 * Holds settings text as a tree and reads and writes it in a brace syntax. Each TBlockParJX owns a
 * doubly linked list of TBlockParElJX elements, and each element is a comment, a name=value
 * parameter or a named block owning a sub-tree. Loading takes a TBufJX and picks 8-bit or UTF-16
 * text from a leading byte-order mark. It then parses line by line, opening a sub-block at each
 * "{" line, returning at "}" and loading an included file when a header reads name=path. Saving
 * walks the same lists and writes the syntax back with four spaces per level and CRLF line ends.
 */
#include "library/JX_BlockPar.h"

#include "library/JX_Str.h"
#include "platform/rtl/SysUtils.h"

namespace {

constexpr int32_t kKindComment = TBlockParElJX::KindComment;
constexpr int32_t kKindParam = TBlockParElJX::KindParam;
constexpr int32_t kKindBlock = TBlockParElJX::KindBlock;

constexpr int32_t kIndentPerLevel = 4;
// Two bytes for a possible mark plus at least one more; a shorter buffer loads nothing.
constexpr int32_t kMinDataForMark = 3;
constexpr int32_t kWideUnitBytes = 2;
constexpr char16_t kByteOrderMark = 0xFEFF;

constexpr char16_t kBlockOpen = u'{';
constexpr char16_t kBlockClose = u'}';
constexpr char16_t kAssign = u'=';

// How deep the reader stands: blocks count the nesting of the tree being
// filled, includes the files opened one inside another.
struct LoadDepth {
  int32_t blocks = 0;
  int32_t includes = 0;
};

bool contains(const WideString& s, char16_t c) { return s.find(c) != WideString::npos; }

int32_t countOf(const WideString& s, char16_t c) {
  int32_t n = 0;
  for (char16_t unit : s)
    if (unit == c) ++n;
  return n;
}

[[noreturn]] void raiseName(const char* prefix, const WideString& name) {
  RaiseException(prefix + WideToAnsiShown(name));
}

// The number asked for, counted down by every element of the kind.
[[noreturn]] void raiseNo(const char* prefix, int32_t no, int32_t count) {
  RaiseException(prefix + IntToStr(static_cast<int64_t>(no) - count));
}

// Finds the first element of the kind whose name matches exactly; later duplicates are reachable
// only by number.
TBlockParElJX* findNamed(const TBlockParJX& block, int32_t kind, const WideString& name) {
  for (TBlockParElJX* el = block.First; el; el = el->Next)
    if (el->Kind == kind && el->Name == name) return el;
  return nullptr;
}

// no is zero-based among elements of that kind only. In [param a, block b, param c], param 1 is c
// and block 0 is b; a negative no never matches.
TBlockParElJX* findNumbered(const TBlockParJX& block, int32_t kind, int32_t no) {
  int32_t i = 0;
  for (TBlockParElJX* el = block.First; el; el = el->Next)
    if (el->Kind == kind && i++ == no) return el;
  return nullptr;
}

int32_t countKind(const TBlockParJX& block, int32_t kind) {
  int32_t n = 0;
  for (const TBlockParElJX* el = block.First; el; el = el->Next)
    if (el->Kind == kind) ++n;
  return n;
}

int32_t countNamed(const TBlockParJX& block, int32_t kind, const WideString& name) {
  int32_t n = 0;
  for (const TBlockParElJX* el = block.First; el; el = el->Next)
    if (el->Kind == kind && el->Name == name) ++n;
  return n;
}

// Shared by Par_Get, Par_Set and Par_Delete, so each of them raises for a missing name.
TBlockParElJX& paramNamed(const TBlockParJX& block, const WideString& name) {
  TBlockParElJX* el = findNamed(block, kKindParam, name);
  if (!el) raiseName("TBlockParJX.Block_Get. name=", name);
  return *el;
}

TBlockParElJX& numbered(const TBlockParJX& block, int32_t kind, int32_t no, const char* prefix) {
  TBlockParElJX* el = findNumbered(block, kind, no);
  if (!el) raiseNo(prefix, no, countKind(block, kind));
  return *el;
}

// ---- Writing --------------------------------------------------------------------

// 8-bit text: every text in the code page, up to its first zero character. A
// text the code page cannot hold stops the writing: it is never stored changed.
struct AnsiSink {
  TBufJX& buf;
  // Only the spaces, punctuation and line ends passed by writeBlock reach this overload, and the
  // narrowing keeps each of them unchanged.
  void put(char16_t c) { buf.AddChar(static_cast<char>(c)); }
  void put(const WideString& s) {
    // Text after a zero character is dropped; a text with no zero is written whole.
    const std::u16string_view text = std::u16string_view(s).substr(0, s.find(u'\0'));
    const std::optional<AnsiString> bytes = TryWideToAnsi(text);
    if (!bytes) RaiseException("TBlockParJX.SaveToBufA. text=" + WideToAnsiShown(text));
    buf.AddAnsiStr(*bytes);
  }
};

// UTF-16 text: every text as all of its code units.
struct WideSink {
  TBufJX& buf;
  void put(char16_t c) { buf.AddWideChar(c); }
  void put(const WideString& s) {
    for (char16_t unit : s) buf.AddWideChar(unit);
  }
};

template <class Sink>
void putIndent(Sink& out, int32_t level) {
  // For example, level 2 gives 8 spaces.
  for (int32_t i = 0; i < kIndentPerLevel * level; ++i) out.put(u' ');
}

template <class Sink>
void putLineEnd(Sink& out) {
  out.put(u'\r');
  out.put(u'\n');
}

template <class Sink>
void writeBlock(const TBlockParJX& block, Sink& out, int32_t level) {
  // Every element ends with CRLF. A comment element is written as its comment text alone, with no
  // indentation.
  for (const TBlockParElJX* el = block.First; el; el = el->Next) {
    if (el->Kind == kKindComment) {
      out.put(el->Comment);
    } else if (el->Kind == kKindParam) {
      putIndent(out, level);
      out.put(el->Name);
      out.put(kAssign);
      // The value is written as stored: "a = 5" reads as name "a" and value " 5", and is written
      // back as "a= 5".
      out.put(el->Value);
      out.put(el->Comment);
    } else {
      putIndent(out, level);
      // The include path is not kept in the element, so a block read from "name=path {" is written
      // back as "name {" with the included contents inline.
      out.put(el->Name);
      out.put(u' ');
      out.put(kBlockOpen);
      putLineEnd(out);
      // Any other kind is written as a block too; it may have no sub-block.
      if (el->Sub) writeBlock(*el->Sub, out, level + 1);
      putIndent(out, level);
      out.put(kBlockClose);
      out.put(el->Comment);
    }
    putLineEnd(out);
  }
}

// ---- Reading --------------------------------------------------------------------

// A UTF-16 text ends where less than a whole unit is left, so a last odd byte
// is never read.
bool dataLeft(const TBufJX& buf, bool ansi) {
  const int64_t left = static_cast<int64_t>(buf.Len) - buf.Pointer;
  return ansi ? left > 0 : left >= kWideUnitBytes;
}

WideString nextLine(TBufJX& buf, bool ansi) {
  return ansi ? AnsiToWide(buf.GetLine()) : buf.GetLineW();
}

void loadFile(TBlockParJX& block, const AnsiString& fileName, bool keepComments, LoadDepth depth);

void parseBlock(TBlockParJX& block, TBufJX& buf, const WideString& firstLine, bool keepComments,
                bool ansi, LoadDepth depth);

// A line holding "{": a new sub-block, its inline rest and the lines up to its
// closing line, then the included file if the name was 'name=path'.
void parseBlockLine(TBlockParJX& block, TBufJX& buf, const WideString& line, bool keepComments,
                    bool ansi, LoadDepth depth) {
  // The header is the text before the first "{". With exactly one "=", "a = f.txt {" gives name
  // "a" and path "f.txt"; "a=b=c {" has two, so the whole text stays the name.
  const size_t open = line.find(kBlockOpen);
  WideString name = TrimJX(line.substr(0, open));
  if (name.empty()) RaiseException("TBlockParJX.LoadFromBuf_r. tstr=" + WideToAnsiShown(line));
  WideString path;
  if (countOf(name, kAssign) == 1) {
    const size_t assign = name.find(kAssign);
    path = TrimJX(name.substr(assign + 1));
    name = TrimJX(name.substr(0, assign));
  }
  // The block depth carries into included files, so nesting through includes counts against the
  // same block limit.
  LoadDepth inner = depth;
  ++inner.blocks;
  if (inner.blocks > TBlockParJX::kMaxBlockDepth)
    RaiseException("TBlockParJX.LoadFromBuf_r. depth=" + IntToStr(inner.blocks));

  TBlockParJX* sub = block.Block_Add(name);
  // The text after "{" on the same line is parsed as the sub-block's first line, so "b { x=1" puts
  // x=1 in b.
  parseBlock(*sub, buf, TrimJX(line.substr(open + 1)), keepComments, ansi, inner);
  if (!path.empty()) {
    const AnsiString fileName = WideToAnsi(path);
    ++inner.includes;
    if (inner.includes > TBlockParJX::kMaxIncludeDepth)
      RaiseException("TBlockParJX.LoadFromFile. depth=" + IntToStr(inner.includes) +
                     " FileName=" + fileName);
    // The included contents follow the block's own lines in the same sub-block, without comments,
    // and the file gets its own mark detection.
    loadFile(*sub, fileName, false, inner);
  }
}

void parseBlock(TBlockParJX& block, TBufJX& buf, const WideString& firstLine, bool keepComments,
                bool ansi, LoadDepth depth) {
  WideString line = TrimJX(firstLine);
  while (dataLeft(buf, ansi)) {
    if (line.empty()) line = TrimJX(nextLine(buf, ansi));
    const WideString comment = GetCommentJX(line);
    line = TrimJX(CutCommentJX(line));
    // "{" is tested first, so "a=b {" opens a block rather than adding a parameter.
    if (contains(line, kBlockOpen)) {
      parseBlockLine(block, buf, line, keepComments, ansi, depth);
    } else if (contains(line, kBlockClose)) {
      // A closing line ends this block, and the rest of that line is not stored.
      break;
    } else if (contains(line, kAssign)) {
      const size_t assign = line.find(kAssign);
      // The name is trimmed, but the value keeps the spaces after "=" and may itself contain "=":
      // "k = a=b" gives name "k" and value " a=b".
      TBlockParElJX* el = block.Par_Add(TrimJX(line.substr(0, assign)), line.substr(assign + 1));
      if (keepComments) el->Comment = comment;
    } else if (keepComments) {
      // With keepComments, lines of no other kind, blank ones included, become comment elements
      // holding what GetCommentJX returned.
      block.El_Add()->Comment = comment;
    }
    line.clear();
  }
}

void loadBuf(TBlockParJX& block, TBufJX& buf, bool keepComments, LoadDepth depth) {
  if (static_cast<int64_t>(buf.Len) - buf.Pointer < kMinDataForMark) return;
  bool ansi = true;
  // GetWord advances two bytes; without the mark, the pointer steps back so those bytes are parsed
  // as text.
  if (buf.GetWord() == kByteOrderMark) ansi = false;
  else buf.PointerSet(buf.Pointer - kWideUnitBytes);
  parseBlock(block, buf, WideString(), keepComments, ansi, depth);
}

void loadFile(TBlockParJX& block, const AnsiString& fileName, bool keepComments, LoadDepth depth) {
  TBufJX buf;
  buf.LoadFromFile(fileName);
  loadBuf(block, buf, keepComments, depth);
}

}  // namespace

// ---- TBlockParElJX --------------------------------------------------------------

TBlockParElJX::~TBlockParElJX() { Clear(); }

void TBlockParElJX::Clear() {
  // Deleting Sub frees its whole sub-tree through TBlockParJX's destructor.
  delete Sub;
  Sub = nullptr;
  Kind = kKindComment;
  Name.clear();
  Value.clear();
  Comment.clear();
}

void TBlockParElJX::MakeBlock() {
  // Any earlier sub-tree is freed and replaced by a new empty one; Name is left as it was.
  delete Sub;
  Sub = nullptr;
  Sub = new TBlockParJX;
  Kind = kKindBlock;
  Value.clear();
}

// ---- TBlockParJX: elements --------------------------------------------------------

TBlockParJX::~TBlockParJX() { Clear(); }

void TBlockParJX::Clear() {
  // The list is detached before deletion, so the block reads as empty while its elements are
  // destroyed.
  TBlockParElJX* el = First;
  First = nullptr;
  Last = nullptr;
  while (el) {
    TBlockParElJX* next = el->Next;
    delete el;
    el = next;
  }
}

TBlockParElJX* TBlockParJX::El_Add() {
  // Appends at the end, so elements keep the order in which they were added or read.
  auto* el = new TBlockParElJX;
  el->Owner = this;
  el->Prev = Last;
  if (Last) Last->Next = el;
  else First = el;
  Last = el;
  return el;
}

void TBlockParJX::El_Delete(TBlockParElJX* el) {
  // el must belong to this block's list, because this block's First and Last are updated when el
  // sits at an end.
  if (el->Prev) el->Prev->Next = el->Next;
  else First = el->Next;
  if (el->Next) el->Next->Prev = el->Prev;
  else Last = el->Prev;
  delete el;
}

// ---- TBlockParJX: parameters ------------------------------------------------------

TBlockParElJX* TBlockParJX::Par_Add(const WideString& name, const WideString& value) {
  // Duplicate names are not checked; only the first is found by name.
  TBlockParElJX* el = El_Add();
  el->Kind = kKindParam;
  el->Name = name;
  el->Value = value;
  return el;
}

WideString TBlockParJX::Par_Get(const WideString& name) { return paramNamed(*this, name).Value; }

void TBlockParJX::Par_Set(const WideString& name, const WideString& value) {
  paramNamed(*this, name).Value = value;
}

void TBlockParJX::Par_Delete(const WideString& name) { El_Delete(&paramNamed(*this, name)); }

int32_t TBlockParJX::Par_Count() const { return countKind(*this, kKindParam); }

int32_t TBlockParJX::Par_Count(const WideString& name) const {
  return countNamed(*this, kKindParam, name);
}

WideString TBlockParJX::Par_GetName(int32_t no) {
  return numbered(*this, kKindParam, no, "TBlockParJX.Par_GetName. no=").Name;
}

void TBlockParJX::Par_SetName(const WideString& oldName, const WideString& newName) {
  TBlockParElJX* el = findNamed(*this, kKindParam, oldName);
  if (!el) raiseName("TBlockParJX.Block_SetName. oldname=", oldName);
  el->Name = newName;
}

// ---- TBlockParJX: blocks ----------------------------------------------------------

TBlockParJX* TBlockParJX::Block_Add(const WideString& name) {
  // Returns the new empty sub-block, which the element owns.
  TBlockParElJX* el = El_Add();
  el->MakeBlock();
  el->Name = name;
  return el->Sub;
}

TBlockParJX* TBlockParJX::Block_Get(const WideString& name) {
  TBlockParJX* sub = Block_GetNE(name);
  if (!sub) raiseName("TBlockParJX.Block_Get. name=", name);
  return sub;
}

// Returns the first block of that name, or null when none exists, where Block_Get raises instead.
TBlockParJX* TBlockParJX::Block_GetNE(const WideString& name) {
  TBlockParElJX* el = findNamed(*this, kKindBlock, name);
  return el ? el->Sub : nullptr;
}

int32_t TBlockParJX::Block_Count() const { return countKind(*this, kKindBlock); }

int32_t TBlockParJX::Block_Count(const WideString& name) const {
  return countNamed(*this, kKindBlock, name);
}

TBlockParJX* TBlockParJX::Block_Get(int32_t no) {
  return numbered(*this, kKindBlock, no, "TBlockParJX.Block_Get. no=").Sub;
}

WideString TBlockParJX::Block_GetName(int32_t no) {
  return numbered(*this, kKindBlock, no, "TBlockParJX.Block_GetName. no=").Name;
}

void TBlockParJX::Block_SetName(int32_t no, const WideString& name) {
  numbered(*this, kKindBlock, no, "TBlockParJX.Block_SetName. no=").Name = name;
}

void TBlockParJX::Block_Delete(int32_t no) {
  El_Delete(&numbered(*this, kKindBlock, no, "TBlockParJX.Block_Get. no="));
}

// ---- TBlockParJX: text ------------------------------------------------------------

void TBlockParJX::SaveToBufA(TBufJX& buf, int32_t level) {
  AnsiSink out{buf};
  writeBlock(*this, out, level);
}

void TBlockParJX::SaveToBufW(TBufJX& buf, int32_t level) {
  WideSink out{buf};
  writeBlock(*this, out, level);
}

void TBlockParJX::SaveToBuf(TBufJX& buf, bool ansi) {
  if (ansi) {
    // 8-bit output gets no mark; loadBuf reads text as 8-bit when its first two bytes are not the
    // mark.
    SaveToBufA(buf, 0);
    return;
  }
  // The mark comes first, so loadBuf reads the text as UTF-16.
  buf.AddWideChar(kByteOrderMark);
  SaveToBufW(buf, 0);
}

void TBlockParJX::SaveToFile(const AnsiString& fileName, bool ansi) {
  TBufJX buf;
  SaveToBuf(buf, ansi);
  buf.SaveToFile(fileName);
}

void TBlockParJX::LoadFromBuf_r(TBufJX& buf, const WideString& firstLine, bool keepComments,
                                bool ansi) {
  // Parses from the buffer's current position, with no mark detection and depth counted from zero.
  parseBlock(*this, buf, firstLine, keepComments, ansi, LoadDepth());
}

void TBlockParJX::LoadFromBuf(TBufJX& buf, bool keepComments) {
  // Adds to the elements already present; nothing clears the block first.
  loadBuf(*this, buf, keepComments, LoadDepth());
}

void TBlockParJX::LoadFromFile(const AnsiString& fileName, bool keepComments) {
  loadFile(*this, fileName, keepComments, LoadDepth());
}
