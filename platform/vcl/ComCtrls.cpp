/*
 * Maps page controls and tab sheets onto a QTabWidget and the track bar onto a QSlider subclass. A
 * sheet and its page control keep links both ways: the sheet's mPageControl and the control's
 * mSheets list, with tab captions pushed to the tab widget. The track bar recomputes its drawn
 * tick interval whenever range, frequency, orientation or size changes, so marks stay at least
 * kPixelsPerTick apart. Tick style and mark side become a QSlider tick position, and value changes
 * reach OnChange through SafeCall.
 */
#include "platform/vcl/ComCtrls.h"

#include <QPainter>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTabWidget>
#include <algorithm>
#include <cstdint>

#include "platform/vcl/QtGlue.h"

namespace {

using vcl_glue::SafeCall;

constexpr int kTrackBarMax = 10;
constexpr int kTrackBarPageSize = 2;
constexpr int64_t kPixelsPerTick = 2;  // the closest the drawn marks stand

}  // namespace

// The track bar's slider: keeps its marks' spacing as it changes size, and
// draws the marks itself, counting in 64 bits: the style's own loop never
// ends over a range whose end is the largest integer.
class TrackBarSlider : public QSlider {
public:
  explicit TrackBarSlider(TTrackBar& bar) : QSlider(Qt::Horizontal), mBar(bar) {}

protected:
  void resizeEvent(QResizeEvent* event) override {
    QSlider::resizeEvent(event);
    // The base handler runs first, so updateTickInterval reads the new width or height.
    mBar.updateTickInterval();
  }

  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QStyleOptionSlider option;
    initStyleOption(&option);
    // Only the groove and handle are left to the style; the tick marks are drawn by paintTicks.
    option.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
    style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);
    if (tickPosition() != NoTicks) paintTicks(painter, option);
  }

private:
  void paintTicks(QPainter& painter, const QStyleOptionSlider& option) {
    const bool horizontal = orientation() == Qt::Horizontal;
    const int handle = style()->pixelMetric(QStyle::PM_SliderLength, &option, this);
    const int offset = style()->pixelMetric(QStyle::PM_SliderTickmarkOffset, &option, this);
    // span is the travel of the handle's centre; adding handle / 2 below turns a position in
    // 0..span into a pixel under that centre.
    const int span = (horizontal ? width() : height()) - handle;
    // An interval of at least 1 keeps the loop advancing.
    const int64_t interval = std::max(1, tickInterval());
    painter.setPen(palette().color(QPalette::WindowText));
    // Example: with a maximum of INT32_MAX and an interval of 10, v passes INT32_MAX and the loop
    // stops, where an int counter would wrap and loop on.
    for (int64_t v = minimum(); v <= maximum(); v += interval) {
      const int at = QStyle::sliderPositionFromValue(minimum(), maximum(), static_cast<int>(v), span,
                                                     invertedAppearance()) + handle / 2;
      // The first and last marks start one pixel nearer the edge than the others, so the ends
      // stand out.
      const int extra = v == minimum() || v + interval > maximum() ? 1 : 2;
      if (horizontal) {
        if (tickPosition() & TicksAbove) painter.drawLine(at, extra, at, offset);
        if (tickPosition() & TicksBelow) painter.drawLine(at, height() - 1 - extra, at, height() - 1 - offset);
      } else {
        if (tickPosition() & TicksLeft) painter.drawLine(extra, at, offset, at);
        if (tickPosition() & TicksRight) painter.drawLine(width() - 1 - extra, at, width() - 1 - offset, at);
      }
    }
  }

private:
  TTrackBar& mBar;
};

// ---- TTabSheet, TPageControl ------------------------------------------------

TTabSheet::TTabSheet(TComponent* owner) : TWinControl(owner) {
  SetWidget(new QWidget());
  WatchClientWidget();
}

TTabSheet::~TTabSheet() {
  // Taking the sheet off its control keeps the control's mSheets free of a destroyed sheet.
  if (mPageControl) mPageControl->removeSheet(this);
}

void TTabSheet::SetCaption(const AnsiString& caption) {
  mCaption = caption;
  if (mPageControl) {
    // The tab is found by its widget, so the caption lands on the right tab wherever it stands.
    const int index = mPageControl->tabs()->indexOf(Widget());
    mPageControl->tabs()->setTabText(index, vcl_glue::ToQString(caption));
  }
}

void TTabSheet::SetPageControl(TPageControl* control) {
  // Returning early avoids adding a second tab for a sheet already on this control.
  if (mPageControl == control) return;
  if (mPageControl) mPageControl->removeSheet(this);
  mPageControl = control;
  if (control) control->addSheet(this);
}

TPageControl::TPageControl(TComponent* owner) : TWinControl(owner) { SetWidget(new QTabWidget()); }

TPageControl::~TPageControl() {
  DestroyComponents();
  // Sheets still listed lose their link, so their destructors do not call removeSheet on a control
  // being destroyed.
  for (TTabSheet* sheet : mSheets) sheet->mPageControl = nullptr;
}

QTabWidget* TPageControl::tabs() const { return static_cast<QTabWidget*>(Widget()); }

