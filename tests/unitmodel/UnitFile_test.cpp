// The unit file as a whole: exact round trips, block order, renumbering,
// normalised values, every malformed input and the texts a writer makes safe.
#include "unitmodel/UnitFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "library/JX_Buf.h"
#include "platform/rtl/SysUtils.h"
#include "tests/scene/SoftwareDevice.h"
#include "tests/support/Locales.h"
#include "tests/support/NamedPipe.h"
#include "tests/support/TempDir.h"
#include "tests/unitmodel/ModelTestSupport.h"
#include "unitmodel/QDKey.h"
#include "unitmodel/QDLine.h"
#include "unitmodel/QDPoint.h"
#include "unitmodel/QDTriangle.h"
#include "unitmodel/UnitGlobals.h"
#include "unitmodel/qd_Obj3D.h"

namespace {

const std::string kData = std::string(SARVENS_TEST_DATA) + "/UnitFile/";

// The exact bytes a cleared document saves: CRLF line ends, a Version line, one key group numbered
// 0 with no fields, then empty Point, Polygon and Line blocks. The new-document, overwrite and
// clear tests all compare against it.
constexpr char kNewDocument[] =
    "Version=1\r\n"
    "KeyGroup {\r\n"
    "    0 {\r\n"
    "    }\r\n"
    "}\r\n"
    "Point {\r\n"
    "}\r\n"
    "Polygon {\r\n"
    "}\r\n"
    "Line {\r\n"
    "}\r\n";

// A track's saved text as a narrow string, so it can be compared with plain ASCII literals.
std::string Text(const TKeyQD* track) { return WideToAnsi(track->SaveToStr()); }

// The document as the unit file's text, without going through a file.
std::string SavedText() {
  TBlockParJX root;
  // Saving also renumbers the points 0..n-1 in list order, so calling SavedText changes the model;
  // PointsKeepTheirFileNumbersUntilTheNextSave relies on that.
  UnitSaveBlock(root);
  return TextOf(root);
}

// Replaces the document with the unit in text, as the file load does.
void LoadText(const std::string& text) {
  TBlockParJX root;
  // The text is parsed into a block tree before the document is cleared, so loaded elements
  // replace the old ones rather than joining them.
  LoadBlockText(root, text);
  UnitClearDocument();
  UnitLoadBlock(root);
}

int32_t CountPoints() {
  int32_t n = 0;
  // Walks the singly linked list from its head, so an empty document counts 0.
  for (TPointQD* p = PointFirst; p; p = p->Next) ++n;
  return n;
}

int32_t CountLines() {
  int32_t n = 0;
  for (TLineQD* l = LineFirst; l; l = l->Next) ++n;
  return n;
}

void ExpectEmptyDocument() {
  EXPECT_EQ(nullptr, PointFirst);
  EXPECT_EQ(nullptr, TriangleFirst);
  EXPECT_EQ(nullptr, LineFirst);
  EXPECT_EQ(nullptr, KeyFirst);     // every element's tracks went with it
  EXPECT_EQ(nullptr, Obj3DFirst);   // and so did every marker and geometry
  // ASSERT, not EXPECT, because the lines below index KeyGroups[0].
  ASSERT_EQ(1, KeyGroupCount);
  ASSERT_EQ(1u, KeyGroups.size());
  EXPECT_TRUE(KeyGroups[0]->Name.empty());
  EXPECT_EQ(0, KeyGroupCurrent);
}

class UnitFileTest : public testing::Test {
protected:
  void SetUp() override {
    // Each test starts from the editor camera and a new document, because the model lives in
    // globals shared by every test.
    SetEditorCamera();
    UnitClearDocument();
  }
  void TearDown() override {
    UnitClearDocument();
    // KeyTime and the view centre are globals too; they are reset here so one test's playback time
    // or view does not reach the next.
    KeyTime = 0;
    ViewCenterX = ViewCenterY = 0;
  }

