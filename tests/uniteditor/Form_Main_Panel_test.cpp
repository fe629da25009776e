// QDUnit's side panel in the real window (offscreen): the choice and filling of
// the pages, typed values, the scroll bars, the texture list, triangle and colour
// track copy and paste, deletion, and the text fields that must stay savable.
#include <QComboBox>
#include <QLineEdit>
#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/rtl/SysUtils.h"
#include "tests/support/Locales.h"
#include "tests/support/TempDir.h"
#include "tests/uniteditor/EditorTestSupport.h"
#include "uniteditor/Form_Key.h"
#include "uniteditor/Form_Main.h"
#include "unitmodel/QDKey.h"
#include "unitmodel/QDLine.h"
#include "unitmodel/QDPoint.h"
#include "unitmodel/QDTriangle.h"
#include "unitmodel/UnitFile.h"
#include "unitmodel/UnitGlobals.h"

namespace {

// Five triangles and three lines over nine points, in two key groups:
// 0 and 1 share the edge 1-2, 0 and 2 share point 1, 0 and 3 share nothing,
// 4 uses point 0 twice. Point 1 is used by triangles 0, 1, 2 and lines 0, 1.
const std::string PanelUnit = SARVENS_TEST_DATA "/Form_Main_Panel/panel.txt";

// The tracks of triangle 0 in panel.txt (two key groups).
const std::array<std::string, 3> T0Tracks = {
    "2,500,500,01 01 01 01,02 02 02 02,03 03 03 03,04 04 04 04",
    "1,0,11 11 11 11,12 12 12 12",
    "1,0,21 21 21 21,22 22 22 22",
};

// Walks the Next links n times from first and stops early at a null link, so an index past the end
// of the list gives nullptr rather than a crash. An n of zero or less gives first itself.
template <class T>
T* Nth(T* first, int n) {
  T* element = first;
  for (int i = 0; i < n && element; ++i) element = element->Next;
  return element;
}

// 0-based positions in the global lists, in file order. They are counted afresh on each call, so
// after a deletion the same index names a different object.
TPointQD* PointAt(int n) { return Nth(PointFirst, n); }
TTriangleQD* TriangleAt(int n) { return Nth(TriangleFirst, n); }
TLineQD* LineAt(int n) { return Nth(LineFirst, n); }

// Compares tracks through their saved text form, so expectations can be written exactly as in
// panel.txt and T0Tracks.
std::string Track(const TKeyQD* track) { return WideToUtf8(track->SaveToStr()); }
std::string CornerTrack(const TTriangleQD* t, int corner) { return Track(t->Corners[corner].Diffuse); }

// The three Diffuse tracks in corner order. Tests compare them with T0Tracks to see which source
// corner landed on which destination corner, or that nothing changed.
std::vector<std::string> CornerTracks(const TTriangleQD* t) {
  return {CornerTrack(t, 0), CornerTrack(t, 1), CornerTrack(t, 2)};
}

// sendEvent delivers synchronously, so the widget has handled both the press and the release
// before this returns, and no event loop has to run.
void SendKey(QWidget* widget, int key, const QString& text = {}) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QCoreApplication::sendEvent(widget, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QCoreApplication::sendEvent(widget, &release);
}

// Types text character by character into the widget, as the keyboard does.
void TypeText(QWidget* widget, const QString& text) {
  // Qt's key codes are the upper-case Latin-1 codes.
  for (QChar c : text) SendKey(widget, c.toUpper().unicode(), QString(c));
}

// A Return key with "\r" as its text is what the panel's edits take as the commit of their text.
void PressEnter(QWidget* widget) { SendKey(widget, Qt::Key_Return, QStringLiteral("\r")); }

// A 2 x 2 picture at path (folders made as needed), for textures that must load.
void WriteTexture(const std::string& path) {
  // Makes the parent folders so that names such as "tex/a.bmp" can sit in subfolders of the
  // temporary folder.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  QImage image(2, 2, QImage::Format_RGB32);
  image.fill(Qt::green);
  // QImage::save picks the file format from the suffix, so the same helper writes the .bmp, .jpg
  // and .png files the tests need.
  ASSERT_TRUE(image.save(QString::fromStdString(path)));
}

// Chooses an entry of a combo box as the user does with the list.
void ChooseEntry(TComboBox* combo, int index) {
  // setCurrentIndex alone does not emit activated, which Qt sends only for a user's choice.
  // Emitting it here makes the panel's choice handlers run.
  auto* widget = static_cast<QComboBox*>(combo->Widget());
  widget->setCurrentIndex(index);
  emit widget->activated(index);
}

// Reads the wrapper's Items list rather than the Qt widget, so it shows what the panel put there.
std::vector<std::string> Entries(const TComboBox* combo) {
  std::vector<std::string> entries;
  for (int i = 0; i < combo->Items.Count(); ++i) entries.push_back(combo->Items.Strings(i));
  return entries;
}

class PanelTest : public EditorTest {
protected:
  // StartEditor builds the real main window, and the tests that render or take snapshots need its
  // device. TrianglePasteRotation is global and survives from test to test, so it is reset here so
  // that paste orders start from their first case.
  void SetUp() override {
    EditorTest::SetUp();
    StartEditor();
    ASSERT_NE(Dev, nullptr) << "the window has no device";
    TrianglePasteRotation = 0;
  }

