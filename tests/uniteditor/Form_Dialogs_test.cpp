// The key dialog and the key-group dialog: shown modally as the program shows
// them, driven through their real grid and buttons, closed with OK.
#include <QApplication>
#include <QColor>
#include <QImage>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/Locales.h"
#include "tests/uniteditor/EditorTestSupport.h"
#include "uniteditor/Form_About.h"
#include "uniteditor/Form_Group.h"
#include "uniteditor/Form_Key.h"
#include "uniteditor/Form_Options.h"
#include "unitmodel/QDKey.h"
#include "unitmodel/QDLine.h"

namespace {

std::vector<int32_t> DurationsOf(const TKeyQD& track) { return track.Durations; }

std::vector<std::string> GroupNames() {
  std::vector<std::string> names;
  for (const auto& group : KeyGroups) names.push_back(WideToUtf8(group->Name));
  return names;
}

// The grid's open in-place editor; nullptr when none is open. Editors closed
// before stay hidden among the grid's children until they are deleted.
QLineEdit* OpenEditorOf(TDrawGrid& grid) {
  for (auto* editor : grid.Widget()->findChildren<QLineEdit*>())
    if (editor->isVisible()) return editor;
  return nullptr;
}

// Opens the grid's in-place editor on the current cell and selects its text.
QLineEdit* SelectAllInCurrentCell(TDrawGrid& grid) {
  QWidget* view = grid.Widget();
  view->setFocus();
  QTest::keyClick(view, Qt::Key_F2);
  QLineEdit* editor = OpenEditorOf(grid);
  if (editor) QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
  return editor;
}

// Opens the grid's in-place editor on the current cell, empties it and types text.
void TypeIntoCurrentCell(TDrawGrid& grid, const QString& text) {
  QLineEdit* editor = SelectAllInCurrentCell(grid);
  ASSERT_NE(editor, nullptr);
  QTest::keyClick(editor, Qt::Key_Backspace);
  QTest::keyClicks(editor, text);
}

// The text of the in-place editor opened on the current cell.
QString EditorTextOfCurrentCell(TDrawGrid& grid) {
  QWidget* view = grid.Widget();
  view->setFocus();
  QTest::keyClick(view, Qt::Key_F2);
  QLineEdit* editor = OpenEditorOf(grid);
  return editor ? editor->text() : QString("(no editor)");
}

// The leftmost column of the image holding a pixel other than background; -1 when none.
int LeftmostPixelNot(const QImage& image, const QColor& background) {
  for (int x = 0; x < image.width(); ++x)
    for (int y = 0; y < image.height(); ++y)
      if (image.pixelColor(x, y) != background) return x;
  return -1;
}

class DialogTest : public EditorTest {
protected:
  void SetUp() override {
    EditorTest::SetUp();
    StartEditor();
    KeyGroupReset();
    KeyGroupCurrent = 0;
  }

  // Shows the dialog modally; drive runs once it is up, then OK is pressed
  // unless drive closed it. Returns ShowModal's result.
  static int RunModal(TForm& dialog, TBitBtn& ok, const std::function<void()>& drive) {
    QTimer::singleShot(0, [&] {
      drive();
      if (dialog.Widget()->isVisible()) ok.Click();
    });
    return dialog.ShowModal();
  }

  int RunKeyDialog(TKeyQD& track, const std::function<void()>& drive) {
    FormKey->FKey = &track;
    return RunModal(*FormKey, *FormKey->BitBtn1, drive);
  }
  int RunGroupDialog(const std::function<void()>& drive) {
    return RunModal(*FormGroup, *FormGroup->BitBtn1, drive);
  }

  TKeyQD& AddTrack(const std::vector<int32_t>& durations) {
    TKeyQD& track = *LineAdd()->DiffuseStart;
    while (track.KeyCount < static_cast<int32_t>(durations.size())) track.KeyInsert(track.KeyCount);
    for (size_t k = 0; k < durations.size(); ++k) track.Durations[k] = durations[k];
    return track;
  }

