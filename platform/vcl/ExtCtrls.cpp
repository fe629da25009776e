/*
 * Implements the Qt widgets behind panels, the 3D panel, notebook pages, images and timers,
 * together with the component methods that drive them. Each component builds its widget in its
 * constructor and hands it to SetWidget. Setters store a value and call update() on that widget,
 * whose paintEvent then reads the component's fields back. The 3D panel's widget takes frames
 * through PresentPixels, keeps a copy, paints it stretched over itself, and converts mouse
 * positions into the frame's pixels before raising the panel's mouse events. TBitmap pairs a
 * QImage with a canvas that is made on first use and rebuilt on each size change, and TImage
 * repaints whenever the bitmap's OnChange fires.
 */
#include "platform/vcl/ExtCtrls.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>
#include <cmath>
#include <cstring>

#include "platform/vcl/QtCanvas.h"
#include "platform/vcl/QtGlue.h"

namespace {

using vcl_glue::SafeCall;

constexpr int kBevelWidth = 1;

// Any button other than right or middle maps to mbLeft; the press and release handlers in this
// file check isReported first, so only the real left button reaches that default.
TMouseButton buttonOf(Qt::MouseButton button) {
  switch (button) {
    case Qt::RightButton: return mbRight;
    case Qt::MiddleButton: return mbMiddle;
    default: return mbLeft;
  }
}

// Only these three buttons raise down and up events; other buttons are dropped. Moves are not
// filtered this way.
bool isReported(Qt::MouseButton button) {
  return button == Qt::LeftButton || button == Qt::RightButton || button == Qt::MiddleButton;
}

class ImageWidget : public QWidget {
public:
  explicit ImageWidget(TPicture& picture) : mPicture(picture) {}

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.drawImage(0, 0, mPicture.Bitmap()->Image());
  }

private:
  TPicture& mPicture;
};

}  // namespace

// A panel's widget: background, bevel and centred caption.
class PanelWidget : public QWidget {
public:
  explicit PanelWidget(TPanel& panel) : mPanel(panel) {}
  // Starts as bvRaised; bvNone and bvSpace draw no border at all.
  TBevelCut Bevel = bvRaised;

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // With clNone no fill is done, so only the bevel and caption are painted.
    if (mPanel.mColor != clNone) painter.fillRect(rect(), TQtCanvas::ToQColor(mPanel.mColor));
    // A raised bevel is light on the top and left edges and dark on the bottom and right; a
    // lowered one swaps the two colours. Each edge is kBevelWidth pixels thick.
    if (Bevel == bvRaised || Bevel == bvLowered) {
      const QColor light = palette().color(QPalette::Light);
      const QColor dark = palette().color(QPalette::Dark);
      const QColor topLeft = Bevel == bvRaised ? light : dark;
      const QColor bottomRight = Bevel == bvRaised ? dark : light;
      painter.fillRect(0, 0, width(), kBevelWidth, topLeft);
      painter.fillRect(0, 0, kBevelWidth, height(), topLeft);
      // The bottom strip starts at height() - kBevelWidth: for a 20-pixel-high panel the top edge
      // is row 0 and the bottom edge is row 19.
      painter.fillRect(0, height() - kBevelWidth, width(), kBevelWidth, bottomRight);
      painter.fillRect(width() - kBevelWidth, 0, kBevelWidth, height(), bottomRight);
    }
    if (!mPanel.mCaption.empty())
      painter.drawText(rect(), Qt::AlignCenter, vcl_glue::ToQString(mPanel.mCaption));
  }

private:
  TPanel& mPanel;
};

