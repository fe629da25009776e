#pragma once
// Panels (and the 3D view's panel, which the Direct3D device presents into),
// the notebook of named pages, the image with its bitmap, and the form timer.
// GUI thread only.
#include <QImage>
#include <QPointer>
#include <memory>
#include <vector>

#include "platform/vcl/Controls.h"

class QStackedWidget;
class QTimer;
class TQtCanvas;

enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };

// A container with an optional bevel, a background colour and a centred caption.
class TPanel : public TWinControl {
public:
  explicit TPanel(TComponent* owner);
  AnsiString ClassName() const override { return "TPanel"; }
  AnsiString Caption() const { return mCaption; }
  void SetCaption(const AnsiString& caption);
  void SetBevelOuter(TBevelCut bevel);
  TColor Color() const { return mColor; }
  void SetColor(TColor color);

protected:
  TPanel(TComponent* owner, QWidget* widget);

private:
  friend class PanelWidget;
  AnsiString mCaption;
  TColor mColor = clBtnFace;
};

// The panel the 3D device draws into. Its Handle is the window the device
// presents to: the widget keeps a copy of the last frame and paints it scaled
// to its current size. Mouse events carry the panel's pixels and a shift state
// with the modifiers and the buttons held; while a button is held the panel
// keeps getting moves. Moves arrive also with no button held.
// The panel a device presents into. A frame is shown stretched over the whole
// panel, so mouse positions are given in the pixels of the picture: scaled by
// the last presented frame's size over the panel's (as they are before the
// first frame).
class TPanel3D : public TPanel {
public:
  explicit TPanel3D(TComponent* owner);
  AnsiString ClassName() const override { return "TPanel"; }
  HWND Handle() const;
  // The last frame presented (null before the first).
  QImage Frame() const;
  // A screen position in the pixels of the picture, as the mouse events give them.
  POINT ScreenToPictureJX(POINT screen) const;

  TMouseEvent OnMouseDown, OnMouseUp;
  TMouseMoveEvent OnMouseMove;
  // Fired once, when the panel is first painted on the screen: by then a
  // window manager has given the window its size.
  TNotifyEvent OnFirstPaintJX;
};

// One page of a notebook; controls on the page take it as their parent.
class TPage : public TWinControl {
public:
  explicit TPage(TComponent* owner);
  AnsiString ClassName() const override { return "TPage"; }
  AnsiString Caption;
};

// Pages by name, one shown at a time. A page change while a control of the
// notebook has the focus gives the focus to the notebook itself, so that the
// form's active control is the notebook, not a control of the new page.
class TNotebook : public TWinControl {
public:
  explicit TNotebook(TComponent* owner);
  AnsiString ClassName() const override { return "TNotebook"; }

  // A new last page named name, owned by the notebook's owner.
  TPage* AddPage(const AnsiString& name);
  int PageCount() const { return static_cast<int>(mPages.size()); }
  TPage* Pages(int index) const { return mPages.at(static_cast<size_t>(index)); }

  // The name of the page shown; setting an unknown name changes nothing.
  AnsiString ActivePage() const;
  void SetActivePage(const AnsiString& name);
  int PageIndex() const;
  void SetPageIndex(int index);
  TNotifyEvent OnPageChanged;

private:
  QStackedWidget* stack() const;
  std::vector<TPage*> mPages;
};

// A bitmap in memory with a canvas (over the QImage). Setting a size keeps the
// picture's top-left part and fills the rest white. The canvas keeps its brush,
// pen and font across size changes; a pointer to it is valid until the next
// size change. While a side is 0 the canvas draws where nothing shows.
class TBitmap {
public:
  TBitmap();
  ~TBitmap();
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  int Width() const { return mWidth; }
  int Height() const { return mHeight; }
  void SetWidth(int width) { SetSize(width, Height()); }
  void SetHeight(int height) { SetSize(Width(), height); }
  void SetSize(int width, int height);
  TCanvas* Canvas();
  // The pixels, with the canvas's drawing so far.
  const QImage& Image();

  // Called when the canvas is handed out (the image repaints itself).
  std::function<void()> OnChange;

private:
  void endCanvas();
  int mWidth = 0;
  int mHeight = 0;
  QImage mImage;
  QImage mScratch{1, 1, QImage::Format_RGB32};  // what an empty bitmap's canvas paints on
  std::unique_ptr<TQtCanvas> mCanvas;
};

class TPicture {
public:
  TBitmap* Bitmap() { return &mBitmap; }

private:
  TBitmap mBitmap;
};

// Shows its picture's bitmap at its top left.
class TImage : public TControl {
public:
  explicit TImage(TComponent* owner);
  AnsiString ClassName() const override { return "TImage"; }
  TPicture* Picture() { return &mPicture; }
  TCanvas* Canvas() { return mPicture.Bitmap()->Canvas(); }

private:
  TPicture mPicture;
};

class TTimer : public TComponent {
public:
  explicit TTimer(TComponent* owner);
  ~TTimer() override;
  AnsiString ClassName() const override { return "TTimer"; }
  bool Enabled() const { return mEnabled; }
  void SetEnabled(bool enabled);
  int Interval() const { return mInterval; }
  // Milliseconds between OnTimer calls (1000 at start).
  void SetInterval(int interval);
  TNotifyEvent OnTimer;

private:
  void update();
  std::unique_ptr<QTimer> mTimer;
  bool mEnabled = true;
  int mInterval = 1000;
};