  SoftwareDevice soft{800, 600};
  // Each test writes its files into its own temporary folder.
  TempDir dir;
};

// ---- Round trips ---------------------------------------------------------------------

// Every unit file the tests and the examples hold comes back byte for byte,
// in every locale; texts.txt has leading blanks and tabs and bytes of several
// code pages, valid and broken UTF-8 among them, in every text field.
TEST_F(UnitFileTest, EveryUnitFileSavesBackByteForByteInEveryLocale) {
  const std::string data = SARVENS_TEST_DATA;
  std::vector<std::string> files = {
      kData + "texts.txt",
      kData + "example.txt",
      kData + "normalise.expected.txt",
      kData + "renumber.expected.txt",
      data + "/Form_Main/example.txt",
      data + "/Form_Main/missing_texture.txt",
      data + "/Form_Main/textured.txt",
      data + "/Form_Main_Aids/clear.txt",
      data + "/Form_Main_Panel/panel.txt",
      data + "/Form_Workflow/expected.txt",
  };
  // Also takes every .txt in the examples folder two levels above the test-data root.
  for (const auto& entry : std::filesystem::directory_iterator(data + "/../../examples"))
    if (entry.path().extension() == ".txt") files.push_back(entry.path().string());
  const std::string saved = dir.file("saved.txt");
  for (const std::string& locale : kTextLocales) {
    LocaleScope scope(locale);
    // A locale the machine lacks is skipped rather than failed.
    if (!scope.available()) continue;
    for (const std::string& file : files) {
      SCOPED_TRACE(locale + ": " + file);
      const std::string bytes = readFileBytes(file);
      ASSERT_FALSE(bytes.empty());
      UnitLoadFromFile(file);
      UnitSaveToFile(saved);
      // One output file is reused for every input; a save that failed to truncate it would show up
      // here as extra bytes.
      EXPECT_EQ(readFileBytes(saved), bytes);
    }
  }
}

TEST_F(UnitFileTest, TheExampleLoadsIntoTheModelAndSavesBackByteForByte) {
  UnitLoadFromFile(kData + "example.txt");

  ASSERT_EQ(1, KeyGroupCount);
  EXPECT_EQ(u"day", KeyGroups[0]->Name);
  ASSERT_EQ(2, CountPoints());
  TPointQD* first = PointFirst;
  TPointQD* second = PointLast;
  EXPECT_EQ(u"3F2A9C1E-7B4D-4E8A-9C21-5D6E7F801A2B", first->Id);
  EXPECT_EQ(u"A0B1C2D3-E4F5-4607-8899-AABBCCDDEEFF", second->Id);
  EXPECT_EQ(0, first->Number);
  EXPECT_EQ(1, second->Number);
  EXPECT_EQ(100.0f, second->Pos.x);
  EXPECT_EQ(-20.5f, second->Pos.z);
  EXPECT_EQ(u"gate", second->PortId);
  EXPECT_EQ(nullptr, TriangleFirst);
  ASSERT_EQ(1, CountLines());
  TLineQD* line = LineFirst;
  EXPECT_EQ(first, line->PointStart);
  EXPECT_EQ(second, line->PointEnd);
  EXPECT_EQ("1,0,ff ff ff ff", Text(line->DiffuseStart));
  EXPECT_EQ("2,500,500,ff 00 00 ff,00 00 ff ff", Text(line->DiffuseEnd));

  // The loaded unit plays: half-way from blue to red after 250 ms.
  KeyTime = 250;
  KeyUpdateAll();
  // 0xFF80007F reads as alpha FF, red 80, green 00, blue 7F, so red and blue each sit at about
  // half of FF.
  EXPECT_EQ(0xFF80007Fu, line->DiffuseEnd->GetCurrent());
  // Points are brought up to date first, then lines; after that the line has a Geometry.
  PointUpdateAll();
  LineUpdateAll();
  EXPECT_NE(nullptr, line->Geometry);

  const std::string saved = dir.file("saved.txt");
  UnitSaveToFile(saved);
  // Playing and updating the unit changes nothing that is saved.
  EXPECT_EQ(readFileBytes(kData + "example.txt"), readFileBytes(saved));
}

TEST_F(UnitFileTest, ANewDocumentSavesOneEmptyGroupAndEmptyBlocks) {
  const std::string saved = dir.file("new.txt");
  UnitSaveToFile(saved);
  EXPECT_EQ(kNewDocument, readFileBytes(saved));
}

TEST_F(UnitFileTest, SavingReplacesAnExistingFile) {
  // The old file is much longer than the new text, so an equal result shows the file was truncated
  // and not just overwritten at its start.
  const std::string path = dir.write("unit.txt", std::string(5000, 'x'));
  UnitSaveToFile(path);
  EXPECT_EQ(kNewDocument, readFileBytes(path));
}

TEST_F(UnitFileTest, SavingIntoAMissingFolderFailsWithTheFileMessage) {
  const std::string path = dir.file("missing/unit.txt");
  EXPECT_EQ("TFileJX.CreateNew. FileName=" + path, MessageOf([&] { UnitSaveToFile(path); }));
  // The folder does not exist, so no file was made and reading it gives nothing.
  EXPECT_EQ("", readFileBytes(path));
}

// The draw order points into the triangles; whatever clears the document
// (Clear, a load, a failed load) leaves it empty, so no frame reads a freed one.
TEST_F(UnitFileTest, ClearingTheDocumentEmptiesTheDrawOrder) {
  const struct {
    const char* name;
    // Captureless lambdas convert to plain function pointers, so one table holds all three ways of
    // clearing.
    void (*clear)();
  } cases[] = {
      {"clear", [] { UnitClearDocument(); }},
      {"load", [] { UnitLoadFromFile(kData + "example.txt"); }},
      {"failed load", [] { EXPECT_ANY_THROW(UnitLoadFromFile(kData + "bad/no-point.txt")); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Adds a second triangle before the draw order is filled. Braced-list elements are evaluated
    // left to right, so TriangleFirst is read after the add inside the list.
    TriangleAdd();
    DrawList = {TriangleAdd(), TriangleFirst};
    c.clear();
    EXPECT_TRUE(DrawList.empty());
  }
}

// A text the code page cannot hold is never written as something else: the
// save fails naming it, and the file on disk stays as it was.
TEST_F(UnitFileTest, ATextTheCodePageCannotHoldFailsTheSave) {
  const std::string path = dir.write("unit.txt", "old");
  LocaleScope latin("en_US.ISO-8859-15");
  // Without an installed ISO-8859-15 locale the test has nothing to check.
  if (!latin.available()) return;
  KeyGroups[0]->Name = u"\u0416uk";
  // U+0416 is outside the code page; the message shows it as '?', and the save fails before the
  // file is touched.
  EXPECT_EQ("TBlockParJX.SaveToBufA. text=?uk", MessageOf([&] { UnitSaveToFile(path); }));
  EXPECT_EQ("old", readFileBytes(path));
  KeyGroups[0]->Name = u"€uro";  // the euro sign is in ISO-8859-15
  UnitSaveToFile(path);
  // The euro sign is stored as byte A4 in that code page.
  EXPECT_NE(std::string::npos, readFileBytes(path).find("Name=\xA4uro\r\n"));
}

TEST_F(UnitFileTest, FileResultsMatchTheirExpectedText) {
  struct Case {
    const char* name;
    const char* input;
    const char* expected;
  };
  const Case cases[] = {
      {"blocks in another order, other white space and comments", "reordered.txt", "example.txt"},
      {"points renumbered 0..n-1 and references with them", "renumber.txt", "renumber.expected.txt"},
      {"values normalised, unknown content dropped", "normalise.txt", "normalise.expected.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UnitLoadFromFile(kData + c.input);
    // The output file takes the input's name, but inside the temporary folder.
    const std::string saved = dir.file(c.input);
    UnitSaveToFile(saved);
    EXPECT_EQ(readFileBytes(kData + c.expected), readFileBytes(saved));
  }
}

TEST_F(UnitFileTest, PointsKeepTheirFileNumbersUntilTheNextSave) {
  UnitLoadFromFile(kData + "renumber.txt");
  ASSERT_EQ(2, CountPoints());
  TPointQD* five = PointFirst;
  TPointQD* two = PointLast;
  // Numbers read from the file stay on the points until the next save.
  EXPECT_EQ(5, five->Number);
  EXPECT_EQ(2, two->Number);
  EXPECT_TRUE(two->BoundingBox);
  ASSERT_NE(nullptr, LineFirst);
  EXPECT_EQ(two, LineFirst->PointStart);
  EXPECT_EQ(five, LineFirst->PointEnd);
  EXPECT_EQ(u"rail", LineFirst->Type);
  ASSERT_NE(nullptr, TriangleFirst);
  EXPECT_EQ(five, TriangleFirst->Corners[0].Point);
  EXPECT_EQ(two, TriangleFirst->Corners[1].Point);
  EXPECT_EQ(nullptr, TriangleFirst->Corners[2].Point);  // no point numbered 9
  EXPECT_TRUE(TriangleFirst->BackFace);
  EXPECT_EQ(u"stone.bmp", TriangleFirst->Texture);

  // Only the side effect matters: the save renumbers the points in list order, so the point read
  // as 5 becomes 0 and the one read as 2 becomes 1.
  SavedText();
  EXPECT_EQ(0, five->Number);
  EXPECT_EQ(1, two->Number);
}

TEST_F(UnitFileTest, OptionalBlocksAndTheVersionAreNotRequired) {
  struct Case {
    const char* name;
    const char* text;
    int32_t groups, points, lines;
  };
  const Case cases[] = {
      {"no Polygon and no Line",
       "KeyGroup {\n 0 {\n }\n 1 {\n }\n}\nPoint {\n 0 {\n Pos=1,2,3\n }\n}\n", 2, 1, 0},
      {"no Version", "KeyGroup {\n}\nPoint {\n}\nLine {\n}\n", 1, 0, 0},
      {"any Version", "Version=99\nKeyGroup {\n}\nPoint {\n 0 {\n Pos=0,0,0\n }\n 1 {\n Pos=0,0,0\n }\n}\n",
       1, 2, 0},
      {"the first of two blocks of a name",
       "KeyGroup {\n}\nPoint {\n}\nLine {\n}\nLine {\n 0 {\n Pos=1\n }\n}\n", 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadText(c.text);
    EXPECT_EQ(c.groups, KeyGroupCount);
    EXPECT_EQ(c.points, CountPoints());
    EXPECT_EQ(nullptr, TriangleFirst);
    EXPECT_EQ(c.lines, CountLines());
  }
}

TEST_F(UnitFileTest, APointWithoutIdKeepsTheIdentifierItWasMadeWith) {
  LoadText("KeyGroup {\n}\nPoint {\n 0 {\n Pos=0,0,0\n }\n}\n");
  ASSERT_NE(nullptr, PointFirst);
  const std::string id = WideToAnsi(PointFirst->Id);
  // A generated identifier is 36 characters long, the same length as the identifiers in
  // example.txt.
  EXPECT_EQ(36u, id.size());
  // Eight spaces indent a field inside an element inside a block.
  EXPECT_NE(std::string::npos, SavedText().find("        Id=" + id + "\r\n"));
}

// ---- Loading replaces the document ----------------------------------------------------

TEST_F(UnitFileTest, LoadingReplacesTheWholeDocument) {
  UnitLoadFromFile(kData + "normalise.txt");  // two groups
  // Selects the second group so the next load must set the selection back; one group leaves only
  // index 0 valid.
  KeyGroupCurrent = 1;
  UnitLoadFromFile(kData + "example.txt");    // one group
  EXPECT_EQ(1, KeyGroupCount);
  EXPECT_EQ(0, KeyGroupCurrent);
  EXPECT_EQ(2, CountPoints());
  EXPECT_EQ(1, CountLines());
  EXPECT_EQ(readFileBytes(kData + "example.txt"), SavedText());
}

TEST_F(UnitFileTest, ClearingLeavesOneUnnamedGroupAndNothingElse) {
  UnitLoadFromFile(kData + "renumber.txt");
  // Updating triangles and lines gives them geometry objects, so the clear below has something in
  // Obj3DFirst to remove.
  TriangleUpdateAll();
  LineUpdateAll();
  ASSERT_NE(nullptr, Obj3DFirst);
  UnitClearDocument();
  ExpectEmptyDocument();
  EXPECT_EQ(kNewDocument, SavedText());
}

TEST_F(UnitFileTest, AMalformedFileLeavesAnEmptyDocumentAndRaisesItsFault) {
  struct Case {
    const char* file;
    const char* message;
  };
  const Case cases[] = {
      {"no-keygroup.txt", "TBlockParJX.Block_Get. name=KeyGroup"},
      {"no-point.txt", "TBlockParJX.Block_Get. name=Point"},
      {"no-pos.txt", "TBlockParJX.Block_Get. name=Pos"},
      {"pos-two-fields.txt", "GetSmeParJX. Str=1,2 np=1 raz=,"},
      {"bounding-box.txt", "'x' is not a valid integer value"},
      {"uv-one-field.txt", "GetSmeParJX. Str=0.5 np=1 raz=,"},
      {"missing-corner.txt", "TBlockParJX.Block_Get. name=2"},
      {"back-face.txt", "'yes' is not a valid integer value"},
      {"three-byte-colour.txt", "TKeyQD.Load"},
      {"key-count-zero.txt", "TKeyQD.KeyDelete"},
      {"missing-field.txt", "GetSmeParJX. Str=2,1000 np=1 raz=,"},
      {"huge-key-count.txt", "GetSmeParJX. Str=999999999,1,ff ff ff ff np=1 raz=,"},
      {"no-point-start.txt", "TBlockParJX.Block_Get. name=PointStart"},
      {"empty-block-name.txt", "TBlockParJX.LoadFromBuf_r. tstr={ x"},
      {"does-not-exist.txt", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Each case starts from a loaded document, so an empty one afterwards shows that the failed
    // load cleared it.
    UnitLoadFromFile(kData + "example.txt");  // something to lose
    KeyGroupCurrent = 0;
    const std::string path = kData + "bad/" + c.file;
    // A null message marks the missing file, whose fault is the open message naming the full path.
    const std::string expected = c.message ? c.message : "TFileJX.Open. FileName=" + path;
    EXPECT_EQ(expected, MessageOf([&] { UnitLoadFromFile(path); }));
    ExpectEmptyDocument();
  }
}

// A named pipe called like a unit file would keep the load waiting for its
// other end: it is refused at once with the open's message.
TEST_F(UnitFileTest, ANamedPipeIsRefusedAtOnceAndLeavesAnEmptyDocument) {
  // The pipe gets its own folder, apart from the fixture's.
  TempDir folder;
  NamedPipe pipe(folder.file("x.txt"));
  // Without a pipe there is nothing to test, so the test stops here.
  ASSERT_TRUE(pipe.made());
  UnitLoadFromFile(kData + "example.txt");  // something to lose
  EXPECT_EQ("TFileJX.Open. FileName=" + pipe.path(), MessageOf([&] { UnitLoadFromFile(pipe.path()); }));
  ExpectEmptyDocument();
}

// ---- Numbers ---------------------------------------------------------------------------

TEST_F(UnitFileTest, FourDecimalsRoundTheExactBinaryValue) {
  // 0.03125 and 0.09375 are exact in binary, so they are true ties, and a tie
  // goes to the even last digit.
  EXPECT_EQ("0.0312", FormatFixed(0.03125, 4));
  EXPECT_EQ("0.0938", FormatFixed(0.09375, 4));
  EXPECT_EQ("-0.0312", FormatFixed(-0.03125, 4));
  // 0.00015 is stored a little below itself and so rounds down.
  EXPECT_EQ("0.0001", FormatFixed(0.00015, 4));
  TPointQD* point = PointAdd();
  point->Pos = {0.03125f, -0.09375f, 0.5f};
  // Each coordinate is written with exactly four decimals, comma-separated; 0.5 becomes 0.5000.
  EXPECT_NE(std::string::npos, SavedText().find("        Pos=0.0312,-0.0938,0.5000\r\n"));
}

TEST_F(UnitFileTest, TypicalCoordinatesSurviveSaveLoadSave) {
  const struct {
    float value;
    const char* text;
  } cases[] = {
      {0.0f, "0.0000"},         {0.1f, "0.1000"},       {-2.0f, "-2.0000"},
      {1000.0f, "1000.0000"},   {12.5f, "12.5000"},     {-20.5f, "-20.5000"},
      {123.4567f, "123.4567"},  {-0.0001f, "-0.0001"},  {999.9999f, "999.9999"},
      {-4096.25f, "-4096.2500"}, {1e-5f, "0.0000"},     {-1e-5f, "-0.0000"},
  };
  std::string expected;
  for (const auto& c : cases) {
    TPointQD* point = PointAdd();
    // Each value is used as x and its negation as y; z is 1, which prints as 1.0000.
    point->Pos = {c.value, -c.value, 1.0f};
    // The expected y is built with FormatFixed itself, so only x is checked against the table's
    // text.
    expected += std::string("Pos=") + c.text + "," + FormatFixed(-c.value, 4) + ",1.0000\r\n";
  }
  const std::string first = SavedText();
  std::string positions;
  // Collects each Pos line through its '\n'; the '\r' before it is included, matching the "\r\n"
  // in expected.
  for (size_t at = first.find("Pos="); at != std::string::npos; at = first.find("Pos=", at + 1))
    positions += first.substr(at, first.find('\n', at) + 1 - at);
  EXPECT_EQ(expected, positions);
  LoadText(first);
  // Four-decimal text reads back to values that print the same again, so a second save changes
  // nothing.
  EXPECT_EQ(first, SavedText());
}

// ---- Safe texts ------------------------------------------------------------------------

TEST_F(UnitFileTest, UnsafeTextsAreWrittenSafelyAndReadBackAsWritten) {
  TPointQD* point = PointAdd();
  point->PortId = u"gate//x";
  point->PortType = u"door}";
  point->PortLink = u"{hall";
  KeyGroups[0]->Name = u"day//night";
  const std::string first = SavedText();
  // The doubled slash becomes a single one, and the braces are dropped from the three port texts.
  EXPECT_NE(std::string::npos, first.find("        PortId=gate/x\r\n"));
  EXPECT_NE(std::string::npos, first.find("        PortType=door\r\n"));
  EXPECT_NE(std::string::npos, first.find("        PortLink=hall\r\n"));
  EXPECT_NE(std::string::npos, first.find("        Name=day/night\r\n"));
  LoadText(first);
  EXPECT_EQ(u"gate/x", PointFirst->PortId);
  EXPECT_EQ(u"day/night", KeyGroups[0]->Name);
  // Reading back gives the reduced texts, so a second save matches the first.
  EXPECT_EQ(first, SavedText());
}

}  // namespace