  // panel.txt loaded and shown as the File > Load command leaves it.
  void LoadPanelUnit() {
    // Follows the load sequence: the time is set to 0 so tracks are read at their start, and the
    // points, triangles and lines are updated before the draw order is built. UpdateInfo then
    // fills the panel, and a frame is drawn.
    UnitLoadFromFile(PanelUnit);
    FormMain->SetTime(0);
    PointUpdateAll();
    TriangleUpdateAll();
    LineUpdateAll();
    FormMain->BuildDrawOrder();
    FormMain->UpdateInfo();
    FormMain->RenderFrame();
    ASSERT_EQ(TriangleCount(), 5);
  }

  // Points are cleared through SetSelected. Triangles and lines only get the flag, so Update is
  // called after it for each of them.
  static void ClearSelection() {
    for (TPointQD* p = PointFirst; p; p = p->Next) p->SetSelected(false);
    for (TTriangleQD* t = TriangleFirst; t; t = t->Next) {
      t->Selected = false;
      t->Update();
    }
    for (TLineQD* l = LineFirst; l; l = l->Next) {
      l->Selected = false;
      l->Update();
    }
  }

  // The selection as the 3D view leaves it, then the panel refresh.
  static void Select(std::vector<int> points, int triangle = -1, int corner = -1, int line = -1,
                     int lineEnd = -1) {
    // Clearing first matters because the same objects are reused from case to case, and a leftover
    // selection would change the page chosen. A corner or line end of -1 selects the whole
    // triangle or line.
    ClearSelection();
    for (int n : points) PointAt(n)->SetSelected(true);
    if (triangle >= 0) {
      TTriangleQD* t = TriangleAt(triangle);
      t->Selected = true;
      t->CurrentCorner = corner;
      t->Update();
    }
    if (line >= 0) {
      TLineQD* l = LineAt(line);
      l->Selected = true;
      l->SelectedEnd = lineEnd;
      l->Update();
    }
    // UpdateInfo is the call that chooses the page and fills it, just as after a pick in the 3D
    // view.
    FormMain->UpdateInfo();
  }

