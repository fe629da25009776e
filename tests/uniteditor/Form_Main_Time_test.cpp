// QDUnit's time bar: the bar's range and the time it gives, the change handler
// that scrubbing and playback run, the key marks under the bar, and Edit > Group.
#include <QColor>
#include <QImage>
#include <QSlider>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/vcl/QtCanvas.h"
#include "tests/uniteditor/EditorTestSupport.h"
#include "uniteditor/Form_Group.h"
#include "uniteditor/Form_Main.h"
#include "unitmodel/QDKey.h"
#include "unitmodel/QDLine.h"

namespace {

// Gives the track exactly these keys (values copied from the last key).
void SetDurations(TKeyQD& track, const std::vector<int32_t>& durations) {
  while (track.KeyCount < static_cast<int32_t>(durations.size())) track.KeyInsert(track.KeyCount);
  while (track.KeyCount > static_cast<int32_t>(durations.size())) track.KeyDelete(track.KeyCount - 1);
  for (size_t k = 0; k < durations.size(); ++k) track.Durations[k] = durations[k];
}

const QColor Red(255, 0, 0);
const QColor Blue(0, 0, 255);

class TimeBarTest : public EditorTest {
protected:
  void SetUp() override {
    EditorTest::SetUp();
    StartEditor();
    KeyGroupReset();
    KeyGroupCurrent = 0;
    // The picture takes the control's size at start; done here too so that the
    // marks have their 579 x 16 pixels whatever the start-up did.
    FormMain->ITime->Picture()->Bitmap()->SetSize(FormMain->ITime->Width(), FormMain->ITime->Height());
  }

  // A new line whose start track has these durations; selected at its start
  // when select is true, so that its start track is the one the bar edits.
  TKeyQD& AddTrack(const std::vector<int32_t>& durations, bool select = false) {
    TLineQD* line = LineAdd();
    SetDurations(*line->DiffuseStart, durations);
    line->Selected = select;
    line->SelectedEnd = 0;
    return *line->DiffuseStart;
  }

  QColor MarkPixel(int x, int y) {
    return QColor(FormMain->ITime->Picture()->Bitmap()->Image().pixel(x, y));
  }
  static QColor ButtonFace() { return TQtCanvas::ToQColor(clBtnFace); }

