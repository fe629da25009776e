/*
 * Tests for the extended controls that sit on Qt widgets. They cover how the 3D panel shows and
 * keeps the pixel frames presented to it and passes on mouse events, how an image shows its
 * bitmap's drawing, how the notebook switches named pages and moves the focus, how a panel paints
 * its colour, how a timer ticks, and how tab sheets and their page control may be freed in either
 * order. Each fixture test gets a shown-ready 300x200 client form, and controls created with that
 * form as owner are freed with it. Pixels read back from grabbed widgets are compared with the top
 * byte masked off.
 */
#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTest>

#include <vector>

#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/StdCtrls.h"
#include "tests/platform/vcl/VclTestSupport.h"

namespace {

// Each colour is compared as c & 0xFFFFFF, so only the red, green and blue bytes count.
constexpr QRgb kRed = qRgb(255, 0, 0);
constexpr QRgb kGreen = qRgb(0, 255, 0);
constexpr QRgb kBlue = qRgb(0, 0, 255);
constexpr QRgb kWhite = qRgb(255, 255, 255);

class ExtCtrlsTest : public VclTest {
protected:
  void SetUp() override {
    VclTest::SetUp();
    // The form has no owner, so the unique_ptr alone frees it, together with every control that
    // names it as owner.
    mForm = std::make_unique<TForm>(nullptr);
    mForm->SetClientWidth(300);
    mForm->SetClientHeight(200);
  }
  void TearDown() override {
    // The form and its owned controls are freed before the base class tears down.
    mForm.reset();
    VclTest::TearDown();
  }
  std::unique_ptr<TForm> mForm;
};

// Builds a mouse event with both the local and the global position and delivers it synchronously,
// so the control's handlers have run when this returns. The button is the one that changed, and
// held is the set still down after the event. The position is not clipped to the widget.
void sendMouse(QWidget* widget, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held,
               Qt::KeyboardModifiers modifiers, QPoint pos) {
  QMouseEvent event(type, QPointF(pos), widget->mapToGlobal(QPointF(pos)), button, held, modifiers);
  QApplication::sendEvent(widget, &event);
}

TEST_F(ExtCtrlsTest, Panel3DShowsThePresentedFrameScaledToItsSize) {
  auto* panel = new TPanel3D(mForm.get());
  // A 4x4 panel showing a 2x2 frame means each source pixel covers a 2x2 block of the grab.
  panel->SetBounds(0, 0, 4, 4);
  panel->SetParent(mForm.get());
  mForm->Show();
  int32_t w = 0;
  int32_t h = 0;
  // The client size is checked first, so the pixel checks below really test a doubling.
  panel->Handle()->GetClientSize(w, h);
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 4);

  // Two rows of two pixels, with a padded pitch and alpha 0 as a device leaves it.
  const uint32_t pixels[] = {0x00FF0000, 0x0000FF00, 0xDEADBEEF, 0x000000FF, 0x00FFFFFF, 0xDEADBEEF};
  // A stride of 3 * 4 = 12 bytes starts row 0 at pixels[0] and row 1 at pixels[3]. The third word
  // of each row lies past the width of 2 and never shows. Row 0 is red, green and row 1 is blue,
  // white.
  panel->Handle()->PresentPixels(pixels, 2, 2, 3 * sizeof(uint32_t));
  const QImage shot = panel->Widget()->grab().toImage();
  ASSERT_EQ(shot.size(), QSize(4, 4));
  // Two samples per source pixel. Red at (0,0) fills shot pixels (0..1, 0..1), so both (0,0) and
  // (1,1) are red. Green at (1,0) fills (2..3, 0..1).
  const struct {
    int x, y;
    QRgb color;
  } expected[] = {{0, 0, kRed}, {1, 1, kRed}, {3, 0, kGreen}, {2, 1, kGreen},
                  {0, 3, kBlue}, {1, 2, kBlue}, {3, 3, kWhite}, {2, 2, kWhite}};
  for (const auto& e : expected) {
    SCOPED_TRACE(testing::Message() << e.x << "," << e.y);
    EXPECT_EQ(shot.pixel(e.x, e.y) & 0xFFFFFF, e.color & 0xFFFFFF);
  }
  // Frame keeps the presented size, 2x2, not the 4x4 the panel shows.
  EXPECT_EQ(panel->Frame().size(), QSize(2, 2));
}

