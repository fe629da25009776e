#pragma once
// The screen index of the sample pixels: where a triangle's reach lies on the
// screen, these find the sample pixels in it without looking at the others.
//
// SamplePixels holds the distinct sample pixels, sorted by row, then column,
// each with the samples that lie on it, and strips of rows made only where
// pixels lie, so that pixels spread over millions of rows (a corner next to
// the eye's plane) cost no more than close ones. PixelBits holds them as one
// bit a pixel over their box, or over the view and half a view around it when
// they spread much further, with the numbers of the pixels outside it; a walk
// within that box reads 64 columns at a time. The convex hull of the pixels
// tells whether a half-plane holds them all. The walks are templates, so that
// the test each pixel gets is inlined into them. Arrays come from the kept
// memory; GUI thread only.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "uniteditor/draworder/DrawOrder.h"
#include "uniteditor/draworder/Geometry.h"
#include "uniteditor/draworder/KeptMemory.h"

namespace draworder {

// Is there a whole number from left to right (both well within the range of
// int64_t)? A region's rows mostly hold none, and this costs no call.
inline bool HoldsColumn(double left, double right) {
  const auto below = static_cast<int64_t>(right);  // towards zero
  const int64_t floorRight = static_cast<double>(below) > right ? below - 1 : below;
  return static_cast<double>(floorRight) >= left;
}

// std::popcount without the call it takes where the processor's own count
// may not be assumed.
inline uint32_t BitCount(uint64_t v) {
  v -= (v >> 1) & 0x5555555555555555u;
  v = (v & 0x3333333333333333u) + ((v >> 2) & 0x3333333333333333u);
  v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<uint32_t>((v * 0x0101010101010101u) >> 56);
}

// The distinct sample pixels in strips of rows, sorted by strip, then
// column, each pixel with the samples that lie on it. The strips are a few
// sample spacings high, so that a triangle's footprint meets few of them.
class SamplePixels {
public:
  explicit SamplePixels(const Array<TSamplePixel>& samples);

  size_t Count() const { return mX.size(); }
  size_t SampleCount() const { return mSamples.size(); }
  TSamplePixel Pixel(uint32_t pixel) const { return {mX[pixel], mY[pixel]}; }
  // The samples on pixel number pixel.
  const uint32_t* SamplesBegin(uint32_t pixel) const { return &mSamples[mSampleStart[pixel]]; }
  const uint32_t* SamplesEnd(uint32_t pixel) const { return &mSamples[0] + mSampleStart[pixel + 1]; }

  // Does a x + b y + c >= 0 hold at every pixel? Asked of the corners of
  // their convex hull, made when first asked for; rounding may answer either
  // way for a pixel on the line.
  bool AllWithin(double a, double b, double c) const;

  // Calls visit(pixel number) for each pixel from row y0 to row y1 that lies
  // within span(y from, y to, left, right) of its strip and that accept(x, y)
  // takes.
  template <class Span, class Accept, class Visit>
  void ForEach(double y0, double y1, Span&& span, Accept&& accept, Visit&& visit) const {
    ForEach(y0, y1, span, [](double, double, double&, double&) { return false; }, accept, visit);
  }