// The 3D panel's widget: the window the device presents into.
class Panel3DWidget : public QWidget, public WindowJX {
public:
  explicit Panel3DWidget(TPanel3D& panel) : mPanel(panel) {
    setMouseTracking(true);
    // Every paint covers the whole widget, either with black or with the stretched frame, so Qt
    // need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

  // The device is given the widget's size in widget pixels, not the size of the last frame.
  void GetClientSize(int32_t& w, int32_t& h) override {
    w = width();
    h = height();
  }

  void PresentPixels(const uint32_t* pixels, int32_t w, int32_t h, int32_t pitch) override {
    if (!pixels || w <= 0 || h <= 0) return;
    // The last frame's memory takes the new one (fresh pages for every frame
    // cost more than the copy); bits() gives a copy of its own when someone
    // still holds the last frame, which so stays as it was.
    if (mFrame.width() != w || mFrame.height() != h) mFrame = QImage(w, h, QImage::Format_RGB32);
    uchar* target = mFrame.bits();
    const auto* source = reinterpret_cast<const uint8_t*>(pixels);
    // Rows are copied one by one because the source pitch and the image's bytesPerLine may differ.
    // Only w * 4 bytes per row are copied, so any padding is skipped: for w = 640 and a pitch of
    // 2624, 2560 bytes are copied from each row.
    for (int32_t y = 0; y < h; ++y)
      std::memcpy(target + static_cast<ptrdiff_t>(y) * mFrame.bytesPerLine(),
                  source + static_cast<ptrdiff_t>(y) * pitch, static_cast<size_t>(w) * sizeof(uint32_t));
    // update() only schedules a repaint, so when several frames arrive before it runs, only the
    // last one is shown.
    update();
  }

  QImage Frame() const { return mFrame; }

  // A position in the widget in the pixels of the picture shown over it.
  QPoint ToPicture(QPointF p) const {
    // Before the first frame, or while the widget has no area, widget coordinates pass through
    // unchanged apart from rounding.
    if (mFrame.isNull() || width() <= 0 || height() <= 0) return p.toPoint();
    const auto scaled = [](double v, int picture, int widget) {
      // The pixel centre is scaled and then floored. For a 640-wide frame in a 1280-wide widget, x
      // = 10 gives floor(10.5 * 0.5) = 5, and x = 1279 gives 639. Positions outside the widget,
      // such as those seen while a button is held during a drag, map outside the frame: x = -5
      // gives -3.
      return static_cast<int>(std::floor((v + 0.5) * picture / widget));
    };
    return {scaled(p.x(), mFrame.width(), width()), scaled(p.y(), mFrame.height(), height())};
  }

protected:
  void paintEvent(QPaintEvent*) override {
    {
      // The painter is closed in its own scope before OnFirstPaintJX runs, so the handler never
      // runs with a painter open on this widget.
      QPainter painter(this);
      // The frame is stretched to the widget's rectangle with no regard to aspect ratio.
      if (mFrame.isNull()) painter.fillRect(rect(), Qt::black);
      else painter.drawImage(rect(), mFrame);
    }
    // mPainted keeps OnFirstPaintJX to a single call for the widget's whole life.
    if (!mPainted) {
      mPainted = true;
      SafeCall(&mPanel, mPanel.OnFirstPaintJX, &mPanel);
    }
  }

  void mousePressEvent(QMouseEvent* event) override { press(event, false); }
  // A double click is reported as a second press with ssDouble added to the shift state.
  void mouseDoubleClickEvent(QMouseEvent* event) override { press(event, true); }

  // Moves are reported with or without a held button, because mouse tracking is switched on in the
  // constructor.
  void mouseMoveEvent(QMouseEvent* event) override {
    const QPoint p = ToPicture(event->position());
    SafeCall(&mPanel, mPanel.OnMouseMove, &mPanel, shiftOf(*event), p.x(), p.y());
  }

  void mouseReleaseEvent(QMouseEvent* event) override {
    if (!isReported(event->button())) return;
    const QPoint p = ToPicture(event->position());
    SafeCall(&mPanel, mPanel.OnMouseUp, &mPanel, buttonOf(event->button()), shiftOf(*event), p.x(),
             p.y());
  }

private:
  // The shift state combines the keyboard modifiers with the mouse buttons held at the time of the
  // event.
  static TShiftState shiftOf(const QMouseEvent& event) {
    return vcl_glue::ShiftOf(event.modifiers(), event.buttons());
  }

  void press(QMouseEvent* event, bool isDouble) {
    if (!isReported(event->button())) return;
    TShiftState shift = shiftOf(*event);
    if (isDouble) shift << ssDouble;
    const QPoint p = ToPicture(event->position());
    SafeCall(&mPanel, mPanel.OnMouseDown, &mPanel, buttonOf(event->button()), shift, p.x(), p.y());
  }

  TPanel3D& mPanel;
  QImage mFrame;
  bool mPainted = false;
};

// ---- TPanel -------------------------------------------------------------------

TPanel::TPanel(TComponent* owner) : TPanel(owner, nullptr) {}

// Subclasses pass in their own widget; a plain panel gets a PanelWidget, which is the only widget
// kind that SetBevelOuter can change.
TPanel::TPanel(TComponent* owner, QWidget* widget) : TWinControl(owner) {
  SetWidget(widget ? widget : new PanelWidget(*this));
  WatchClientWidget();
}

void TPanel::SetCaption(const AnsiString& caption) {
  mCaption = caption;
  Widget()->update();
}

void TPanel::SetBevelOuter(TBevelCut bevel) {
  // On a panel whose widget is not a PanelWidget, for example a TPanel3D, the bevel is ignored,
  // but the widget still repaints.
  if (auto* panel = dynamic_cast<PanelWidget*>(Widget())) panel->Bevel = bevel;
  Widget()->update();
}

void TPanel::SetColor(TColor color) {
  mColor = color;
  Widget()->update();
}

TPanel3D::TPanel3D(TComponent* owner) : TPanel(owner, new Panel3DWidget(*this)) {}

// The handle is the widget itself, seen through its WindowJX base. The device calls that base for
// the client size and to present frames.
HWND TPanel3D::Handle() const { return static_cast<Panel3DWidget*>(Widget()); }
QImage TPanel3D::Frame() const { return static_cast<Panel3DWidget*>(Widget())->Frame(); }

POINT TPanel3D::ScreenToPictureJX(POINT screen) const {
  const POINT client = ScreenToClient(screen);
  // Uses the same scaling as the mouse events, so a screen position and the event coordinates
  // agree.
  const QPoint p = static_cast<Panel3DWidget*>(Widget())->ToPicture(QPointF(client.x, client.y));
  return {p.x(), p.y()};
}

// ---- TNotebook ----------------------------------------------------------------

TPage::TPage(TComponent* owner) : TWinControl(owner) {
  // The page's widget is added to the notebook's stack later, by AddPage.
  SetWidget(new QWidget());
  WatchClientWidget();
}

TNotebook::TNotebook(TComponent* owner) : TWinControl(owner) {
  auto* widget = new QStackedWidget();
  SetWidget(widget);
  // Fires on every change of the stack's current widget, whether it comes from SetPageIndex or
  // from Qt itself.
  QObject::connect(widget, &QStackedWidget::currentChanged,
                   [this] { SafeCall(this, OnPageChanged, this); });
}

QStackedWidget* TNotebook::stack() const { return static_cast<QStackedWidget*>(Widget()); }

TPage* TNotebook::AddPage(const AnsiString& name) {
  // The page is owned by the notebook's owner when there is one, and otherwise by the notebook.
  auto* page = new TPage(Owner() ? Owner() : this);
  page->Caption = name;
  page->SetParent(this);
  stack()->addWidget(page->Widget());
  mPages.push_back(page);
  return page;
}

AnsiString TNotebook::ActivePage() const {
  const int index = PageIndex();
  // When no page is shown the index is -1 and the name is empty.
  return index < 0 ? AnsiString() : mPages[static_cast<size_t>(index)]->Caption;
}

void TNotebook::SetActivePage(const AnsiString& name) {
  // The loop has no break, so when several pages share a name, the last matching page ends up
  // shown.
  for (size_t i = 0; i < mPages.size(); ++i)
    if (mPages[i]->Caption == name) SetPageIndex(static_cast<int>(i));
}

// Finds the shown page by comparing widgets; gives -1 if the stack's current widget is not one of
// mPages.
int TNotebook::PageIndex() const {
  QWidget* current = stack()->currentWidget();
  for (size_t i = 0; i < mPages.size(); ++i)
    if (mPages[i]->Widget() == current) return static_cast<int>(i);
  return -1;
}

void TNotebook::SetPageIndex(int index) {
  // An out-of-range index, or the page already shown, changes nothing, so OnPageChanged does not
  // fire.
  if (index < 0 || index >= PageCount() || index == PageIndex()) return;
  // A control of the notebook that has the focus hands it to the notebook
  // itself, so that it does not pass to a control of the new page.
  if (QWidget* focus = Widget()->window()->focusWidget(); focus && Widget()->isAncestorOf(focus))
    Widget()->setFocus(Qt::OtherFocusReason);
  stack()->setCurrentWidget(Pages(index)->Widget());
}

// ---- TBitmap, TImage ----------------------------------------------------------

TBitmap::TBitmap() = default;
TBitmap::~TBitmap() = default;

void TBitmap::endCanvas() { mCanvas.reset(); }

// Negative sizes clamp to 0, and an unchanged size returns before OnChange. The canvas's brush,
// pen and font are saved, the canvas is dropped, a white image is made and the old picture is
// drawn at its top left, and then the canvas is rebuilt with the saved tools. Going from 100x50 to
// 80x80 keeps columns 0 to 79 of rows 0 to 49 and leaves rows 50 to 79 white.
void TBitmap::SetSize(int width, int height) {
  width = std::max(0, width);
  height = std::max(0, height);
  if (width == Width() && height == Height()) return;
  TBrush brush;
  TPen pen;
  TFont font;
  const bool hadCanvas = mCanvas != nullptr;
  if (hadCanvas) {
    brush = mCanvas->Brush;
    pen = mCanvas->Pen;
    font = mCanvas->Font;
  }
  // The canvas was constructed over the old image, so it has to go before mImage is replaced.
  endCanvas();
  mWidth = width;
  mHeight = height;
  QImage resized(width, height, QImage::Format_RGB32);  // null while a side is 0
  resized.fill(Qt::white);
  if (!mImage.isNull() && !resized.isNull()) {
    QPainter painter(&resized);
    painter.drawImage(0, 0, mImage);
  }
  mImage = std::move(resized);
  if (hadCanvas) {
    // Canvas() fires OnChange as well, so when a canvas existed OnChange fires twice during one
    // resize.
    Canvas();
    mCanvas->Brush = brush;
    mCanvas->Pen = pen;
    mCanvas->Font = font;
  }
  if (OnChange) OnChange();
}

TCanvas* TBitmap::Canvas() {
  // The canvas is made once and kept until the next size change. While a side is 0 the image is
  // null, so it draws onto mScratch instead.
  if (!mCanvas) mCanvas = std::make_unique<TQtCanvas>(mImage.isNull() ? mScratch : mImage);
  // Fires on every call, because drawing may follow; TImage uses this to schedule a repaint.
  if (OnChange) OnChange();
  return mCanvas.get();
}

const QImage& TBitmap::Image() { return mImage; }

TImage::TImage(TComponent* owner) : TControl(owner) {
  auto* widget = new ImageWidget(mPicture);
  SetWidget(widget);
  // The callback is stored in the bitmap and may outlive the widget; once the widget is destroyed
  // the QPointer reads null and nothing is updated.
  QPointer<QWidget> guarded(widget);
  mPicture.Bitmap()->OnChange = [guarded] {
    if (guarded) guarded->update();
  };
}

// ---- TTimer -------------------------------------------------------------------

TTimer::TTimer(TComponent* owner) : TComponent(owner), mTimer(std::make_unique<QTimer>()) {
  QObject::connect(mTimer.get(), &QTimer::timeout, [this] { SafeCall(this, OnTimer, this); });
  // Starts at once, because a new timer is enabled with an interval of 1000.
  update();
}

TTimer::~TTimer() = default;

void TTimer::SetEnabled(bool enabled) {
  mEnabled = enabled;
  update();
}

void TTimer::SetInterval(int interval) {
  mInterval = interval;
  update();
}

void TTimer::update() {
  // An interval of 0 or less stops the timer. start() restarts the countdown, so setting the same
  // interval again restarts the timing.
  if (mEnabled && mInterval > 0) mTimer->start(mInterval);
  else mTimer->stop();
}