// The panel writes each frame over the last one's memory; a frame someone
// took keeps its pixels, and frames of another size are shown whole.
TEST_F(ExtCtrlsTest, Panel3DFramesTakenStayAsTheyWere) {
  auto* panel = new TPanel3D(mForm.get());
  panel->SetBounds(0, 0, 4, 4);
  panel->SetParent(mForm.get());
  mForm->Show();
  const uint32_t red[] = {0x00FF0000, 0x00FF0000, 0x00FF0000, 0x00FF0000};
  const uint32_t blue[] = {0x000000FF, 0x000000FF, 0x000000FF, 0x000000FF};
  const uint32_t green[] = {0x0000FF00, 0x0000FF00, 0x0000FF00};
  // The first frame is taken before blue is written. Its pixel (1,1) staying red below shows that
  // the later write did not reach the taken image.
  panel->Handle()->PresentPixels(red, 2, 2, 2 * sizeof(uint32_t));
  const QImage first = panel->Frame();
  panel->Handle()->PresentPixels(blue, 2, 2, 2 * sizeof(uint32_t));
  const QImage second = panel->Frame();
  // Green is 3x1, a size unlike the 2x2 before it, and the whole 3x1 frame comes back from Frame.
  panel->Handle()->PresentPixels(green, 3, 1, 3 * sizeof(uint32_t));
  const QImage third = panel->Frame();
  EXPECT_EQ(first.pixel(1, 1) & 0xFFFFFF, kRed & 0xFFFFFF);
  EXPECT_EQ(second.pixel(1, 1) & 0xFFFFFF, kBlue & 0xFFFFFF);
  ASSERT_EQ(third.size(), QSize(3, 1));
  EXPECT_EQ(third.pixel(2, 0) & 0xFFFFFF, kGreen & 0xFFFFFF);
  // Different cache keys show that the two taken images hold separate pixel data.
  EXPECT_NE(first.cacheKey(), second.cacheKey());
}

TEST_F(ExtCtrlsTest, Panel3DMouseEventsCarryButtonsModifiersAndPixels) {
  auto* panel = new TPanel3D(mForm.get());
  panel->SetBounds(0, 0, 200, 150);
  panel->SetParent(mForm.get());
  mForm->Show();
  // One record per handler call: D, M or U, then the button, the shift set and the position. The
  // defaulted == lets the whole sequence be compared at once.
  struct Event {
    char kind;
    TMouseButton button;
    TShiftState shift;
    int x, y;
    bool operator==(const Event&) const = default;
  };
  std::vector<Event> seen;
  panel->OnMouseDown = [&](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
    EXPECT_EQ(s, panel);
    seen.push_back({'D', b, sh, x, y});
  };
  // The move handler gets no button, so moves are recorded with mbLeft, and the expected list uses
  // the same.
  panel->OnMouseMove = [&](TObject*, TShiftState sh, int x, int y) { seen.push_back({'M', mbLeft, sh, x, y}); };
  panel->OnMouseUp = [&](TObject*, TMouseButton b, TShiftState sh, int x, int y) {
    seen.push_back({'U', b, sh, x, y});
  };
  QWidget* w = panel->Widget();
  // A press with the right button and Shift gives {ssShift, ssRight}. The held right button shows
  // in the shift set as well as in the button.
  sendMouse(w, QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, Qt::ShiftModifier, {10, 20});
  // (-5, 300) lies outside the 200x150 panel and arrives as it is. Left and right held give
  // {ssLeft, ssRight}.
  sendMouse(w, QEvent::MouseMove, Qt::NoButton, Qt::RightButton | Qt::LeftButton, Qt::NoModifier, {-5, 300});
  // The released button is right, while only left stays held, so the shift set is {ssCtrl,
  // ssLeft}.
  sendMouse(w, QEvent::MouseButtonRelease, Qt::RightButton, Qt::LeftButton, Qt::ControlModifier, {12, 22});
  // With nothing held and no modifier, the shift set is empty.
  sendMouse(w, QEvent::MouseMove, Qt::NoButton, Qt::NoButton, Qt::NoModifier, {1, 2});
  const std::vector<Event> expected = {
      {'D', mbRight, {ssShift, ssRight}, 10, 20},
      {'M', mbLeft, {ssLeft, ssRight}, -5, 300},
      {'U', mbRight, {ssCtrl, ssLeft}, 12, 22},
      {'M', mbLeft, {}, 1, 2},
  };
  EXPECT_EQ(seen, expected);
}

