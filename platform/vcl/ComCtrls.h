#pragma once
// The page control with its tab sheets and the track bar. TTrackBar.OnChange
// fires whenever Position changes: a move of the user, code setting Position,
// or a Min or Max that pulls the position into the new range. GUI thread only.
#include <vector>

#include "platform/vcl/Controls.h"

class QSlider;
class QTabWidget;
class TPageControl;

// A page of a page control; controls on it take it as their parent.
class TTabSheet : public TWinControl {
public:
  explicit TTabSheet(TComponent* owner);
  ~TTabSheet() override;  // leaves its page control, whichever of the two goes first
  AnsiString ClassName() const override { return "TTabSheet"; }
  AnsiString Caption() const { return mCaption; }
  void SetCaption(const AnsiString& caption);
  TPageControl* PageControl() const { return mPageControl; }
  // Adds the sheet as the last page of control.
  void SetPageControl(TPageControl* control);

private:
  friend class TPageControl;
  TPageControl* mPageControl = nullptr;
  AnsiString mCaption;
};

class TPageControl : public TWinControl {
public:
  explicit TPageControl(TComponent* owner);
  ~TPageControl() override;
  AnsiString ClassName() const override { return "TPageControl"; }
  int PageCount() const { return static_cast<int>(mSheets.size()); }
  TTabSheet* Pages(int index) const { return mSheets.at(static_cast<size_t>(index)); }
  TTabSheet* ActivePage() const;
  void SetActivePage(TTabSheet* sheet);
  int ActivePageIndex() const;
  void SetActivePageIndex(int index);

private:
  friend class TTabSheet;
  QTabWidget* tabs() const;
  void addSheet(TTabSheet* sheet);
  void removeSheet(TTabSheet* sheet);
  std::vector<TTabSheet*> mSheets;
};

enum TTrackBarOrientation { trHorizontal, trVertical };
enum TTickMark { tmBottomRight, tmTopLeft, tmBoth };
enum TTickStyle { tsNone, tsAuto, tsManual };

class TTrackBar : public TWinControl {
public:
  explicit TTrackBar(TComponent* owner);
  AnsiString ClassName() const override { return "TTrackBar"; }
  void SetOrientation(TTrackBarOrientation orientation);
  int Min() const;
  int Max() const;
  int Position() const;
  void SetMin(int min);
  void SetMax(int max);
  void SetPosition(int position);
  int PageSize() const;
  void SetPageSize(int size);
  int Frequency() const { return mFrequency; }
  // A tick every frequency units (with tsAuto). Over a long range the marks
  // are drawn at a multiple of it, at most one per 2 pixels of the bar, which
  // looks the same and keeps the painting short.
  void SetFrequency(int frequency);
  // The interval the marks are drawn at (a multiple of Frequency).
  int DrawnTickIntervalJX() const;
  void SetTickMarks(TTickMark marks);
  void SetTickStyle(TTickStyle style);
  TNotifyEvent OnChange;

private:
  friend class TrackBarSlider;
  QSlider* slider() const;
  void updateTicks();
  void updateTickInterval();
  TTickMark mTickMarks = tmBottomRight;
  TTickStyle mTickStyle = tsAuto;
  int mFrequency = 1;
};