  static AnsiString Page() { return FormMain->NInfo->ActivePage(); }
};

// ---- Choosing the page ---------------------------------------------------------

TEST_F(PanelTest, PageFollowsTheSelection) {
  // The table shows the order of precedence: exactly one selected point shows the Point page even
  // when a triangle or line is selected. Two points fall through to the triangle or corner page. A
  // line is shown in preference to a triangle.
  LoadPanelUnit();
  struct Case {
    const char* name;
    std::vector<int> points;
    int triangle, corner, line, lineEnd;
    const char* page;
  } cases[] = {
      {"nothing", {}, -1, -1, -1, -1, "Main"},
      {"one point", {1}, -1, -1, -1, -1, "Point"},
      {"one point wins over a triangle", {1}, 0, -1, -1, -1, "Point"},
      {"a second point shows the triangle", {1, 2}, 0, -1, -1, -1, "Triangle"},
      {"a second point shows the corner", {1, 2}, 0, 2, -1, -1, "TriPoint"},
      {"triangle", {}, 1, -1, -1, -1, "Triangle"},
      {"corner", {}, 1, 0, -1, -1, "TriPoint"},
      {"line", {}, -1, -1, 0, -1, "Line"},
      {"line end", {}, -1, -1, 0, 1, "LinePoint"},
      {"a line wins over a triangle", {}, 0, 1, 2, -1, "Line"},
      {"one point wins over a line", {4}, -1, -1, 0, 0, "Point"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Select(c.points, c.triangle, c.corner, c.line, c.lineEnd);
    EXPECT_EQ(Page(), c.page);
  }
}

TEST_F(PanelTest, PagesCarryTheirControlsAndCaptions) {
  // No unit is loaded here; the pages and controls exist as soon as the window is built. The six
  // pages are the ones named in PageFollowsTheSelection.
  EXPECT_EQ(FormMain->NInfo->PageCount(), 6);
  EXPECT_EQ(FormMain->GroupBoxPort->Caption(), " Port ");
  EXPECT_EQ(FormMain->GroupBoxTexture->Caption(), " Texture ");
  EXPECT_EQ(FormMain->GroupBoxTPColor->Caption(), " Color ");
  EXPECT_EQ(FormMain->GroupBoxLPColor->Caption(), "Color");
  EXPECT_EQ(FormMain->EditTriTexture->Style(), csDropDownList);
  EXPECT_EQ(FormMain->EditTPTex->Style(), csDropDown);
  EXPECT_FALSE(FormMain->EditPointPortType->Visible());
  EXPECT_FALSE(FormMain->LabelPointPortType->Visible());
  EXPECT_FALSE(FormMain->CheckBoxBoundingBox->Visible());
  EXPECT_EQ(FormMain->ButtonTPColorKey->Caption(), "K");
  EXPECT_EQ(FormMain->ButtonLPColorKey->Caption(), "K");
  EXPECT_EQ(FormMain->OpenDialogTexture->Filter, "*.bmp;*.jpg;*.png;*.psd;*.gi|*.bmp;*.jpg;*.png;*.psd;*.gi");
  // The four bars listed all span a single byte, 0 to 255.
  for (TScrollBar* bar : {FormMain->ScrollBarTPA, FormMain->ScrollBarTPB, FormMain->ScrollBarLPA,
                          FormMain->ScrollBarLPB}) {
    EXPECT_EQ(bar->Min(), 0);
    EXPECT_EQ(bar->Max(), 255);
  }
}

// ---- "Point" ----------------------------------------------------------------------

TEST_F(PanelTest, PointPageShowsAndMovesThePoint) {
  // Point 1 of panel.txt has the identifier checked below. Its port fields and box flag are set
  // directly on the model before selecting it, so the page must show them.
  LoadPanelUnit();
  TPointQD* point = PointAt(1);
  point->PortId = u"gate";
  point->PortType = u"big";
  point->PortLink = u"north";
  point->BoundingBox = true;
  point->SetPos({1.005f, -2.5f, 300});
  Select({1});
  EXPECT_EQ(FormMain->EditPointId->Text(), "00000000-0000-0000-0000-000000000001");
  // Two decimals are shown. 1.005f is stored a little under 1.005, so it shows as "1.00", and -2.5
  // shows as "-2.50".
  EXPECT_EQ(FormMain->EditPointPos->Text(), "1.00,-2.50,300.00");
  EXPECT_EQ(FormMain->EditPointPortId->Text(), "gate");
  EXPECT_EQ(FormMain->EditPointPortType->Text(), "big");
  EXPECT_EQ(FormMain->EditPointPortLink->Text(), "north");
  EXPECT_TRUE(FormMain->CheckBoxBoundingBox->Checked());
  // Filling wrote nothing back.
  EXPECT_EQ(point->PortType, u"big");
  EXPECT_TRUE(point->BoundingBox);
  Snapshot("panel-point");

  // Enter on the text as the panel showed it keeps every decimal of the point.
  point->SetPos({1.2345f, -2.5f, 300});
  FormMain->UpdateInfo();
  EXPECT_EQ(FormMain->EditPointPos->Text(), "1.23,-2.50,300.00");
  PressEnter(FormMain->EditPointPos->Widget());
  EXPECT_EQ(point->Pos.x, 1.2345f);
  // Typed back after the point moved, the text that was shown moves it again.
  FormMain->EditPointPos->SetText("5,5,5");
  PressEnter(FormMain->EditPointPos->Widget());
  FormMain->EditPointPos->SetText("1.23,-2.50,300.00");
  PressEnter(FormMain->EditPointPos->Widget());
  EXPECT_EQ(point->Pos.x, 1.23f);
  point->SetPos({1.005f, -2.5f, 300});

  // Only two of the three parts are given, so the position stays as it was.
  FormMain->EditPointPos->SetText("1,2");
  PressEnter(FormMain->EditPointPos->Widget());
  EXPECT_EQ(point->Pos.x, 1.005f);
  EXPECT_EQ(point->Pos.z, 300.0f);

  // The stray "x" before -20 is expected to be passed over, so the y part still reads -20.
  FormMain->EditPointPos->SetText("10.5,x-20,30");
  PressEnter(FormMain->EditPointPos->Widget());
  EXPECT_EQ(point->Pos.x, 10.5f);
  EXPECT_EQ(point->Pos.y, -20.0f);
  EXPECT_EQ(point->Pos.z, 30.0f);
  EXPECT_TRUE(mMessages.empty());
}

TEST_F(PanelTest, FilledFieldsShowTheStartOfTheirValue) {
  // A position and an identifier longer than their boxes read from the left:
  // "102.81,..." and the GUID's first digits, not their tails.
  LoadPanelUnit();
  TPointQD* point = PointAt(1);
  point->SetPos({102.81f, -5000.25f, 12345.5f});
  Select({1});
  // Both values are wider than their boxes, as the first expectation checks. A cursor at 0 keeps
  // the left end visible.
  for (TEdit* edit : {FormMain->EditPointPos, FormMain->EditPointId}) {
    auto* line = static_cast<QLineEdit*>(edit->Widget());
    SCOPED_TRACE(edit->Text());
    EXPECT_GT(line->fontMetrics().horizontalAdvance(line->text()), line->width()) << "longer than its box";
    EXPECT_EQ(line->cursorPosition(), 0);
  }
  EXPECT_EQ(FormMain->EditPointPos->Text(), "102.81,-5000.25,12345.50");
  // Corner 1 of triangle 0 brings up the TriPoint page. There the coordinate box is the line edit
  // inside the editable EditTPTex combo.
  Select({}, 0, 1);  // the TriPoint page: its coordinate box
  QLineEdit* uv = static_cast<QComboBox*>(FormMain->EditTPTex->Widget())->lineEdit();
  ASSERT_NE(uv, nullptr);
  EXPECT_EQ(uv->cursorPosition(), 0);
}

TEST_F(PanelTest, TypedTextTheFileCannotHoldIsRefused) {
  LoadPanelUnit();
  Select({2});
  TPointQD* point = PointAt(2);
  // Typed key by key: a key that makes the text unstorable is refused and
  // taken back; the rest is stored trimmed.
  FormMain->EditPointId->SetText("");
  FormMain->EditPointId->SetFocus();
  mMessages.clear();
  TypeText(FormMain->EditPointId->Widget(), QStringLiteral(" a{b//c} "));
  EXPECT_EQ(FormMain->EditPointId->Text(), "ab/c ");
  EXPECT_EQ(point->Id, u"ab/c");
  EXPECT_EQ(mMessages, (std::vector<std::string>{"The unit file cannot store \"a{\": it holds '{'.",
                                                 "The unit file cannot store \"ab//\": it holds \"//\".",
                                                 "The unit file cannot store \"ab/c}\": it holds '}'."}));

  // Set at once: the point keeps every text and the page shows them again.
  point->PortLink = u"hall";
  FormMain->UpdateInfo();
  const struct {
    TEdit* edit;
    const WideString* field;
    const char* text;
    const char* message;
  } refused[] = {
      {FormMain->EditPointPortId, &point->PortId, " in{ }", "The unit file cannot store \"in{ }\": it holds '{'."},
      {FormMain->EditPointPortLink, &point->PortLink, "x//y", "The unit file cannot store \"x//y\": it holds \"//\"."},
      {FormMain->EditPointPortType, &point->PortType, "a}", "The unit file cannot store \"a}\": it holds '}'."},
      {FormMain->EditPointId, &point->Id, "new\tid}", "The unit file cannot store \"new\tid}\": it holds '}'."},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.text);
    const std::vector<WideString> before = {point->Id, point->PortId, point->PortType, point->PortLink};
    mMessages.clear();
    c.edit->SetText(c.text);
    EXPECT_EQ((std::vector<WideString>{point->Id, point->PortId, point->PortType, point->PortLink}), before);
    EXPECT_EQ(mMessages, std::vector<std::string>{c.message});
    EXPECT_EQ(c.edit->Text(), WideToUtf8(*c.field));
  }
  // Accepted text is trimmed at both ends only; the inner space stays.
  FormMain->EditPointPortId->SetText(" in side ");
  EXPECT_EQ(point->PortId, u"in side");
  EXPECT_EQ(point->PortLink, u"hall");

  // A character the code page cannot hold, typed under a single-byte locale.
  LocaleScope latin("en_US.ISO-8859-15");
  if (!latin.available()) return;
  mMessages.clear();
  static_cast<QLineEdit*>(FormMain->EditPointPortId->Widget())->setText(QString::fromUtf8("\xD0\x96uk"));
  EXPECT_EQ(point->PortId, u"in side");
  EXPECT_EQ(mMessages, std::vector<std::string>{"WideToAnsi. Text=?uk Char=U+0416"});
  EXPECT_EQ(FormMain->EditPointPortId->Text(), "in side");
}

TEST_F(PanelTest, DeletingAPointRemovesItsTrianglesAndLines) {
  LoadPanelUnit();
  TTriangleQD* kept3 = TriangleAt(3);
  TTriangleQD* kept4 = TriangleAt(4);
  TLineQD* keptLine = LineAt(2);
  Select({1});
  Snapshot("panel-point-delete-before");
  FormMain->ButtonPointDelete->Click();
  EXPECT_EQ(PointCount(), 8);
  for (TPointQD* p = PointFirst; p; p = p->Next) EXPECT_NE(p->Id, u"00000000-0000-0000-0000-000000000001");
  EXPECT_EQ(TriangleCount(), 2);
  EXPECT_EQ(TriangleAt(0), kept3);
  EXPECT_EQ(TriangleAt(1), kept4);
  EXPECT_EQ(LineFirst, keptLine);
  EXPECT_EQ(LineLast, keptLine);
  // The draw order holds only what is left.
  for (TTriangleQD* t : DrawList) EXPECT_TRUE(t == kept3 || t == kept4);
  EXPECT_EQ(Page(), "Main");
  EXPECT_TRUE(mMessages.empty());
}

// ---- "Triangle" -------------------------------------------------------------------

TEST_F(PanelTest, TextureListHoldsEachTitleOnce) {
  // Two files named a.bmp in different folders give the single title "a". Each entry holds the
  // first triangle, in list order, that has the title: t0 for "a" and t1 for "b". Triangle 2
  // selects "a" even though its path differs from t0's. Triangle 3 has no texture, so it selects
  // nothing.
  TempDir dir;
  for (const char* name : {"tex/a.bmp", "tex/b.bmp", "other/a.bmp"}) WriteTexture(dir.file(name));
  LoadPanelUnit();
  TTriangleQD* t0 = TriangleAt(0);
  TTriangleQD* t1 = TriangleAt(1);
  t0->Texture = Utf8ToWide(dir.file("tex/a.bmp"));
  t1->Texture = Utf8ToWide(dir.file("tex/b.bmp"));
  TriangleAt(2)->Texture = Utf8ToWide(dir.file("other/a.bmp"));
  Select({}, 2);
  EXPECT_EQ(Entries(FormMain->EditTriTexture), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(FormMain->EditTriTexture->Items.Objects(0), reinterpret_cast<TObject*>(t0));
  EXPECT_EQ(FormMain->EditTriTexture->Items.Objects(1), reinterpret_cast<TObject*>(t1));
  EXPECT_EQ(FormMain->EditTriTexture->ItemIndex(), 0);
  Select({}, 1);
  EXPECT_EQ(FormMain->EditTriTexture->ItemIndex(), 1);
  Select({}, 3);
  EXPECT_EQ(FormMain->EditTriTexture->ItemIndex(), -1);
  EXPECT_EQ(TriangleAt(3)->Texture, u"");
}

// The titles drop the folder and the extension, so stone.bmp and stone.jpg share "stone". Choosing
// that title copies the path of triangle 0, the first triangle holding it, which is the .bmp.
TEST_F(PanelTest, ChoosingATitleTakesTheFirstTrianglesFullPath) {
  TempDir dir;
  const std::string bmp = dir.file("x/stone.bmp"), jpg = dir.file("y/stone.jpg");
  WriteTexture(bmp);
  WriteTexture(jpg);
  LoadPanelUnit();
  TriangleAt(0)->Texture = Utf8ToWide(bmp);
  TriangleAt(1)->Texture = Utf8ToWide(jpg);
  Select({}, 3);
  ASSERT_EQ(Entries(FormMain->EditTriTexture), (std::vector<std::string>{"stone"}));
  ChooseEntry(FormMain->EditTriTexture, 0);
  EXPECT_EQ(TriangleAt(3)->Texture, Utf8ToWide(bmp));
  EXPECT_TRUE(mMessages.empty());
  Snapshot("panel-triangle");
}

TEST_F(PanelTest, LoadAndClearTheTexture) {
  TempDir dir;
  const std::string png = dir.file("brick.png");
  WriteTexture(png);
  LoadPanelUnit();
  TTriangleQD* t = TriangleAt(2);
  Select({}, 2);
  // A cancelled file dialog leaves the texture as it was.
  AnswerFileDialog(std::nullopt);
  FormMain->ButtonTriLoad->Click();
  EXPECT_EQ(t->Texture, u"");

  AnswerFileDialog(png);
  FormMain->ButtonTriLoad->Click();
  EXPECT_EQ(t->Texture, Utf8ToWide(png));
  EXPECT_EQ(Entries(FormMain->EditTriTexture), (std::vector<std::string>{"brick"}));
  EXPECT_EQ(FormMain->EditTriTexture->ItemIndex(), 0);

  // After the clear, no triangle holds a texture, so the title list is empty.
  FormMain->ButtonTriClear->Click();
  EXPECT_EQ(t->Texture, u"");
  EXPECT_TRUE(Entries(FormMain->EditTriTexture).empty());
  EXPECT_TRUE(mMessages.empty());
}

TEST_F(PanelTest, ATextureNameTheFileCannotHoldChangesNothing) {
  TempDir dir;
  const struct {
    const char* name;
    const char* fault;
  } cases[] = {
      {"tex{1}.png", "it holds '{'"},
      {"tex}.png", "it holds '}'"},
      {"x//y.png", "it holds \"//\""},
      {"brick.png ", "it ends with white space"},
  };
  // For each name the file is a copy of a picture that loads, so only the name can be refused. The
  // message quotes the whole path and one fault, and both the triangle's texture and the title
  // list stay unchanged.
  LoadPanelUnit();
  TTriangleQD* t = TriangleAt(0);
  Select({}, 0);
  const WideString before = t->Texture;
  const std::vector<std::string> entries = Entries(FormMain->EditTriTexture);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.name);
    // The file itself would load.
    WriteTexture(dir.file("made.png"));
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::filesystem::copy_file(dir.file("made.png"), path);
    AnswerFileDialog(path);
    mMessages.clear();
    FormMain->ButtonTriLoad->Click();
    EXPECT_EQ(t->Texture, before);
    EXPECT_EQ(Entries(FormMain->EditTriTexture), entries);
    EXPECT_EQ(mMessages, std::vector<std::string>{"The unit file cannot store \"" + path + "\": " + c.fault +
                                                  ". The texture stays as it was."});
  }
}