TEST_F(ExtCtrlsTest, ImageShowsWhatItsBitmapCanvasDrew) {
  auto* image = new TImage(mForm.get());
  image->SetBounds(0, 0, 40, 16);
  image->SetParent(mForm.get());
  // The bitmap is sized to the control's 40x16, so the grab maps 1:1 onto it.
  TBitmap* bitmap = image->Picture()->Bitmap();
  bitmap->SetWidth(image->Width());
  bitmap->SetHeight(image->Height());
  EXPECT_EQ(bitmap->Width(), 40);
  EXPECT_EQ(bitmap->Height(), 16);
  TCanvas* canvas = bitmap->Canvas();
  canvas->Brush.Color = clRed;
  canvas->Pen.Color = clRed;
  // With pen and brush both red, the rectangle covers the left columns. (5,5) falls inside it and
  // (20,5) outside, where the bitmap is still white.
  canvas->Rectangle(0, 0, 10, 16);
  // The form is shown only after the drawing, and the grab still shows it.
  mForm->Show();
  const QImage shot = image->Widget()->grab().toImage();
  EXPECT_EQ(shot.pixel(5, 5) & 0xFFFFFF, kRed & 0xFFFFFF);
  EXPECT_EQ(shot.pixel(20, 5) & 0xFFFFFF, kWhite & 0xFFFFFF);

  // A new size keeps the drawing and the canvas's brush.
  bitmap->SetWidth(60);
  EXPECT_EQ(bitmap->Image().pixel(5, 5) & 0xFFFFFF, kRed & 0xFFFFFF);
  EXPECT_EQ(bitmap->Image().pixel(50, 5) & 0xFFFFFF, kWhite & 0xFFFFFF);
  EXPECT_EQ(bitmap->Canvas()->Brush.Color, clRed);
}

TEST_F(ExtCtrlsTest, NotebookSwitchesPagesByName) {
  auto* notebook = new TNotebook(mForm.get());
  notebook->SetParent(mForm.get());
  // The first page added is the active one until another is chosen.
  for (const char* name : {"Main", "Point", "Triangle"}) notebook->AddPage(name);
  auto* onPoint = new TPanel(mForm.get());
  // The panel sits on the page at index 1, Point, to test the parent chain below.
  onPoint->SetParent(notebook->Pages(1));
  EXPECT_EQ(notebook->ActivePage(), "Main");
  int changes = 0;
  // Attached after the pages exist, so only the two switches below are counted.
  notebook->OnPageChanged = [&](TObject*) { ++changes; };
  notebook->SetActivePage("Triangle");
  EXPECT_EQ(notebook->PageIndex(), 2);
  // An unknown name is ignored: the page stays Triangle and no change is counted.
  notebook->SetActivePage("Nothing");
  EXPECT_EQ(notebook->ActivePage(), "Triangle");
  notebook->SetPageIndex(1);
  EXPECT_EQ(notebook->ActivePage(), "Point");
  // Two changes: to Triangle by name and to Point by index.
  EXPECT_EQ(changes, 2);
  // The form is found from a control on a page, through the page and the notebook.
  EXPECT_EQ(GetParentForm(onPoint), mForm.get());
}

// The focus in a page that goes stays with the notebook: no control of the
// new page takes it (it would take the keys meant for the form), and a
// control outside the notebook keeps it.
TEST_F(ExtCtrlsTest, APageChangeGivesTheFocusOfItsControlsToTheNotebook) {
  auto* notebook = new TNotebook(mForm.get());
  notebook->SetParent(mForm.get());
  notebook->SetBounds(0, 0, 150, 200);
  std::vector<TEdit*> edits;
  // Zone is added first, so it is the page shown, and each page holds one edit.
  for (const char* name : {"Zone", "Main"}) {
    auto* edit = new TEdit(mForm.get());
    edit->SetParent(notebook->AddPage(name));
    edits.push_back(edit);
  }
  auto* outside = new TEdit(mForm.get());
  outside->SetParent(mForm.get());
  outside->SetBounds(160, 0, 100, 20);
  mForm->Show();
  mForm->Widget()->activateWindow();
  // The window must be active before SetFocus can move the keyboard focus.
  ASSERT_TRUE(QTest::qWaitForWindowActive(mForm->Widget()));
  edits[0]->SetFocus();
  ASSERT_EQ(mForm->ActiveControl(), edits[0]);
  // The focus was inside the page that goes, so it ends on the notebook itself.
  notebook->SetActivePage("Main");
  EXPECT_EQ(mForm->ActiveControl(), notebook);
  EXPECT_FALSE(edits[1]->Focused());
  // Back, with the focus outside: it stays there.
  outside->SetFocus();
  notebook->SetActivePage("Zone");
  EXPECT_EQ(mForm->ActiveControl(), outside);
  // Choosing the page shown again moves nothing.
  edits[0]->SetFocus();
  notebook->SetActivePage("Zone");
  EXPECT_EQ(mForm->ActiveControl(), edits[0]);
}