  // The same, taking the pixels within inner(y from, y to, left, right) of
  // their strip without asking accept: an x range that every row of the
  // strip holds whole.
  template <class Span, class Inner, class Accept, class Visit>
  void ForEach(double y0, double y1, Span&& span, Inner&& inner, Accept&& accept, Visit&& visit) const {
    if (!mStripsBuilt) BuildStrips();  // only builds whose footprints PixelBits cannot hold need them
    if (!(y0 <= y1) || mStripNumber.empty()) return;
    const auto top = static_cast<double>(mTop);
    const double first = std::floor((std::max(y0, top) - top) / mStripHeight);
    const auto firstStrip = std::lower_bound(mStripNumber.begin(), mStripNumber.end(), first,
                                             [](int64_t strip, double f) { return static_cast<double>(strip) < f; });
    for (auto strip = static_cast<size_t>(firstStrip - mStripNumber.begin()); strip < mStripNumber.size(); ++strip) {
      const double stripTop = top + static_cast<double>(mStripNumber[strip]) * mStripHeight;
      if (stripTop > y1) break;
      const double from = std::max(y0, stripTop);
      const double to = std::min(y1, stripTop + mStripHeight - 1);
      double left = 0, right = 0;
      if (from > to || !span(from, to, left, right)) continue;
      const auto begin = mStripX.begin() + mStripStart[strip];
      const auto end = mStripX.begin() + mStripStart[strip + 1];
      const auto first = std::lower_bound(begin, end, Clamp(std::ceil(left)));
      // Only where it may spare many pixels their accept.
      double innerLeft = 0, innerRight = -1;
      if (end - first < 32 || !inner(from, to, innerLeft, innerRight)) innerRight = innerLeft - 1;
      for (auto at = first; at != end && *at <= right; ++at) {
        const uint32_t pixel = mStripPixel[static_cast<size_t>(at - mStripX.begin())];
        if (mY[pixel] >= y0 && mY[pixel] <= y1 &&
            ((*at >= innerLeft && *at <= innerRight) || accept(mX[pixel], mY[pixel])))
          visit(pixel);
      }
    }
  }

private:
  static int32_t Clamp(double v) {
    if (!(v > INT32_MIN)) return INT32_MIN;
    if (!(v < INT32_MAX)) return INT32_MAX;
    return static_cast<int32_t>(v);
  }

  // The strips: about two sample spacings of the middle 80 % of the pixels
  // high, so that pixels far out do not coarsen them. Only the strips that
  // hold a pixel are kept, so that pixels spread over millions of rows (a
  // corner next to the eye's plane) cost no more than close ones.
  void BuildStrips() const;
  void BuildHull() const;

  // Counting sorts by column, then by row, when the pixels span a modest
  // range; a comparison sort otherwise.
  static Array<uint32_t> SortedByRowAndColumn(const Array<TSamplePixel>& pixels);

  Array<int32_t> mX{Kept()}, mY{Kept()};   // per pixel: its column and row
  Array<uint32_t> mSampleStart{Kept()};    // per pixel: its first sample in mSamples
  Array<uint32_t> mSamples{Kept()};
  // The strips that hold a pixel, built when first asked for.
  mutable bool mStripsBuilt = false;
  mutable int32_t mStripHeight = 1;
  mutable int64_t mTop = 0;
  mutable Array<int64_t> mStripNumber{Kept()};   // per strip: its rows are mTop + number x height on
  mutable Array<uint32_t> mStripStart{Kept()};   // per strip: its first entry in mStripX
  mutable Array<int32_t> mStripX{Kept()};        // the pixels' columns, strip by strip
  mutable Array<uint32_t> mStripPixel{Kept()};   // and their numbers
  mutable bool mHullBuilt = false;
  mutable Array<ScreenPoint> mHull{Kept()};  // the corners of the pixels' convex hull

  friend class PixelBits;
};

// The sample pixels of a box of rows and columns as one bit each, row after
// row: the pixels of a footprint within the box are found row by row from
// the row's span, 64 columns at a time, and numbered by the bits before them.
// The box is the pixels' own, cut down to the view and half a view around it
// when the pixels spread so far that the bits would outnumber them many times.
class PixelBits {
public:
  PixelBits(const SamplePixels& pixels, const ViewFrame& frame);

  bool Usable() const { return mUsable; }
  // Its rows, when usable.
  int64_t Top() const { return mTop; }
  int64_t Bottom() const { return mBottom; }
  // The numbers of the pixels outside the box, when usable.
  const Array<uint32_t>& Outside() const { return mOutside; }

  // Does the box hold every pixel of the rows y0 to y1 and the columns x0 to x1?
  bool Covers(double x0, double y0, double x1, double y1) const {
    if (mWhole) return mUsable;
    return mUsable && x0 >= static_cast<double>(mLeft) && x1 <= static_cast<double>(mRight) &&
           y0 >= static_cast<double>(mTop) && y1 <= static_cast<double>(mBottom);
  }

