/*
 * Checks the menu and dialog layer against the Qt widgets it builds. A TMainMenu tree of TMenuItem
 * objects becomes QMenuBar actions with check marks and separators, and triggering an action runs
 * the item's OnClick. A hook installed by SetMessageHookJX receives Application.MessageBox calls
 * and supplies their answer, while earlier ShowMessage text is expected in the fixture's
 * mMessages. Message boxes from NewMessageBoxJX are measured against TitleWidthJX, a file dialog
 * hook answers Execute with an optional path, and two helpers turn pipe-separated filter strings
 * and default extensions into Qt form.
 */
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>

#include "platform/vcl/Menus.h"
#include "tests/platform/vcl/VclTestSupport.h"

namespace {

using MenusDialogsTest = VclTest;

TEST_F(MenusDialogsTest, MenuItemsShowCheckMarksAndRunOnClick) {
  TForm form(nullptr);
  auto* menu = new TMainMenu(&form);
  auto* view = new TMenuItem(&form);
  view->SetCaption("View");
  menu->Add(view);
  auto* showPoint = new TMenuItem(&form);
  showPoint->SetCaption("Show point       (P)");
  showPoint->SetChecked(true);
  view->Add(showPoint);
  auto* separator = new TMenuItem(&form);
  // A caption of a single dash becomes a separator action rather than a clickable entry, as the
  // checks on the second action show.
  separator->SetCaption("-");
  view->Add(separator);
  auto* showGrid = new TMenuItem(&form);
  showGrid->SetCaption("Show grid         (G)");
  view->Add(showGrid);

  int clicks = 0;
  // The handler toggles the mark itself, and the checks after the trigger require the QAction's
  // mark to end where this handler leaves it, true to false.
  showPoint->OnClick = [&](TObject* sender) {
    EXPECT_EQ(sender, showPoint);
    ++clicks;
    showPoint->SetChecked(!showPoint->Checked());
  };
  showGrid->OnClick = [&](TObject*) { ++clicks; };

  // Each top-level item becomes one QMenuBar action, and its children hang off that action's
  // menu().
  ASSERT_EQ(menu->MenuBar()->actions().size(), 1);
  QMenu* viewMenu = menu->MenuBar()->actions()[0]->menu();
  ASSERT_NE(viewMenu, nullptr);
  ASSERT_EQ(viewMenu->actions().size(), 3);
  EXPECT_TRUE(viewMenu->actions()[0]->isChecked());
  EXPECT_TRUE(viewMenu->actions()[1]->isSeparator());
  EXPECT_FALSE(viewMenu->actions()[2]->isChecked());

  viewMenu->actions()[0]->trigger();  // the user's choice
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(showPoint->Checked());
  EXPECT_FALSE(viewMenu->actions()[0]->isChecked());
  viewMenu->actions()[2]->trigger();  // no handler sets a mark, so none shows
  EXPECT_FALSE(viewMenu->actions()[2]->isChecked());
  EXPECT_EQ(clicks, 2);
  // Click() from code runs the same OnClick, so the mark flips back to checked and the QAction
  // follows it.
  showPoint->Click();
  EXPECT_TRUE(viewMenu->actions()[0]->isChecked());
}

TEST_F(MenusDialogsTest, MessageHookGetsShowMessageAndMessageBox) {
  // This call comes before any hook is installed, yet its text is still expected in mMessages at
  // the end.
  ShowMessage("Error load file");
  std::vector<std::tuple<std::string, std::string, UINT>> boxes;
  // The hook stands in for the real box: it records text, caption and flags and returns IDYES,
  // which MessageBox must hand back unchanged.
  SetMessageHookJX([&](const AnsiString& text, const AnsiString& caption, UINT flags) {
    boxes.emplace_back(text, caption, flags);
    return IDYES;
  });
  EXPECT_EQ(Application.MessageBox("Save?", "QDWorld", MB_YESNO | MB_ICONQUESTION), IDYES);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], std::make_tuple(std::string("Save?"), std::string("QDWorld"), MB_YESNO | MB_ICONQUESTION));
  EXPECT_EQ(mMessages, (std::vector<std::string>{"Error load file"}));
}