// The check box writes straight to BackFace.
TEST_F(PanelTest, BackFaceInvertAndDelete) {
  LoadPanelUnit();
  TTriangleQD* t = TriangleAt(0);
  TPointQD* p0 = t->Corners[0].Point;
  TPointQD* p1 = t->Corners[1].Point;
  Select({}, 0);
  EXPECT_FALSE(FormMain->EditTriBackFace->Checked());
  FormMain->EditTriBackFace->SetChecked(true);
  EXPECT_TRUE(t->BackFace);

  // Invert trades the points of corners 0 and 1. The tracks are expected to be unchanged at each
  // corner index, and the U values are expected to read 0.1 and 0.3 afterwards.
  FormMain->ButtonTriInvert->Click();
  EXPECT_EQ(t->Corners[0].Point, p1);
  EXPECT_EQ(t->Corners[1].Point, p0);
  EXPECT_EQ(t->Corners[0].U, 0.1f);
  EXPECT_EQ(t->Corners[1].U, 0.3f);
  EXPECT_EQ(CornerTracks(t), std::vector<std::string>(T0Tracks.begin(), T0Tracks.end()));

  // Deleting the triangle also takes it out of DrawList and takes the panel back to the Main page.
  FormMain->ButtonTriDelete->Click();
  EXPECT_EQ(TriangleCount(), 4);
  EXPECT_EQ(std::count(DrawList.begin(), DrawList.end(), t), 0);
  EXPECT_EQ(Page(), "Main");
  EXPECT_TRUE(mMessages.empty());
}