  // The leftmost column of the marks' image that holds a pixel of color; -1 when none.
  int LeftmostColumnOf(const QColor& color) {
    const QImage image = FormMain->ITime->Picture()->Bitmap()->Image();
    for (int x = 0; x < image.width(); ++x)
      for (int y = 0; y < image.height(); ++y)
        if (QColor(image.pixel(x, y)) == color) return x;
    return -1;
  }
};

TEST_F(TimeBarTest, BarSpansTheLongestTrackAndWrapsPastItsEnd) {
  AddTrack({1000, 500});
  AddTrack({1000});
  struct Case {
    int32_t time;
    int32_t expected;
  } const cases[] = {{0, 0}, {1480, 1480}, {1499, 1499}, {1500, 0}, {-1, 0}, {20000, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    FormMain->SetTime(c.time);
    EXPECT_EQ(FormMain->TBTime->Max(), 1499);
    EXPECT_EQ(FormMain->TBTime->Min(), 0);
    EXPECT_TRUE(FormMain->TBTime->Enabled());
    EXPECT_EQ(FormMain->TBTime->Position(), c.expected);
    EXPECT_EQ(KeyTime, c.expected);
  }
}

TEST_F(TimeBarTest, PlayingOnFrom1480WrapsToZero) {
  AddTrack({1000, 500});
  AddTrack({1000});
  FormMain->SetTime(1480);
  FormMain->SetTime(KeyTime + 20);  // what a played tick does
  EXPECT_EQ(KeyTime, 0);
  EXPECT_EQ(FormMain->TBTime->Position(), 0);
}

TEST_F(TimeBarTest, PlayedTicksAdvanceTheBarAndWrap) {
  AddTrack({1000, 500}, true);
  AddTrack({1000});
  FormMain->SetTime(1460);
  FormMain->CheckBoxPlay->SetChecked(true);
  for (int32_t expected : {1480, 0, 20}) {
    SCOPED_TRACE(expected);
    PostMessageA(Application.Handle(), WM_TICK, 0, 0);
    ProcessEvents();
    EXPECT_EQ(KeyTime, expected);
    EXPECT_EQ(FormMain->TBTime->Position(), expected);
  }
}

TEST_F(TimeBarTest, KeysOfAnyLengthPaintPlayAndEdit) {
  // Marks every 100 over 2^31 would take minutes to paint; they are drawn at
  // most one per 2 pixels, and the bar still counts its frequency as 100.
  QSlider* slider = static_cast<QSlider*>(FormMain->TBTime->Widget());
  for (const int32_t duration : {0, 1, 100, 1000000, 1000000000, KeyDurationMax}) {
    SCOPED_TRACE(duration);
    TKeyQD& track = AddTrack({duration, 1}, true);
    FormMain->SetTime(0);
    const int64_t range = FormMain->TBTime->Max();
    // The longest track lasts duration + 1, a sum held at KeyDurationMax.
    EXPECT_EQ(range, std::min<int64_t>(duration, KeyDurationMax - 1));
    EXPECT_EQ(FormMain->TBTime->Frequency(), 100);
    const int interval = FormMain->TBTime->DrawnTickIntervalJX();
    EXPECT_EQ(interval % 100, 0);
    EXPECT_GE(interval * int64_t{slider->width()}, 2 * range);
    if (range <= slider->width() / 2 * 100) {
      EXPECT_EQ(interval, 100);  // short tracks keep their marks
    }
    EXPECT_FALSE(slider->grab().isNull());  // paints

    // Played to its very end and on, it starts again at 0.
    FormMain->SetTime(static_cast<int32_t>(range));
    FormMain->CheckBoxPlay->SetChecked(true);
    PostMessageA(Application.Handle(), WM_TICK, 0, 0);
    ProcessEvents();
    EXPECT_EQ(KeyTime, 0);
    FormMain->CheckBoxPlay->SetChecked(false);

    // The track edits as any other.
    track.KeyInsert(1);
    FormMain->SetTime(KeyTime);
    FormMain->DrawTimeLine();
    EXPECT_EQ(track.KeyCount, 3);
    LineClearAll();
  }
}

TEST_F(TimeBarTest, TheDrawnMarksFollowTheBarsWidth) {
  AddTrack({1000000});
  FormMain->SetTime(0);
  QSlider* slider = static_cast<QSlider*>(FormMain->TBTime->Widget());
  const int wide = FormMain->TBTime->DrawnTickIntervalJX();
  FormMain->TBTime->SetWidth(slider->width() / 4);
  EXPECT_GE(FormMain->TBTime->DrawnTickIntervalJX(), 3 * wide);
  FormMain->TBTime->SetWidth(585);
  EXPECT_EQ(FormMain->TBTime->DrawnTickIntervalJX(), wide);
}

TEST_F(TimeBarTest, TracksOfAtMostOneUnitDisableTheBar) {
  struct Case {
    const char* name;
    std::vector<std::vector<int32_t>> tracks;
  } const cases[] = {
      {"no track", {}},
      {"periods 0 and 1", {{0}, {1, 0}}},
      {"period 0 of three keys", {{0, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineClearAll();
    for (const auto& durations : c.tracks) AddTrack(durations);
    for (int32_t time : {0, 1, 20, -20}) {
      SCOPED_TRACE(time);
      FormMain->SetTime(time);
      EXPECT_EQ(FormMain->TBTime->Max(), 0);
      EXPECT_FALSE(FormMain->TBTime->Enabled());
      EXPECT_EQ(KeyTime, 0);
      EXPECT_EQ(FormMain->TBTime->Position(), 0);
    }
  }
}

TEST_F(TimeBarTest, SetTimeEvaluatesEveryTrackAtTheTime) {
  TKeyQD& track = AddTrack({1000, 1000});
  track.CurrentKey = 0;
  track.SetValue(0xFF000000u);
  track.CurrentKey = 1;
  track.SetValue(0xFF0000C8u);
  FormMain->SetTime(500);  // halfway from key 0 to key 1: blue 0x64
  EXPECT_EQ(track.GetCurrent(), 0xFF000064u);
  FormMain->SetTime(1000);
  EXPECT_EQ(track.GetCurrent(), 0xFF0000C8u);
}

TEST_F(TimeBarTest, MovingTheBarSelectsTheNearestKeyOfTheEditedTrack) {
  TKeyQD& edited = AddTrack({1000, 500, 500}, true);
  TKeyQD& other = AddTrack({1000, 1000});
  struct Case {
    int32_t time;
    int32_t nearest;
  } const cases[] = {{1200, 1}, {1250, 2}, {400, 0}, {1900, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    FormMain->SetTime(c.time);
    EXPECT_EQ(edited.CurrentKey, c.nearest);
    EXPECT_EQ(other.CurrentKey, 0);
  }

  // The user's move (keys go to the 3D view's commands, so as the slider's
  // own page step does it): a page to the right of 0 lands on key 1's start.
  FormMain->SetTime(0);
  static_cast<QSlider*>(FormMain->TBTime->Widget())->triggerAction(QAbstractSlider::SliderPageStepAdd);
  EXPECT_EQ(FormMain->TBTime->Position(), 1000);
  EXPECT_EQ(KeyTime, 1000);
  EXPECT_EQ(edited.CurrentKey, 1);
  // Key 1's mark, redrawn red at round(563 * 1000 / 1999) + 8 = 290.
  EXPECT_EQ(MarkPixel(290, 3), Red);
  EXPECT_EQ(MarkPixel(8, 3), Blue);
  Snapshot("time-scrubbed");
}

TEST_F(TimeBarTest, AMaximumBelowThePositionPullsTheTimeBack) {
  TKeyQD& track = AddTrack({1000, 1000}, true);
  FormMain->SetTime(1800);
  track.Durations[1] = 200;  // the track now lasts 1200
  FormMain->SetTime(KeyTime);
  EXPECT_EQ(FormMain->TBTime->Max(), 1199);
  EXPECT_EQ(KeyTime, 0);
  EXPECT_EQ(FormMain->TBTime->Position(), 0);
}

TEST_F(TimeBarTest, MarksSitOnTheBarsScale) {
  TKeyQD& track = AddTrack({1000, 500}, true);
  FormMain->SetTime(0);
  ASSERT_EQ(FormMain->TBTime->Max(), 1499);
  ASSERT_EQ(FormMain->ITime->Width(), 579);
  track.CurrentKey = 0;
  FormMain->DrawTimeLine();
  // Circles from (x - 3, 0) to (x + 3, 6): centres at (8, 3) and (384, 3).
  EXPECT_EQ(MarkPixel(8, 3), Red);
  EXPECT_EQ(MarkPixel(384, 3), Blue);
  EXPECT_EQ(MarkPixel(200, 3), ButtonFace());
  EXPECT_EQ(MarkPixel(384, 10), ButtonFace());
  EXPECT_EQ(MarkPixel(12, 3), ButtonFace());  // a circle ends at x + 2

  track.CurrentKey = 1;
  FormMain->DrawTimeLine();
  EXPECT_EQ(MarkPixel(8, 3), Blue);
  EXPECT_EQ(MarkPixel(384, 3), Red);
  Snapshot("time-marks");
}

TEST_F(TimeBarTest, MarkPositionsRoundHalfToEven) {
  // With a maximum of 1126, 563 / 1126 = 1/2 pixel per time unit: odd starts
  // fall on halves. Key 0 (blue) sits at x = 8; key 1 (red) is measured from it.
  struct Case {
    std::vector<int32_t> durations;
    int offset;
  } const cases[] = {
      {{1000, 500}, 376},  // 375.58
      {{3, 1124}, 2},      // 1.5 goes up to 2
      {{5, 1122}, 2},      // 2.5 goes down to 2
      {{7, 1120}, 4},      // 3.5 goes up to 4
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    LineClearAll();
    TKeyQD& track = AddTrack(c.durations, true);
    FormMain->SetTime(0);
    track.CurrentKey = 1;
    FormMain->DrawTimeLine();
    EXPECT_EQ(LeftmostColumnOf(Red) - LeftmostColumnOf(Blue), c.offset);
  }
}

TEST_F(TimeBarTest, MarksCloserThanFivePixelsStackDownwards) {
  TKeyQD& track = AddTrack({0, 0, 1000}, true);
  FormMain->SetTime(0);
  track.CurrentKey = 2;
  FormMain->DrawTimeLine();
  // Three marks at x = 8, at y = 0, 4 and 8; the red one is the lowest.
  EXPECT_EQ(MarkPixel(8, 3), Blue);
  EXPECT_EQ(MarkPixel(8, 7), Blue);
  EXPECT_EQ(MarkPixel(8, 11), Red);
  EXPECT_EQ(MarkPixel(8, 15), ButtonFace());
}

TEST_F(TimeBarTest, AZeroMaximumPutsEveryMarkAtTheLeftEnd) {
  TKeyQD& track = AddTrack({1, 0}, true);
  FormMain->SetTime(0);
  ASSERT_EQ(FormMain->TBTime->Max(), 0);
  track.CurrentKey = 1;
  FormMain->DrawTimeLine();
  EXPECT_EQ(MarkPixel(8, 3), Blue);
  EXPECT_EQ(MarkPixel(8, 7), Red);
  EXPECT_EQ(MarkPixel(300, 3), ButtonFace());
}

TEST_F(TimeBarTest, WithoutAnEditedTrackTheImageIsEmpty) {
  AddTrack({1000, 500}, true);
  FormMain->SetTime(0);
  FormMain->DrawTimeLine();
  ASSERT_EQ(MarkPixel(8, 3), Red);
  LineFirst->Selected = false;
  FormMain->DrawTimeLine();
  const QImage image = FormMain->ITime->Picture()->Bitmap()->Image();
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      ASSERT_EQ(QColor(image.pixel(x, y)), ButtonFace()) << x << "," << y;
}

TEST_F(TimeBarTest, EditGroupShowsTheGroupDialogThenAppliesTheChosenGroup) {
  TKeyQD& track = AddTrack({1000, 500}, true);
  KeyGroupInsert(KeyGroupCount);
  KeyGroupCurrent = 1;
  track.CurrentKey = 0;
  track.SetValue(0xFF00FF00u);  // group 1: green at key 0, black at key 1
  track.CurrentKey = 1;
  track.SetValue(0xFF000000u);
  KeyGroupCurrent = 0;
  FormMain->SetTime(600);
  ASSERT_EQ(track.GetCurrent(), 0u);

  bool shown = false;
  QTimer::singleShot(0, [&] {
    shown = FormGroup->Widget()->isVisible();
    FormGroup->DGG->SetRow(1);
    FormGroup->BitBtn1->Click();
  });
  FormMain->MM_Edir_Group->Click();
  EXPECT_TRUE(shown);
  EXPECT_EQ(KeyGroupCurrent, 1);
  EXPECT_EQ(KeyTime, 600);
  // Group 1 fades from green at key 0 to black at key 1: 0xFF at 600 of 1000 -> 0x66.
  EXPECT_EQ(track.GetCurrent(), 0xFF006600u);
  Snapshot("time-after-group");
}

}  // namespace