void TPageControl::addSheet(TTabSheet* sheet) {
  sheet->SetParent(this);
  tabs()->addTab(sheet->Widget(), vcl_glue::ToQString(sheet->Caption()));
  mSheets.push_back(sheet);
}

void TPageControl::removeSheet(TTabSheet* sheet) {
  tabs()->removeTab(tabs()->indexOf(sheet->Widget()));
  // std::erase removes every entry equal to the sheet.
  std::erase(mSheets, sheet);
}

TTabSheet* TPageControl::ActivePage() const {
  const int index = ActivePageIndex();
  return index < 0 ? nullptr : mSheets[static_cast<size_t>(index)];
}

void TPageControl::SetActivePage(TTabSheet* sheet) {
  // Null and sheets of another page control are ignored.
  if (sheet && sheet->mPageControl == this) tabs()->setCurrentWidget(sheet->Widget());
}

int TPageControl::ActivePageIndex() const {
  QWidget* current = tabs()->currentWidget();
  // A linear search turns the current widget into its position in mSheets; with no tabs the result
  // is -1.
  for (size_t i = 0; i < mSheets.size(); ++i)
    if (mSheets[i]->Widget() == current) return static_cast<int>(i);
  return -1;
}

void TPageControl::SetActivePageIndex(int index) {
  // Out-of-range indexes are ignored.
  if (index >= 0 && index < PageCount()) SetActivePage(Pages(index));
}

// ---- TTrackBar ----------------------------------------------------------------

TTrackBar::TTrackBar(TComponent* owner) : TWinControl(owner) {
  auto* widget = new TrackBarSlider(*this);
  widget->setRange(0, kTrackBarMax);
  widget->setPageStep(kTrackBarPageSize);
  SetWidget(widget);
  // The widget has no size yet, so this interval is provisional; the slider's resize event
  // recomputes it.
  updateTickInterval();
  updateTicks();
  // Connected after the range and page step are set, so building the control raises no OnChange.
  QObject::connect(widget, &QSlider::valueChanged, [this] { SafeCall(this, OnChange, this); });
}

QSlider* TTrackBar::slider() const { return static_cast<QSlider*>(Widget()); }

void TTrackBar::SetOrientation(TTrackBarOrientation orientation) {
  slider()->setOrientation(orientation == trVertical ? Qt::Vertical : Qt::Horizontal);
  updateTickInterval();
}

int TTrackBar::Min() const { return slider()->minimum(); }
int TTrackBar::Max() const { return slider()->maximum(); }
int TTrackBar::Position() const { return slider()->value(); }
void TTrackBar::SetMin(int min) {
  slider()->setMinimum(min);
  updateTickInterval();
}
void TTrackBar::SetMax(int max) {
  slider()->setMaximum(max);
  updateTickInterval();
}
void TTrackBar::SetPosition(int position) { slider()->setValue(position); }
int TTrackBar::PageSize() const { return slider()->pageStep(); }
void TTrackBar::SetPageSize(int size) { slider()->setPageStep(size); }
void TTrackBar::SetFrequency(int frequency) {
  // The frequency is at least 1, which keeps the division in updateTickInterval valid.
  mFrequency = std::max(1, frequency);
  updateTickInterval();
}

// Returns the interval actually drawn, a multiple of the frequency, not the frequency itself.
int TTrackBar::DrawnTickIntervalJX() const { return slider()->tickInterval(); }

void TTrackBar::updateTickInterval() {
  const QSlider* s = slider();
  // Computed in 64 bits because INT32_MAX minus INT32_MIN overflows an int.
  const int64_t range = int64_t{s->maximum()} - s->minimum();
  const int64_t length = std::max(1, s->orientation() == Qt::Horizontal ? s->width() : s->height());
  // The smallest multiple of the frequency whose marks stand kPixelsPerTick apart.
  const int64_t needed = (range * kPixelsPerTick + length - 1) / length;
  // Example: a range of 1000 over 200 pixels with frequency 5 gives needed = 10, multiple = 2 and
  // an interval of 10, that is 100 steps two pixels apart.
  const int64_t multiple = std::max<int64_t>(1, (needed + mFrequency - 1) / mFrequency);
  // Clamped because QSlider takes an int interval.
  const int64_t interval = std::min<int64_t>(multiple * mFrequency, INT32_MAX);
  slider()->setTickInterval(static_cast<int>(interval));
}

void TTrackBar::SetTickMarks(TTickMark marks) {
  mTickMarks = marks;
  updateTicks();
}

void TTrackBar::SetTickStyle(TTickStyle style) {
  mTickStyle = style;
  updateTicks();
}

void TTrackBar::updateTicks() {
  // tsNone hides the marks whatever mTickMarks says.
  if (mTickStyle == tsNone) {
    slider()->setTickPosition(QSlider::NoTicks);
    return;
  }
  switch (mTickMarks) {
    case tmTopLeft: slider()->setTickPosition(QSlider::TicksAbove); break;
    case tmBoth: slider()->setTickPosition(QSlider::TicksBothSides); break;
    // Any mark setting other than tmTopLeft or tmBoth draws the marks below.
    default: slider()->setTickPosition(QSlider::TicksBelow); break;
  }
}