// ---- Triangle paste -------------------------------------------------------------------

class TrianglePasteTest : public PanelTest {
protected:
  // Every paste test starts with triangle 0 copied.
  void SetUp() override {
    PanelTest::SetUp();
    LoadPanelUnit();
    Select({}, 0);
    FormMain->ButtonTriCopy->Click();
  }
  // Pastes triangle 0's tracks onto triangle dst.
  static std::vector<std::string> PasteOnto(int dst) {
    Select({}, dst);
    FormMain->ButtonTriPaste->Click();
    return CornerTracks(TriangleAt(dst));
  }
  // From({a, b, c}) means destination corner 0 gets source corner a's track, corner 1 gets b's and
  // corner 2 gets c's.
  static std::vector<std::string> From(std::array<int, 3> srcCorners) {
    return {T0Tracks[srcCorners[0]], T0Tracks[srcCorners[1]], T0Tracks[srcCorners[2]]};
  }
};

// P1 is source corner 1 and P2 is source corner 2, so destination corners 0 and 2 take those
// tracks. The one corner left over takes source corner 0. Because pairing by point decides
// everything, the result never varies and the rotation is not advanced.
TEST_F(TrianglePasteTest, SharedEdgePairsByPointEveryTime) {
  // Triangle 1 is (P1, P3, P2) against triangle 0's (P0, P1, P2).
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(PasteOnto(1), From({1, 0, 2}));
  }
  EXPECT_EQ(TrianglePasteRotation, 0);
  EXPECT_TRUE(mMessages.empty());
}