  // SamplePixels::ForEach for rows and spans that the box covers: the span of
  // a few rows at a time, then their bits.
  template <class Span, class Accept, class Visit>
  void ForEach(double y0, double y1, Span&& span, Accept&& accept, Visit&& visit) const {
    if (!(y0 <= y1) || y1 < static_cast<double>(mTop) || y0 > static_cast<double>(mBottom)) return;
    const int64_t last = std::min(mBottom, static_cast<int64_t>(std::floor(y1)));
    for (int64_t first = std::max(mTop, static_cast<int64_t>(std::ceil(y0))); first <= last; first += RowsPerSpan) {
      const int64_t end = std::min(last, first + RowsPerSpan - 1);
      double left = 0, right = 0;
      if (!span(static_cast<double>(first), static_cast<double>(end), left, right)) continue;
      for (int64_t y = first; y <= end; ++y) VisitRow(y, left, right, accept, visit);
    }
  }

  // Calls visit(pixel number) for every pixel of the rows y0 to y1 and the
  // columns x0 to x1 that narrow(y, left, right) keeps in its row: it cuts
  // [left, right] down for row y (false: nothing is left). The box must cover
  // the rows and columns.
  template <class Narrow, class Visit>
  __attribute__((always_inline)) void ForEachInRows(double x0, double y0, double x1, double y1, Narrow&& narrow,
                                                    Visit&& visit) const {
    if (!(y0 <= y1) || y1 < static_cast<double>(mTop) || y0 > static_cast<double>(mBottom)) return;
    const int64_t last = std::min(mBottom, static_cast<int64_t>(std::floor(y1)));
    for (int64_t y = std::max(mTop, static_cast<int64_t>(std::ceil(y0))); y <= last; ++y) {
      double left = x0, right = x1;
      if (narrow(static_cast<double>(y), left, right))
        VisitRow(y, left, right, [](double, double) { return true; }, visit);
    }
  }

  // Calls visit(pixel number) for every pixel of row y from left to right.
  template <class Visit>
  void ForEachInRow(int64_t y, double left, double right, Visit&& visit) const {
    if (y >= mTop && y <= mBottom) VisitRow(y, left, right, [](double, double) { return true; }, visit);
  }

private:
  // std::ceil and std::floor, without their call, of a value between the
  // box's first and last column.
  static int64_t Ceil(double v) {
    const auto i = static_cast<int64_t>(v);
    return static_cast<double>(i) < v ? i + 1 : i;
  }
  static int64_t Floor(double v) {
    const auto i = static_cast<int64_t>(v);
    return static_cast<double>(i) > v ? i - 1 : i;
  }

  // The pixels of row y from left to right that accept(x, y) takes, cut to
  // the box in double precision (a span may reach far out, or be no number).
  template <class Accept, class Visit>
  __attribute__((always_inline)) void VisitRow(int64_t y, double left, double right, Accept&& accept,
                                               Visit&& visit) const {
    const double lo = std::max(left, static_cast<double>(mLeft));
    const double hi = std::min(right, static_cast<double>(mRight));
    if (!(lo <= hi)) return;
    const int64_t from = Ceil(lo) - mLeft;
    const int64_t to = Floor(hi) - mLeft;
    if (from > to) return;
    const size_t rowStart = static_cast<size_t>(y - mTop) * mRowWords;
    for (int64_t w = from / 64; w <= to / 64; ++w) {
      const size_t word = rowStart + static_cast<size_t>(w);
      uint64_t wanted = mBits[word];
      if (w == to / 64) wanted &= ~uint64_t{0} >> (63 - to % 64);
      // The pixels of a word are numbered in column order: the first one
      // wanted after those cut off in front of the span.
      uint32_t number = mFirst[word];
      if (w == from / 64 && from % 64 != 0) {
        const uint64_t before = ~uint64_t{0} << (from % 64);
        number += BitCount(wanted & ~before);
        wanted &= before;
      }
      for (; wanted; wanted &= wanted - 1, ++number)
        if (accept(static_cast<double>(mLeft + w * 64 + std::countr_zero(wanted)), static_cast<double>(y)))
          visit(number);
    }
  }

  static constexpr int64_t RowsPerSpan = 8;
  bool mUsable = false;
  bool mWhole = false;  // the box holds every pixel
  int64_t mLeft = 0, mTop = 0, mRight = -1, mBottom = -1;
  size_t mRowWords = 0;
  Array<uint64_t> mBits{Kept()};
  Array<uint32_t> mFirst{Kept()};  // per word: the number of its first pixel
  Array<uint32_t> mOutside{Kept()};
};

}  // namespace draworder