  // Groups named as given, each track's key 0 holding the group's index as its value.
  void MakeGroups(const std::vector<const char*>& names, TKeyQD& track) {
    while (KeyGroupCount < static_cast<int32_t>(names.size())) KeyGroupInsert(KeyGroupCount);
    for (int32_t g = 0; g < KeyGroupCount; ++g) {
      KeyGroups[static_cast<size_t>(g)]->Name = Utf8ToWide(names[static_cast<size_t>(g)]);
      KeyGroupCurrent = g;
      track.CurrentKey = 0;
      track.SetValue(static_cast<uint32_t>(g) + 1);
    }
  }
  static uint32_t ValueOfGroup(const TKeyQD& track, int32_t group) {
    return *reinterpret_cast<const uint32_t*>(track.Values[static_cast<size_t>(group)][0]);
  }
};

// ---- Key dialog -------------------------------------------------------------------

TEST_F(DialogTest, KeyDialogLayout) {
  EXPECT_EQ(FormKey->Caption(), "Key");
  EXPECT_EQ(FormKey->ClientWidth(), 361);
  EXPECT_EQ(FormKey->ClientHeight(), 239);
  EXPECT_EQ(FormKey->BorderStyle(), bsDialog);
  EXPECT_EQ(FormKey->DGG->Width(), 265);
  EXPECT_EQ(FormKey->DGG->Height(), 225);
  EXPECT_EQ(FormKey->DGG->ColCount(), 1);
  EXPECT_EQ(FormKey->DGG->DefaultColWidth(), 240);
  EXPECT_EQ(FormKey->DGG->DefaultRowHeight(), 18);
  const std::vector<std::string> captions{FormKey->Button1->Caption(), FormKey->Button2->Caption(),
                                          FormKey->Button3->Caption(), FormKey->Button4->Caption(),
                                          FormKey->Button5->Caption(), FormKey->BitBtn1->Caption()};
  EXPECT_EQ(captions, (std::vector<std::string>{"Up", "Down", "Insert", "Add", "Delete", "OK"}));
}

TEST_F(DialogTest, FixedDialogsHaveOnlyTheirCloseButton) {
  for (TForm* dialog : std::initializer_list<TForm*>{FormKey, FormGroup, FormOptions, FormAbout}) {
    SCOPED_TRACE(dialog->Caption());
    QTimer::singleShot(0, [&] { dialog->Close(); });
    dialog->ShowModal();
    const Qt::WindowFlags flags = dialog->Widget()->windowFlags();
    EXPECT_EQ(dialog->BorderStyle(), bsDialog);
    EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(dialog->Widget()->minimumSize(), dialog->Widget()->maximumSize());
  }
}

TEST_F(DialogTest, KeyDialogShowsTheTrackAtItsCurrentKey) {
  TKeyQD& track = AddTrack({100, 200, 300});
  track.CurrentKey = 2;
  int rows = 0, row = -1;
  EXPECT_EQ(RunKeyDialog(track, [&] {
              rows = FormKey->DGG->RowCount();
              row = FormKey->DGG->Row();
            }),
            mrOk);
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(row, 2);
}

// What a designer does: open the dialog, type a duration at once, click OK;
// and again. The typed keys go wherever the keyboard focus is.
TEST_F(DialogTest, ADurationTypedRightAfterOpeningIsKept) {
  TKeyQD& track = AddTrack({100, 200, 300});
  FormKey->FKey = &track;
  for (const int session : {0, 1, 2, 3}) {
    SCOPED_TRACE(session);
    track.CurrentKey = session % 3;
    const std::string typed = std::to_string(500 + session);
    QTimer::singleShot(0, [&] {
      FormKey->Widget()->activateWindow();
      QApplication::setActiveWindow(FormKey->Widget());
      ProcessEvents(20);
      for (char c : typed)
        if (QWidget* focus = QApplication::focusWidget()) QTest::keyClick(focus, c);
      // A click of the mouse on OK, which takes the focus as it closes.
      QWidget* ok = FormKey->BitBtn1->Widget();
      QTest::mouseClick(ok, Qt::LeftButton, {}, ok->rect().center());
    });
    EXPECT_EQ(FormKey->ShowModal(), mrOk);
    EXPECT_EQ(track.Durations[static_cast<size_t>(session % 3)], 500 + session);
  }
}

TEST_F(DialogTest, TypedDurationsKeepOnlyTheirDigits) {
  struct Case {
    const char* typed;
    int32_t stored;
  } const cases[] = {{"1a5", 15}, {"", 0}, {"abc", 0}, {"-40", 40}, {"99999999999", KeyDurationMax}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    LineClearAll();
    TKeyQD& track = AddTrack({100, 200});
    track.CurrentKey = 1;
    RunKeyDialog(track, [&] { TypeIntoCurrentCell(*FormKey->DGG, c.typed); });
    EXPECT_EQ(DurationsOf(track), (std::vector<int32_t>{100, c.stored}));
  }
}

TEST_F(DialogTest, KeyEditorStartsWithTheDuration) {
  TKeyQD& track = AddTrack({100, 250});
  track.CurrentKey = 1;
  QString text;
  RunKeyDialog(track, [&] { text = EditorTextOfCurrentCell(*FormKey->DGG); });
  EXPECT_EQ(text, "250");
}

TEST_F(DialogTest, SelectingAKeyRowMakesItTheCurrentKey) {
  TKeyQD& track = AddTrack({100, 200, 300});
  RunKeyDialog(track, [&] {
    auto* view = static_cast<QTableView*>(FormKey->DGG->Widget());
    const QRect cell = view->visualRect(view->model()->index(2, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
  });
  EXPECT_EQ(track.CurrentKey, 2);
}

TEST_F(DialogTest, KeyButtons) {
  struct Case {
    const char* name;
    std::vector<int32_t> durations;
    int32_t current;
    TButton* TFormKey::*button;
    std::vector<int32_t> expected;
    int32_t expectedCurrent;
  } const cases[] = {
      {"Insert copies the current key before it", {100, 200}, 1, &TFormKey::Button3, {100, 200, 200}, 1},
      {"Insert on the first key", {100, 200}, 0, &TFormKey::Button3, {100, 100, 200}, 0},
      {"Add copies the last key to the end", {100, 200}, 0, &TFormKey::Button4, {100, 200, 200}, 2},
      {"Delete removes the current key", {100, 200, 300}, 1, &TFormKey::Button5, {100, 300}, 1},
      {"Delete of the last key moves up", {100, 200, 300}, 2, &TFormKey::Button5, {100, 200}, 1},
      {"Delete of a one-key track does nothing", {700}, 0, &TFormKey::Button5, {700}, 0},
      {"Up", {100, 200, 300}, 1, &TFormKey::Button1, {200, 100, 300}, 0},
      {"Up on the first key does nothing", {100, 200}, 0, &TFormKey::Button1, {100, 200}, 0},
      {"Down", {100, 200, 300}, 1, &TFormKey::Button2, {100, 300, 200}, 2},
      {"Down on the last key does nothing", {100, 200}, 1, &TFormKey::Button2, {100, 200}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineClearAll();
    TKeyQD& track = AddTrack(c.durations);
    track.CurrentKey = c.current;
    const WideString before = track.SaveToStr();
    int rows = 0, row = -1;
    RunKeyDialog(track, [&] {
      (FormKey->*c.button)->Click();
      rows = FormKey->DGG->RowCount();
      row = FormKey->DGG->Row();
    });
    EXPECT_EQ(DurationsOf(track), c.expected);
    EXPECT_EQ(track.CurrentKey, c.expectedCurrent);
    EXPECT_EQ(rows, track.KeyCount);
    EXPECT_EQ(row, c.expectedCurrent);
    if (c.expected == c.durations) {
      EXPECT_EQ(track.SaveToStr(), before);
    }
  }
}

TEST_F(DialogTest, DoubleClickClosesTheKeyDialogWithOk) {
  TKeyQD& track = AddTrack({100, 200});
  const int result = RunKeyDialog(track, [&] {
    auto* view = static_cast<QTableView*>(FormKey->DGG->Widget());
    const QRect cell = view->visualRect(view->model()->index(0, 0));
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell.center());
  });
  EXPECT_EQ(result, mrOk);
}

// ---- Group dialog -----------------------------------------------------------------

TEST_F(DialogTest, GroupDialogLayout) {
  EXPECT_EQ(FormGroup->Caption(), "Group");
  EXPECT_EQ(FormGroup->ClientWidth(), 362);
  EXPECT_EQ(FormGroup->ClientHeight(), 240);
  EXPECT_EQ(FormGroup->BorderStyle(), bsDialog);
  EXPECT_EQ(FormGroup->DGG->Width(), 265);
  EXPECT_EQ(FormGroup->DGG->Height(), 225);
  EXPECT_EQ(FormGroup->DGG->ColCount(), 1);
  EXPECT_EQ(FormGroup->DGG->DefaultColWidth(), 240);
  EXPECT_EQ(FormGroup->DGG->DefaultRowHeight(), 18);
  const std::vector<std::string> captions{
      FormGroup->Button1->Caption(), FormGroup->Button2->Caption(), FormGroup->Button3->Caption(),
      FormGroup->Button4->Caption(), FormGroup->Button5->Caption(), FormGroup->BitBtn1->Caption()};
  EXPECT_EQ(captions, (std::vector<std::string>{"Up", "Down", "Insert", "Add", "Delete", "OK"}));
}

TEST_F(DialogTest, GroupButtons) {
  struct Case {
    const char* name;
    int32_t current;
    TButton* TFormGroup::*button;
    std::vector<std::string> expected;
    int32_t expectedCurrent;
    std::vector<uint32_t> expectedValues;  // key 0 of the track, group by group
  } const cases[] = {
      {"Up", 1, &TFormGroup::Button1, {"B", "A", "C"}, 0, {2, 1, 3}},
      {"Up on the first does nothing", 0, &TFormGroup::Button1, {"A", "B", "C"}, 0, {1, 2, 3}},
      {"Down", 1, &TFormGroup::Button2, {"A", "C", "B"}, 2, {1, 3, 2}},
      {"Down on the last does nothing", 2, &TFormGroup::Button2, {"A", "B", "C"}, 2, {1, 2, 3}},
      {"Insert copies the current group before it", 1, &TFormGroup::Button3, {"A", "", "B", "C"}, 1,
       {1, 2, 2, 3}},
      {"Add copies the last group to the end", 0, &TFormGroup::Button4, {"A", "B", "C", ""}, 3,
       {1, 2, 3, 3}},
      {"Delete", 1, &TFormGroup::Button5, {"A", "C"}, 1, {1, 3}},
      {"Delete of the last moves up", 2, &TFormGroup::Button5, {"A", "B"}, 1, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineClearAll();
    KeyGroupReset();
    TKeyQD& track = AddTrack({100});
    MakeGroups({"A", "B", "C"}, track);
    KeyGroupCurrent = c.current;
    int rows = 0, row = -1;
    RunGroupDialog([&] {
      (FormGroup->*c.button)->Click();
      rows = FormGroup->DGG->RowCount();
      row = FormGroup->DGG->Row();
    });
    EXPECT_EQ(GroupNames(), c.expected);
    EXPECT_EQ(KeyGroupCurrent, c.expectedCurrent);
    EXPECT_EQ(rows, KeyGroupCount);
    EXPECT_EQ(row, c.expectedCurrent);
    std::vector<uint32_t> values;
    for (int32_t g = 0; g < KeyGroupCount; ++g) values.push_back(ValueOfGroup(track, g));
    EXPECT_EQ(values, c.expectedValues);
  }
}

TEST_F(DialogTest, DeletingTheOnlyGroupDoesNothing) {
  KeyGroups[0]->Name = u"Only";
  RunGroupDialog([] { FormGroup->Button5->Click(); });
  EXPECT_EQ(GroupNames(), (std::vector<std::string>{"Only"}));
  EXPECT_EQ(KeyGroupCurrent, 0);
}

TEST_F(DialogTest, GroupNamesAreEditedInPlace) {
  TKeyQD& track = AddTrack({100});
  MakeGroups({"A", "B"}, track);
  KeyGroupCurrent = 1;
  QString start;
  RunGroupDialog([&] {
    start = EditorTextOfCurrentCell(*FormGroup->DGG);
    TypeIntoCurrentCell(*FormGroup->DGG, "Red");
  });
  EXPECT_EQ(start, "B");
  EXPECT_EQ(GroupNames(), (std::vector<std::string>{"A", "Red"}));
}

// A name is kept as the unit file gives it back: trimmed, and refused with a
// message when the file would change it. The refusal waits for the end of the
// editing (here the dialog closed with OK): the editor shows what was typed
// until then, and the group keeps its old name.
TEST_F(DialogTest, AGroupNameTheFileCannotHoldIsRefusedAndTheOldNameKept) {
  struct Case {
    const char* text;
    bool pasted;          // at once, as from the clipboard; else typed key by key
    const char* stored;
    const char* message;  // the only one shown; "" for none
  } const cases[] = {
      {"day night", false, "day night", ""},
      {"  dusk ", false, "dusk", ""},
      {"day//night {2} ", true, "B", "The unit file cannot store \"day//night {2}\": it holds \"//\"."},
      {"a{", false, "B", "The unit file cannot store \"a{\": it holds '{'."},
      {"x}y", false, "B", "The unit file cannot store \"x}y\": it holds '}'."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    LineClearAll();
    KeyGroupReset();
    mMessages.clear();
    TKeyQD& track = AddTrack({100});
    MakeGroups({"A", "B"}, track);
    KeyGroupCurrent = 1;
    QString shown;
    RunGroupDialog([&] {
      if (c.pasted) {
        SelectAllInCurrentCell(*FormGroup->DGG)->insert(c.text);  // replaces the selection
      } else {
        TypeIntoCurrentCell(*FormGroup->DGG, c.text);
      }
      shown = OpenEditorOf(*FormGroup->DGG)->text();
    });
    ProcessEvents();
    EXPECT_EQ(GroupNames(), (std::vector<std::string>{"A", c.stored}));
    EXPECT_EQ(mMessages, *c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
    EXPECT_EQ(shown.toStdString(), c.text);
  }
}

// Typed fast, a name the file cannot hold shows no message while it is typed
// (every key goes on into the editor) and one when the editing ends, however
// it ends; the group then has the name it had before.
TEST_F(DialogTest, ANameRefusedWhileTypedFastIsRefusedOnceWhenTheEditingEnds) {
  const char* const typed = "sun{rise}//dawn";
  const std::string message = "The unit file cannot store \"sun{rise}//dawn\": it holds '{'.";
  const struct {
    const char* what;
    std::function<void(QLineEdit& editor)> end;
  } endings[] = {
      {"Enter", [](QLineEdit& editor) { QTest::keyClick(&editor, Qt::Key_Return); }},
      {"Escape", [](QLineEdit& editor) { QTest::keyClick(&editor, Qt::Key_Escape); }},
      {"Tab", [](QLineEdit& editor) { QTest::keyClick(&editor, Qt::Key_Tab); }},
      {"a click on another cell",
       [](QLineEdit&) {
         auto* view = static_cast<QTableView*>(FormGroup->DGG->Widget());
         const QRect cell = view->visualRect(view->model()->index(0, 0));
         QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
       }},
      {"a click on OK", [](QLineEdit&) { QTest::mouseClick(FormGroup->BitBtn1->Widget(), Qt::LeftButton); }},
      {"the dialog closed", [](QLineEdit&) { FormGroup->Close(); }},
  };
  for (const auto& e : endings) {
    SCOPED_TRACE(e.what);
    LineClearAll();
    KeyGroupReset();
    mMessages.clear();
    TKeyQD& track = AddTrack({100});
    MakeGroups({"A", "B", "C"}, track);
    KeyGroupCurrent = 1;
    QString shown;
    size_t messagesWhileTyping = 99;
    RunGroupDialog([&] {
      TypeIntoCurrentCell(*FormGroup->DGG, typed);
      QLineEdit* editor = OpenEditorOf(*FormGroup->DGG);
      ASSERT_NE(editor, nullptr);
      shown = editor->text();
      ProcessEvents();
      messagesWhileTyping = mMessages.size();
      e.end(*editor);
      ProcessEvents();
    });
    ProcessEvents();
    EXPECT_EQ(shown.toStdString(), typed);
    EXPECT_EQ(messagesWhileTyping, 0u);
    EXPECT_EQ(mMessages, std::vector<std::string>{message});
    EXPECT_EQ(GroupNames(), (std::vector<std::string>{"A", "B", "C"}));
  }
}

// Under a single-byte code set a character it cannot hold is refused the
// same way: nothing while it is typed, its message once at the end, the old name.
TEST_F(DialogTest, ACharacterTheCodePageCannotHoldIsRefusedOnceWhenTheEditingEnds) {
  LocaleScope latin("en_US.ISO-8859-15");
  if (!latin.available()) return;
  TKeyQD& track = AddTrack({100});
  MakeGroups({"A", "B"}, track);
  KeyGroupCurrent = 1;
  size_t messagesWhileTyping = 99;
  RunGroupDialog([&] {
    TypeIntoCurrentCell(*FormGroup->DGG, "ab");
    QLineEdit* editor = OpenEditorOf(*FormGroup->DGG);
    ASSERT_NE(editor, nullptr);
    QTest::sendKeyEvent(QTest::Click, editor, Qt::Key_unknown, QString::fromUtf8("\xD0\x96"), Qt::NoModifier);
    QTest::keyClick(editor, 'c');
    ASSERT_EQ(editor->text(), QString::fromUtf8("ab\xD0\x96" "c"));
    ProcessEvents();
    messagesWhileTyping = mMessages.size();
    QTest::keyClick(editor, Qt::Key_Return);
    ProcessEvents();
  });
  ProcessEvents();
  EXPECT_EQ(messagesWhileTyping, 0u);
  EXPECT_EQ(mMessages, std::vector<std::string>{"WideToAnsi. Text=ab?c Char=U+0416"});
  EXPECT_EQ(GroupNames(), (std::vector<std::string>{"A", "B"}));
}

TEST_F(DialogTest, SelectingAGroupRowMakesItCurrentAndDoubleClickCloses) {
  TKeyQD& track = AddTrack({100});
  MakeGroups({"A", "B", "C"}, track);
  KeyGroupCurrent = 0;
  const int result = RunGroupDialog([&] {
    auto* view = static_cast<QTableView*>(FormGroup->DGG->Widget());
    const QRect cell = view->visualRect(view->model()->index(2, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell.center());
  });
  EXPECT_EQ(result, mrOk);
  EXPECT_EQ(KeyGroupCurrent, 2);
}

TEST_F(DialogTest, GroupCellsShowTheirNameOrUnknown) {
  TKeyQD& track = AddTrack({100});
  MakeGroups({"A", "", "unknown", "Other"}, track);
  KeyGroupCurrent = 0;
  QImage shot;
  TRect cells[4];
  RunGroupDialog([&] {
    auto* view = static_cast<QTableView*>(FormGroup->DGG->Widget());
    shot = view->viewport()->grab().toImage();
    for (int row = 0; row < 4; ++row) cells[row] = FormGroup->DGG->CellRect(0, row);
  });
  auto cellImage = [&](int row) {
    const TRect& r = cells[row];
    return shot.copy(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
  };
  // The unnamed group reads "unknown", pixel for pixel as a group of that name.
  EXPECT_EQ(cellImage(1), cellImage(2));
  EXPECT_NE(cellImage(3), cellImage(2));
  for (int row = 1; row < 4; ++row) {
    SCOPED_TRACE(row);
    const QColor background = cellImage(row).pixelColor(cellImage(row).width() - 2, 1);
    // Left-aligned captions start just inside the cell (no bevel: one pixel in).
    const int left = LeftmostPixelNot(cellImage(row), background);
    EXPECT_GE(left, 1);
    EXPECT_LE(left, 4);
  }
}

}  // namespace

// A click on the row that is already chosen opens its editor; what the
// designer types at once, before the system's double-click time has passed,
// counts from the first key, in both dialogs.
TEST_F(DialogTest, KeysTypedAtOnceIntoTheChosenRowAllCount) {
  struct Case {
    bool groupDialog;
    const char* typed;
  } const cases[] = {{false, "123456"}, {false, "1500"}, {true, "abcdefghijklmnop"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    LineClearAll();
    KeyGroupReset();
    TKeyQD& track = AddTrack({100, 200});
    MakeGroups({"A", "B"}, track);
    KeyGroupCurrent = 1;
    track.CurrentKey = 1;
    TForm& dialog = c.groupDialog ? static_cast<TForm&>(*FormGroup) : *FormKey;
    TDrawGrid& grid = c.groupDialog ? *FormGroup->DGG : *FormKey->DGG;
    auto typeAtOnce = [&] {
      dialog.Widget()->activateWindow();
      QApplication::setActiveWindow(dialog.Widget());
      ProcessEvents(20);
      auto* view = static_cast<QTableView*>(grid.Widget());
      const QRect cell = view->visualRect(view->model()->index(1, 0));
      QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
      // Each key goes where the dialog's focus is, whether or not the window
      // manager has made the dialog active yet.
      for (char key : std::string(c.typed))
        if (QWidget* focus = dialog.Widget()->focusWidget()) QTest::keyClick(focus, key);
      ProcessEvents(QApplication::doubleClickInterval() + 200);
    };
    if (c.groupDialog) {
      RunGroupDialog(typeAtOnce);
      EXPECT_EQ(GroupNames(), (std::vector<std::string>{"A", c.typed}));
    } else {
      RunKeyDialog(track, typeAtOnce);
      EXPECT_EQ(DurationsOf(track), (std::vector<int32_t>{100, std::stoi(c.typed)}));
    }
  }
}