// Only P1 pairs, so the two free corners take source corners 0 and 2 in an order that flips with
// TrianglePasteRotation. A paste onto triangle 3 moves the rotation from 0 to 1, so the next paste
// onto triangle 2 takes the second order.
TEST_F(TrianglePasteTest, OneSharedPointAlternates) {
  // Triangle 2 is (P1, P4, P5): corner 0 takes corner 1, the others alternate.
  EXPECT_EQ(PasteOnto(2), From({1, 0, 2}));
  EXPECT_EQ(PasteOnto(2), From({1, 2, 0}));
  EXPECT_EQ(PasteOnto(2), From({1, 0, 2}));
  // Right after a paste between triangles that share nothing.
  TrianglePasteRotation = 0;
  PasteOnto(3);
  EXPECT_EQ(PasteOnto(2), From({1, 2, 0}));
  EXPECT_TRUE(mMessages.empty());
}

TEST_F(TrianglePasteTest, NoSharedPointCyclesTheSixOrders) {
  // Seven pastes run through the six orders and then wrap to the first, which leaves the rotation
  // at 7 mod 6 = 1.
  const std::array<std::array<int, 3>, 7> orders = {
      {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}, {0, 1, 2}}};
  for (size_t i = 0; i < orders.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(PasteOnto(3), From(orders[i]));
  }
  EXPECT_EQ(TrianglePasteRotation, 1);
  // Ctrl+T starts the orders again.
  TrianglePasteRotation = 0;
  EXPECT_EQ(PasteOnto(3), From(orders[0]));
  EXPECT_TRUE(mMessages.empty());
}

// Pasting a triangle onto itself changes none of its tracks. Deleting the copied triangle clears
// TriangleCopied. The later paste then leaves the destination's own tracks in place and does not
// advance the rotation.
TEST_F(TrianglePasteTest, NothingOntoItselfOrFromADeletedTriangle) {
  EXPECT_EQ(PasteOnto(0), std::vector<std::string>(T0Tracks.begin(), T0Tracks.end()));
  Select({}, 0);
  FormMain->ButtonTriDelete->Click();
  EXPECT_EQ(TriangleCopied, nullptr);
  // Triangle 3 of the file is now the third.
  EXPECT_EQ(PasteOnto(2), (std::vector<std::string>{"1,0,30 00 00 ff,30 00 00 80", "1,0,31 00 00 ff,31 00 00 80",
                                                    "1,0,32 00 00 ff,32 00 00 80"}));
  EXPECT_EQ(TrianglePasteRotation, 0);
  EXPECT_TRUE(mMessages.empty());
}

// Triangle 4 is copied instead of triangle 0, and the rotation is set to 3 so the test can show
// that a failed paste does not advance it.
TEST_F(TrianglePasteTest, FailedPairingCopiesNothing) {
  // Triangle 4 is (P0, P0, P2): every corner of it meets triangle 0, which keeps
  // P1 unpaired, so the paste fails before any track is copied.
  Select({}, 4);
  FormMain->ButtonTriCopy->Click();
  TrianglePasteRotation = 3;
  EXPECT_EQ(PasteOnto(0), std::vector<std::string>(T0Tracks.begin(), T0Tracks.end()));
  EXPECT_EQ(mMessages, std::vector<std::string>{"Paste triangle"});
  EXPECT_EQ(TrianglePasteRotation, 3);
}

// ---- "TriPoint" -------------------------------------------------------------------