TEST_F(MenusDialogsTest, MessageBoxesAreAtLeastAsWideAsTheirTitle) {
  struct Case {
    const char* text;
    const char* caption;
    UINT flags;
  } const cases[] = {{"Error load file", "Sarvens_QDUnit", MB_OK},
                     {"x", "A caption far longer than the one-letter text of the box", MB_OK},
                     {"Save?", "Sarvens_QDWorld", MB_YESNOCANCEL | MB_ICONQUESTION}};
  // For each case the title width must exceed the font's plain advance of the caption, and the
  // shown box must be at least that wide, so a long caption fits even over one-letter text.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    const int title = TitleWidthJX(c.caption);
    EXPECT_GT(title, QFontMetrics(QApplication::font()).horizontalAdvance(c.caption));
    const std::unique_ptr<QMessageBox> box = NewMessageBoxJX(c.text, c.caption, c.flags);
    EXPECT_EQ(box->windowTitle().toStdString(), c.caption);
    EXPECT_EQ(box->text().toStdString(), c.text);
    box->show();
    // Processing events lets the shown box lay itself out, so width() reflects its real size.
    QCoreApplication::processEvents();
    EXPECT_GE(box->width(), title);
    box->hide();
  }
  EXPECT_LT(TitleWidthJX("Sa"), TitleWidthJX("Sarvens_QDUnit"));
}

TEST_F(MenusDialogsTest, FileDialogHookAnswersExecute) {
  TSaveDialog save(nullptr);
  save.Filter = "*.txt|*.txt";
  save.DefaultExt = "*.txt";
  save.FileName = "old.txt";
  std::vector<TFileDialogKindJX> kinds;
  std::optional<QString> answer = "/tmp/unit.txt";
  // The hook gets the dialog kind and the dialog; a path in the optional means accepted, an empty
  // optional means cancelled.
  SetFileDialogHookJX([&](TFileDialogKindJX kind, const TOpenDialog& dialog) {
    kinds.push_back(kind);
    // Only the save dialog was given a filter; the open dialog's stays empty.
    EXPECT_EQ(dialog.Filter, kind == TFileDialogKindJX::Save ? "*.txt|*.txt" : "");
    return answer;
  });
  EXPECT_TRUE(save.Execute());
  EXPECT_EQ(save.FileName, "/tmp/unit.txt");
  // With the answer emptied, the open dialog's Execute acts as a cancel: it returns false and
  // keeps its FileName.
  answer.reset();
  TOpenDialog open(nullptr);
  open.FileName = "kept.txt";
  EXPECT_FALSE(open.Execute());
  EXPECT_EQ(open.FileName, "kept.txt");
  EXPECT_EQ(kinds, (std::vector<TFileDialogKindJX>{TFileDialogKindJX::Save, TFileDialogKindJX::Open}));
}

TEST_F(MenusDialogsTest, FiltersAndDefaultExtensionsInQtForm) {
  // Filter strings alternate description and pattern between pipes; each pair becomes "description
  // (patterns)", with semicolons in the pattern turned into spaces as the second case shows.
  EXPECT_EQ(NameFiltersJX("*.txt|*.txt"), QStringList{"*.txt (*.txt)"});
  EXPECT_EQ(NameFiltersJX("*.bmp;*.jpg;*.png;*.psd;*.gi|*.bmp;*.jpg;*.png;*.psd;*.gi"),
            QStringList{"*.bmp;*.jpg;*.png;*.psd;*.gi (*.bmp *.jpg *.png *.psd *.gi)"});
  EXPECT_EQ(NameFiltersJX("Units|*.txt|Worlds|*.raw"), (QStringList{"Units (*.txt)", "Worlds (*.raw)"}));
  EXPECT_TRUE(NameFiltersJX("").isEmpty());
  // A leading "*." or "." is dropped, and a bare extension passes through unchanged.
  EXPECT_EQ(DefaultSuffixJX("*.txt"), "txt");
  EXPECT_EQ(DefaultSuffixJX(".raw"), "raw");
  EXPECT_EQ(DefaultSuffixJX("map"), "map");
}

}  // namespace
