#include "platform/vcl/ComCtrls.h"

#include <QSlider>
#include <QTabWidget>
#include <algorithm>

#include "platform/vcl/QtGlue.h"

namespace {

using vcl_glue::SafeCall;

constexpr int kTrackBarMax = 10;
constexpr int kTrackBarPageSize = 2;

}  // namespace

// ---- TTabSheet, TPageControl ------------------------------------------------

TTabSheet::TTabSheet(TComponent* owner) : TWinControl(owner) {
  SetWidget(new QWidget());
  WatchClientWidget();
}

TTabSheet::~TTabSheet() {
  if (mPageControl) mPageControl->removeSheet(this);
}

void TTabSheet::SetCaption(const AnsiString& caption) {
  mCaption = caption;
  if (mPageControl) {
    const int index = mPageControl->tabs()->indexOf(Widget());
    mPageControl->tabs()->setTabText(index, vcl_glue::ToQString(caption));
  }
}

void TTabSheet::SetPageControl(TPageControl* control) {
  if (mPageControl == control) return;
  if (mPageControl) mPageControl->removeSheet(this);
  mPageControl = control;
  if (control) control->addSheet(this);
}

TPageControl::TPageControl(TComponent* owner) : TWinControl(owner) { SetWidget(new QTabWidget()); }

TPageControl::~TPageControl() {
  DestroyComponents();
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
  std::erase(mSheets, sheet);
}

TTabSheet* TPageControl::ActivePage() const {
  const int index = ActivePageIndex();
  return index < 0 ? nullptr : mSheets[static_cast<size_t>(index)];
}

void TPageControl::SetActivePage(TTabSheet* sheet) {
  if (sheet && sheet->mPageControl == this) tabs()->setCurrentWidget(sheet->Widget());
}

int TPageControl::ActivePageIndex() const {
  QWidget* current = tabs()->currentWidget();
  for (size_t i = 0; i < mSheets.size(); ++i)
    if (mSheets[i]->Widget() == current) return static_cast<int>(i);
  return -1;
}

void TPageControl::SetActivePageIndex(int index) {
  if (index >= 0 && index < PageCount()) SetActivePage(Pages(index));
}

// ---- TTrackBar ----------------------------------------------------------------

TTrackBar::TTrackBar(TComponent* owner) : TWinControl(owner) {
  auto* widget = new QSlider(Qt::Horizontal);
  widget->setRange(0, kTrackBarMax);
  widget->setPageStep(kTrackBarPageSize);
  widget->setTickInterval(1);
  SetWidget(widget);
  updateTicks();
  QObject::connect(widget, &QSlider::valueChanged, [this] { SafeCall(this, OnChange, this); });
}

QSlider* TTrackBar::slider() const { return static_cast<QSlider*>(Widget()); }

void TTrackBar::SetOrientation(TTrackBarOrientation orientation) {
  slider()->setOrientation(orientation == trVertical ? Qt::Vertical : Qt::Horizontal);
}

int TTrackBar::Min() const { return slider()->minimum(); }
int TTrackBar::Max() const { return slider()->maximum(); }
int TTrackBar::Position() const { return slider()->value(); }
void TTrackBar::SetMin(int min) { slider()->setMinimum(min); }
void TTrackBar::SetMax(int max) { slider()->setMaximum(max); }
void TTrackBar::SetPosition(int position) { slider()->setValue(position); }
int TTrackBar::PageSize() const { return slider()->pageStep(); }
void TTrackBar::SetPageSize(int size) { slider()->setPageStep(size); }
int TTrackBar::Frequency() const { return slider()->tickInterval(); }
void TTrackBar::SetFrequency(int frequency) { slider()->setTickInterval(frequency); }

void TTrackBar::SetTickMarks(TTickMark marks) {
  mTickMarks = marks;
  updateTicks();
}

void TTrackBar::SetTickStyle(TTickStyle style) {
  mTickStyle = style;
  updateTicks();
}

void TTrackBar::updateTicks() {
  if (mTickStyle == tsNone) {
    slider()->setTickPosition(QSlider::NoTicks);
    return;
  }
  switch (mTickMarks) {
    case tmTopLeft: slider()->setTickPosition(QSlider::TicksAbove); break;
    case tmBoth: slider()->setTickPosition(QSlider::TicksBothSides); break;
    default: slider()->setTickPosition(QSlider::TicksBelow); break;
  }
}