TEST_F(PanelTest, TriPointPageShowsCornerValues) {
  // The second key group is made current so the colour and the bars show that group's value. The
  // list holds four fixed coordinates, a "---" separator, and then the coordinates of the other
  // triangles' corners at the same point.
  LoadPanelUnit();
  KeyGroupCurrent = 1;
  Select({}, 0, 1);
  // Point P1 is also corner 0 of triangles 1 and 2.
  EXPECT_EQ(Entries(FormMain->EditTPTex),
            (std::vector<std::string>{"0,0", "1,0", "0,1", "1,1", "---", "0.1250,0.2500", "0.7500,0.5000"}));
  // Coordinates are shown with four decimals, while the fixed entries keep their short form.
  EXPECT_EQ(FormMain->EditTPTex->Text(), "0.3000,0.4000");
  EXPECT_EQ(FormMain->EditTPColor->Text(), "18,18,18,18");
  EXPECT_EQ(FormMain->ScrollBarTPA->Position(), 18);
  EXPECT_EQ(FormMain->ScrollBarTPB->Position(), 18);
  // A corner used by one triangle only has no "---" part.
  Select({}, 3, 2);
  EXPECT_EQ(Entries(FormMain->EditTPTex), (std::vector<std::string>{"0,0", "1,0", "0,1", "1,1"}));
  EXPECT_EQ(FormMain->EditTPColor->Text(), "128,0,0,50");
  // Filling wrote nothing back.
  EXPECT_EQ(CornerTracks(TriangleAt(0)), std::vector<std::string>(T0Tracks.begin(), T0Tracks.end()));
  Snapshot("panel-tripoint");
}

TEST_F(PanelTest, TypedColourSetsTheCurrentKeyAndGroupOnly) {
  LoadPanelUnit();
  struct Case {
    const char* typed;
    const char* track;
    const char* shown;
  } cases[] = {
      {"255,255,0,0", "2,500,500,01 01 01 01,02 02 02 02,03 03 03 03,00 00 ff ff", "255,255,0,0"},
      {"1,2,3", "2,500,500,01 01 01 01,02 02 02 02,03 03 03 03,04 04 04 04", "4,4,4,4"},
      {"-5,300,1,1", "2,500,500,01 01 01 01,02 02 02 02,03 03 03 03,01 01 2c 05", "5,44,1,1"},
  };
  // Each case reloads the track and sets the key and group back to 1, so the cases do not affect
  // one another. The expected track text differs from T0Tracks[0] only in its last entry.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    TriangleAt(0)->Corners[0].Diffuse->Load(Utf8ToWide(T0Tracks[0]));
    TriangleAt(0)->Corners[0].Diffuse->CurrentKey = 1;
    KeyGroupCurrent = 1;
    Select({}, 0, 0);
    FormMain->EditTPColor->SetText(c.typed);
    PressEnter(FormMain->EditTPColor->Widget());
    EXPECT_EQ(CornerTrack(TriangleAt(0), 0), c.track);
    // A three-part colour is refused, and the box shows the current value again. In the last case
    // 300 is stored as 44 (300 − 256), and -5 is expected to show as 5.
    EXPECT_EQ(FormMain->EditTPColor->Text(), c.shown);
  }
  EXPECT_EQ(CornerTrack(TriangleAt(0), 1), T0Tracks[1]);
  EXPECT_TRUE(mMessages.empty());
}

TEST_F(PanelTest, ScrollBarsSetTheValue) {
  LoadPanelUnit();
  Select({}, 0, 2);
  // The resulting value 0xFFC82121 has top byte 0xFF = 255 and next byte 0xC8 = 200. This matches
  // the text "255,200,33,33", so the box lists its four numbers in the order of the value's bytes
  // from the top.
  FormMain->ScrollBarTPR->SetPosition(200);
  FormMain->ScrollBarTPA->SetPosition(255);
  EXPECT_EQ(TriangleAt(0)->Corners[2].Diffuse->GetValue(), 0xFFC82121u);
  EXPECT_EQ(FormMain->EditTPColor->Text(), "255,200,33,33");

  Select({}, -1, -1, 1, 1);
  FormMain->ScrollBarLPG->SetPosition(7);
  EXPECT_EQ(Track(LineAt(1)->DiffuseEnd), "1,0,61 07 00 ff,61 00 00 80");
  EXPECT_EQ(FormMain->EditLPColor->Text(), "255,0,7,97");
  // After the typed colour, the bars are refilled: the fourth typed number, 4, reaches
  // ScrollBarLPB.
  FormMain->EditLPColor->SetText("1,2,3,4");
  PressEnter(FormMain->EditLPColor->Widget());
  EXPECT_EQ(Track(LineAt(1)->DiffuseEnd), "1,0,04 03 02 01,61 00 00 80");
  EXPECT_EQ(FormMain->ScrollBarLPB->Position(), 4);
  EXPECT_EQ(Track(LineAt(1)->DiffuseStart), "1,0,51 00 00 ff,51 00 00 80");
  EXPECT_TRUE(mMessages.empty());
  Snapshot("panel-linepoint");
}