// A control that is going away fires nothing: freeing the form frees the pages
// first, which would change the notebook's page.
TEST_F(ExtCtrlsTest, ANotebookGoingAwayFiresNoPageChange) {
  // Each pass builds its own form. The true pass deletes the notebook on its own before the form
  // goes, and the false pass lets the form free it.
  for (const bool notebookFirst : {false, true}) {
    SCOPED_TRACE(notebookFirst ? "the notebook freed alone, then the form" : "the form freed");
    auto form = std::make_unique<TForm>(nullptr);
    auto* notebook = new TNotebook(form.get());
    notebook->SetParent(form.get());
    for (const char* name : {"Main", "Point", "Triangle"}) notebook->AddPage(name);
    notebook->SetActivePage("Point");
    int changes = 0;
    // Attached only after Point is chosen, so any count comes from the teardown.
    notebook->OnPageChanged = [&](TObject*) { ++changes; };
    if (notebookFirst) delete notebook;
    form.reset();
    EXPECT_EQ(changes, 0);
  }
}

TEST_F(ExtCtrlsTest, PanelPaintsItsColour) {
  auto* panel = new TPanel(mForm.get());
  panel->SetBounds(0, 0, 20, 20);
  // With no bevel, the corner pixels (0,0) and (19,19) show the colour itself.
  panel->SetBevelOuter(bvNone);
  panel->SetColor(clBlue);
  panel->SetParent(mForm.get());
  mForm->Show();
  const QImage shot = panel->Widget()->grab().toImage();
  EXPECT_EQ(shot.pixel(0, 0) & 0xFFFFFF, kBlue & 0xFFFFFF);
  EXPECT_EQ(shot.pixel(19, 19) & 0xFFFFFF, kBlue & 0xFFFFFF);
}

TEST_F(ExtCtrlsTest, TimerCallsOnTimerWhileEnabled) {
  TTimer timer(nullptr);
  // A new timer is enabled with a 1000 ms interval.
  EXPECT_TRUE(timer.Enabled());
  EXPECT_EQ(timer.Interval(), 1000);
  int ticks = 0;
  timer.OnTimer = [&](TObject* sender) {
    EXPECT_EQ(sender, &timer);
    // The timer disables itself on the second tick, so the count stops at 2 and Enabled reads
    // false afterwards.
    if (++ticks == 2) timer.SetEnabled(false);
  };
  timer.SetInterval(5);
  // A 5 ms interval should give two ticks well inside the 5000 ms wait.
  EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= 2; }, 5000));
  EXPECT_FALSE(timer.Enabled());
}

}  // namespace

// A tab sheet freed before its page control leaves the control's list, so the
// control never touches it again (and a control freed first forgets its sheets).
TEST(ComCtrls, SheetsAndTheirPageControlMayGoInEitherOrder) {
  TForm form(nullptr);
  auto* pages = new TPageControl(&form);
  pages->SetParent(&form);
  // The form owns the sheets, and SetPageControl only places them in the control.
  auto* first = new TTabSheet(&form);
  first->SetPageControl(pages);
  auto* second = new TTabSheet(&form);
  second->SetPageControl(pages);
  ASSERT_EQ(pages->PageCount(), 2);
  // Deleting the first sheet takes it out of the list. The count drops to 1, the second sheet
  // moves to index 0 and becomes the active page.
  delete first;
  ASSERT_EQ(pages->PageCount(), 1);
  EXPECT_EQ(pages->Pages(0), second);
  EXPECT_EQ(pages->ActivePage(), second);
  // After the control goes, the second sheet's link is cleared. The form, which still owns the
  // sheet, frees it at scope end.
  delete pages;
  EXPECT_EQ(second->PageControl(), nullptr);
}
