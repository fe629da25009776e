/*
 * Drives the standard controls through their Qt widgets with QTest input and checks which events
 * fire. Each test makes controls through the fixture's make, which passes the fixture's 300 by 200
 * form to each control's constructor and sets it as the parent; the form lives for one test. The
 * checks tell changes made by code from the user's: OnChange fires for both in edits and scroll
 * bars, OnSelect fires only for the user's choice, and setting a value a second time fires
 * nothing. Key handlers get virtual key codes and can swallow a key by setting it to 0.
 */
#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollBar>
#include <QSlider>
#include <QTest>

#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/StdCtrls.h"
#include "tests/platform/vcl/VclTestSupport.h"

namespace {

class StdCtrlsTest : public VclTest {
protected:
  // The form is made after the base SetUp and dropped before the base TearDown, so the controls go
  // away while the base fixture is still set up.
  void SetUp() override {
    VclTest::SetUp();
    mForm = std::make_unique<TForm>(nullptr);
    mForm->SetClientWidth(300);
    mForm->SetClientHeight(200);
  }
  void TearDown() override {
    mForm.reset();
    VclTest::TearDown();
  }
  template <class T>
  T* make() {
    // The test never deletes what it gets back here; the controls go only when the form is reset.
    auto* control = new T(mForm.get());
    control->SetParent(mForm.get());
    return control;
  }
  std::unique_ptr<TForm> mForm;
};

TEST_F(StdCtrlsTest, EditOnChangeFiresForCodeAndTyping) {
  auto* edit = make<TEdit>();
  std::vector<std::string> seen;
  edit->OnChange = [&](TObject* sender) {
    EXPECT_EQ(sender, edit);
    seen.push_back(edit->Text());
  };
  // The first SetText is a change and fires OnChange; the identical second one doesn't, so seen
  // gets one entry from code and one from typing.
  edit->SetText("1,2,3");
  edit->SetText("1,2,3");  // no change, no event
  static_cast<QLineEdit*>(edit->Widget())->end(false);  // set text shows its start; type at its end
  QTest::keyClicks(edit->Widget(), "4");
  EXPECT_EQ(seen, (std::vector<std::string>{"1,2,3", "1,2,34"}));
  EXPECT_EQ(edit->ClassName(), "TEdit");
}

TEST_F(StdCtrlsTest, TextSetByTheProgramShowsItsStart) {
  // Values longer than their box: the start shows, as in a Windows edit.
  auto* edit = make<TEdit>();
  edit->SetBounds(0, 0, 60, 21);
  auto* combo = make<TComboBox>();
  combo->SetStyle(csDropDown);
  combo->SetBounds(0, 30, 60, 21);
  mForm->Show();
  // Both values are longer than the 60-pixel boxes, so a cursor at the end would hide their start.
  for (const char* text : {"102.81,-55.20,7.00", "0E0F09E6-C3CC-54C9-B15B-FDB2044C6A2E"}) {
    SCOPED_TRACE(text);
    edit->SetText(text);
    combo->SetText(text);
    auto* line = static_cast<QLineEdit*>(edit->Widget());
    EXPECT_EQ(line->cursorPosition(), 0);
    EXPECT_EQ(line->text().toStdString(), text);
    QLineEdit* comboLine = static_cast<QComboBox*>(combo->Widget())->lineEdit();
    ASSERT_NE(comboLine, nullptr);
    EXPECT_EQ(comboLine->cursorPosition(), 0);
  }
  // What the user types still goes where the cursor is.
  auto* line = static_cast<QLineEdit*>(edit->Widget());
  line->setFocus();
  line->end(false);
  QTest::keyClicks(line, "9");
  EXPECT_EQ(edit->Text(), "0E0F09E6-C3CC-54C9-B15B-FDB2044C6A2E9");
}

TEST_F(StdCtrlsTest, EditKeyDownGetsVirtualKeysAndMaySwallowThem) {
  auto* edit = make<TEdit>();
  std::vector<std::pair<WORD, bool>> seen;
  edit->OnKeyDown = [&](TObject*, WORD& key, TShiftState shift) {
    seen.emplace_back(key, shift.Contains(ssShift));
    // Setting key to 0 swallows it, so the x never reaches the line edit.
    if (key == 'X') key = 0;
  };
  // Shift with A arrives as two key downs, VK_SHIFT and then 'A', both with ssShift held, while
  // the edit's text gets a lower-case a.
  QTest::keyClick(edit->Widget(), Qt::Key_A, Qt::ShiftModifier);
  QTest::keyClick(edit->Widget(), Qt::Key_X);
  QTest::keyClick(edit->Widget(), Qt::Key_Return);
  const std::vector<std::pair<WORD, bool>> expected = {
      {VK_SHIFT, true}, {'A', true}, {'X', false}, {VK_RETURN, false}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(edit->Text(), "a");  // the swallowed x never arrived
}

TEST_F(StdCtrlsTest, CheckBoxOnClickFiresWhenCodeChangesChecked) {
  auto* box = make<TCheckBox>();
  box->SetCaption("Play");
  int clicks = 0;
  box->OnClick = [&](TObject*) { ++clicks; };
  // Setting Checked from code fires OnClick only when the state changes, once for these two calls;
  // a click near the box's left edge toggles it back and fires again.
  box->SetChecked(true);
  box->SetChecked(true);
  EXPECT_EQ(clicks, 1);
  QTest::mouseClick(box->Widget(), Qt::LeftButton, {}, QPoint(5, box->Height() / 2));
  EXPECT_EQ(clicks, 2);
  EXPECT_FALSE(box->Checked());
  EXPECT_EQ(box->Caption(), "Play");
}

TEST_F(StdCtrlsTest, ComboBoxOnSelectOnlyOnTheUsersChoice) {
  auto* combo = make<TComboBox>();
  combo->SetStyle(csDropDownList);
  TObject first;
  TObject second;
  EXPECT_EQ(combo->Items.AddObject("a", &first), 0);
  EXPECT_EQ(combo->Items.AddObject("b", &second), 1);
  combo->Items.Add("c");
  int selects = 0;
  int changes = 0;
  combo->OnSelect = [&](TObject*) { ++selects; };
  combo->OnChange = [&](TObject*) { ++changes; };

  // Selecting by index or by text from code moves the selection, and text "c" picks entry 2, but
  // fires neither OnSelect nor OnChange.
  combo->SetItemIndex(1);
  combo->SetText("c");
  EXPECT_EQ(combo->ItemIndex(), 2);
  EXPECT_EQ(selects, 0);
  EXPECT_EQ(changes, 0);

  // The user picks the first entry from the list.
  auto* qcombo = static_cast<QComboBox*>(combo->Widget());
  // Two Up keys from entry 2 reach entry 0, and each is a user choice, so OnSelect counts two.
  QTest::keyClick(qcombo, Qt::Key_Up);
  QTest::keyClick(qcombo, Qt::Key_Up);
  EXPECT_EQ(combo->ItemIndex(), 0);
  EXPECT_EQ(selects, 2);
  EXPECT_EQ(combo->Items.Objects(combo->ItemIndex()), &first);
  EXPECT_EQ(combo->Items.Objects(1), &second);
  // An entry added without an object, and an index past the end, both give nullptr.
  EXPECT_EQ(combo->Items.Objects(2), nullptr);
  EXPECT_EQ(combo->Items.Objects(3), nullptr);

  // Clearing the list resets ItemIndex to -1 without firing OnSelect.
  combo->Items.Clear();
  EXPECT_EQ(combo->ItemIndex(), -1);
  EXPECT_EQ(selects, 2);
}

TEST_F(StdCtrlsTest, EditableComboBoxKeepsTypedTextAndReportsEnter) {
  auto* combo = make<TComboBox>();
  for (const char* entry : {"0,0", "1,0", "0,1", "1,1"}) combo->Items.Add(entry);
  combo->SetDropDownCount(20);
  // Text not in the list stays as the combo's text in its default, editable style.
  combo->SetText("0.5000,0.2500");
  EXPECT_EQ(combo->Text(), "0.5000,0.2500");
  EXPECT_EQ(combo->ClassName(), "TComboBox");
  std::vector<WORD> keys;
  combo->OnKeyDown = [&](TObject*, WORD& key, TShiftState) { keys.push_back(key); };
  QTest::keyClick(combo->Widget(), Qt::Key_End);
  QTest::keyClicks(combo->Widget(), "1");
  QTest::keyClick(combo->Widget(), Qt::Key_Return);
  EXPECT_EQ(combo->Text(), "0.5000,0.25001");
  EXPECT_EQ(combo->Items.Count(), 4);  // Enter inserts nothing
  // OnKeyDown sees End, the digit and Return as virtual keys, in the order they were pressed.
  EXPECT_EQ(keys, (std::vector<WORD>{VK_END, '1', VK_RETURN}));
}

TEST_F(StdCtrlsTest, ScrollBarOnChangeFiresForCodeAndUser) {
  auto* bar = make<TScrollBar>();
  bar->SetBounds(0, 0, 150, 16);
  bar->SetMax(255);
  std::vector<int> seen;
  bar->OnChange = [&](TObject*) { seen.push_back(bar->Position()); };
  // The repeated 128 is not reported; 300 lies above Max and lands at 255; the user's single step
  // down then gives 254.
  bar->SetPosition(128);
  bar->SetPosition(128);
  bar->SetPosition(300);
  static_cast<QScrollBar*>(bar->Widget())->triggerAction(QAbstractSlider::SliderSingleStepSub);
  EXPECT_EQ(seen, (std::vector<int>{128, 255, 254}));
}

TEST_F(StdCtrlsTest, TrackBarOnChangeOnPositionAndLoweredMax) {
  auto* bar = make<TTrackBar>();
  bar->SetBounds(0, 0, 585, 27);
  bar->SetMax(10000);
  bar->SetPageSize(1000);
  bar->SetFrequency(100);
  std::vector<int> seen;
  bar->OnChange = [&](TObject*) { seen.push_back(bar->Position()); };
  bar->SetPosition(1000);
  bar->SetMax(1499);  // above the position: nothing moves
  bar->SetPosition(1480);
  bar->SetMax(999);  // pulls the position down
  // Lowering Max to 0 pulls the position down once more, so seen ends 1000, 1480, 999, 0.
  bar->SetMax(0);
  EXPECT_EQ(seen, (std::vector<int>{1000, 1480, 999, 0}));
  bar->SetMax(1499);
  bar->SetEnabled(false);
  EXPECT_FALSE(bar->Widget()->isEnabled());
  bar->SetEnabled(true);
  // With Max back at 1499 and the position at 0, PageUp moves up by the page size of 1000 and
  // fires OnChange.
  QTest::keyClick(bar->Widget(), Qt::Key_PageUp);
  EXPECT_EQ(bar->Position(), 1000);
  EXPECT_EQ(seen.back(), 1000);
  EXPECT_EQ(bar->PageSize(), 1000);
  EXPECT_EQ(bar->Frequency(), 100);
}

TEST_F(StdCtrlsTest, ButtonClickRunsOnClickAndSetsTheFormsModalResult) {
  auto* button = make<TButton>();
  button->SetCaption("Delete");
  button->SetModalResult(mrCancel);
  int clicks = 0;
  button->OnClick = [&](TObject* sender) {
    EXPECT_EQ(sender, button);
    ++clicks;
  };
  // The click runs OnClick and sets the form's ModalResult to the button's mrCancel; once the
  // button is disabled, Click() from code does nothing.
  QTest::mouseClick(button->Widget(), Qt::LeftButton);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(mForm->ModalResult(), mrCancel);
  button->SetEnabled(false);
  button->Click();
  EXPECT_EQ(clicks, 1);

  auto* speed = make<TSpeedButton>();
  speed->SetCaption("K");
  int speedClicks = 0;
  speed->OnClick = [&](TObject*) { ++speedClicks; };
  // A speed button runs OnClick on Click() but cannot take focus.
  speed->Click();
  EXPECT_EQ(speedClicks, 1);
  EXPECT_FALSE(speed->CanFocus());
}

TEST_F(StdCtrlsTest, LabelSizesItselfToItsCaption) {
  auto* label = make<TLabel>();
  label->SetCaption("Tex UV :");
  // The label sizes itself to its caption, so the longer caption must widen it.
  const int shortWidth = label->Width();
  label->SetCaption("QDUnit for game Sarvens");
  EXPECT_GT(label->Width(), shortWidth);
  EXPECT_EQ(label->Caption(), "QDUnit for game Sarvens");
}

}  // namespace