TEST_F(PanelTest, TypedOrChosenTextureCoordinate) {
  LoadPanelUnit();
  TTriPoint& corner = TriangleAt(0)->Corners[1];
  Select({}, 0, 1);
  struct Case {
    const char* typed;
    float u, v;
  } cases[] = {{"0.5,0.25", 0.5f, 0.25f}, {"0.75", 0.5f, 0.25f}, {"-1.5,x2", -1.5f, 2.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    FormMain->EditTPTex->SetText(c.typed);
    PressEnter(FormMain->EditTPTex->Widget());
    EXPECT_EQ(corner.U, c.u);
    EXPECT_EQ(corner.V, c.v);
  }
  ChooseEntry(FormMain->EditTPTex, 1);  // "1,0"
  EXPECT_EQ(corner.U, 1.0f);
  EXPECT_EQ(corner.V, 0.0f);
  // Choosing the "---" separator changes nothing and writes the current coordinate back into the
  // box.
  ChooseEntry(FormMain->EditTPTex, 4);  // "---"
  EXPECT_EQ(corner.U, 1.0f);
  EXPECT_EQ(corner.V, 0.0f);
  EXPECT_EQ(FormMain->EditTPTex->Text(), "1.0000,0.0000");
  ChooseEntry(FormMain->EditTPTex, 6);  // triangle 2's corner at the same point
  EXPECT_EQ(corner.U, 0.75f);
  EXPECT_EQ(corner.V, 0.5f);
  EXPECT_TRUE(mMessages.empty());
}

TEST_F(PanelTest, ColourTrackCopyAndPasteAcrossPages) {
  LoadPanelUnit();
  const std::string lineEnd = Track(LineAt(0)->DiffuseEnd);
  // Nothing copied yet: both pastes do nothing.
  Select({}, 0, 2);
  FormMain->ButtonTPPaste->Click();
  EXPECT_EQ(CornerTrack(TriangleAt(0), 2), T0Tracks[2]);
  Select({}, -1, -1, 0, 1);
  FormMain->ButtonLPPaste->Click();
  EXPECT_EQ(Track(LineAt(0)->DiffuseEnd), lineEnd);

  // A corner's track onto a line end, all keys and groups.
  Select({}, 0, 0);
  FormMain->ButtonTPCopy->Click();
  // KeyCopied points to the corner's own track object, so the paste reads whatever that track
  // holds at the moment of pasting.
  EXPECT_EQ(KeyCopied, TriangleAt(0)->Corners[0].Diffuse);
  Select({}, -1, -1, 0, 1);
  FormMain->ButtonLPPaste->Click();
  EXPECT_EQ(Track(LineAt(0)->DiffuseEnd), T0Tracks[0]);
  // Only the selected end receives the track; the start keeps its own.
  EXPECT_EQ(Track(LineAt(0)->DiffuseStart), "1,0,50 00 00 ff,50 00 00 80");

  // A line start's track onto a corner.
  Select({}, -1, -1, 2, 0);
  FormMain->ButtonLPCopy->Click();
  Select({}, 3, 1);
  FormMain->ButtonTPPaste->Click();
  EXPECT_EQ(CornerTrack(TriangleAt(3), 1), "1,0,52 00 00 ff,52 00 00 80");
  EXPECT_TRUE(mMessages.empty());
}

TEST_F(PanelTest, KeyButtonOpensTheKeyDialogOnTheTrack) {
  LoadPanelUnit();
  TKeyQD* track = TriangleAt(0)->Corners[0].Diffuse;
  track->CurrentKey = 1;
  Select({}, 0, 0);
  TKeyQD* shown = nullptr;
  // Click opens the key dialog modally and blocks. This zero-delay timer runs inside the dialog's
  // event loop, records the track it shows and closes it with mrOk.
  QTimer::singleShot(0, [&] {
    shown = FormKey->FKey;
    FormKey->SetModalResult(mrOk);
  });
  FormMain->ButtonTPColorKey->Click();
  EXPECT_EQ(shown, track);
  // KeyTime is expected to be the time of key 1 of this track, the key that was made current
  // above.
  EXPECT_EQ(KeyTime, 500);
  EXPECT_EQ(Page(), "TriPoint");
  EXPECT_TRUE(mMessages.empty());
}

// ---- "Line" -------------------------------------------------------------------------

TEST_F(PanelTest, ShowingALineKeepsItsType) {
  LoadPanelUnit();
  TLineQD* line = LineAt(0);
  // The panel must show the stored type exactly as it is, spaces included, and filling the page
  // must not trim it.
  line->Type = u"  river  ";
  Select({}, -1, -1, 0, -1);
  EXPECT_EQ(FormMain->EditLineType->Text(), "  river  ");
  EXPECT_EQ(line->Type, u"  river  ");
  Snapshot("panel-line");

  // The refusal message quotes the trimmed text and names only its first fault, '{', although "//"
  // follows. The box then shows the stored type again.
  FormMain->EditLineType->SetText(" lake{}// ");
  EXPECT_EQ(line->Type, u"  river  ");
  EXPECT_EQ(mMessages, std::vector<std::string>{"The unit file cannot store \"lake{}//\": it holds '{'."});
  EXPECT_EQ(FormMain->EditLineType->Text(), "  river  ");
  mMessages.clear();
  FormMain->EditLineType->SetText(" lake ");
  EXPECT_EQ(line->Type, u"lake");

  TLineQD* second = LineAt(1);
  TLineQD* third = LineAt(2);
  FormMain->ButtonLineDelete->Click();
  EXPECT_EQ(LineFirst, second);
  EXPECT_EQ(LineFirst->Next, third);
  EXPECT_EQ(LineLast, third);
  EXPECT_EQ(Page(), "Main");
  EXPECT_TRUE(mMessages.empty());
}

}  // namespace
