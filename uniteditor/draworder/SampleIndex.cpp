// The index's construction: the pixels sorted (counting sorts where their
// range allows), their strips when first asked for, and their bits.
#include "uniteditor/draworder/SampleIndex.h"

#include <algorithm>
#include <cmath>

namespace draworder {

// Pixels with equal x and y are adjacent after the sort, so each run becomes one pixel.
// mSampleStart[k] is where that pixel's samples begin in mSamples. For example, samples (2,1),
// (0,0), (2,1) give order [1,0,2], pixels (0,0) and (2,1), and mSampleStart [0,1,3].
SamplePixels::SamplePixels(const Array<TSamplePixel>& samples) {
  Array<uint32_t> order = SortedByRowAndColumn(samples);
  mX.reserve(order.size());
  mY.reserve(order.size());
  mSampleStart.reserve(order.size() + 1);
  for (size_t k = 0; k < order.size(); ++k) {
    const TSamplePixel& p = samples[order[k]];
    if (k == 0 || p.x != mX.back() || p.y != mY.back()) {
      mX.push_back(p.x);
      mY.push_back(p.y);
      mSampleStart.push_back(static_cast<uint32_t>(k));
    }
  }
  // The closing entry lets SamplesEnd read mSampleStart[pixel + 1] for the last pixel.
  mSampleStart.push_back(static_cast<uint32_t>(order.size()));
  mSamples = std::move(order);
}

void SamplePixels::BuildStrips() const {
  // Set before the empty return, so that no pixels is not built again.
  mStripsBuilt = true;
  if (mX.empty()) return;
  // Copies, since nth_element reorders them.
  Array<int32_t> xs(mX, Kept()), ys(mY, Kept());
  const auto percentile = [](Array<int32_t>& v, double f) {
    auto at = v.begin() + static_cast<ptrdiff_t>(f * static_cast<double>(v.size() - 1));
    std::nth_element(v.begin(), at, v.end());
    return static_cast<double>(*at);
  };
  // The middle 80 % of the pixels spread over width by height. For example, 1000 pixels in 100 by
  // 80 give sqrt(8000 / 800) ≈ 3.16, so the height is lround(6.32) = 6, kept within 1..64.
  const double width = percentile(xs, 0.9) - percentile(xs, 0.1) + 1;
  const double height = percentile(ys, 0.9) - percentile(ys, 0.1) + 1;
  const double spacing = std::sqrt(width * height / (0.8 * static_cast<double>(mX.size())));
  mStripHeight = std::clamp(static_cast<int32_t>(std::lround(2 * spacing)), 1, 64);
  mTop = mY.front();  // the pixels come in row, then column order

  // Each strip's pixels are one run of them; within it they go by column.
  const size_t count = mX.size();
  mStripPixel.resize(count);
  for (uint32_t k = 0; k < count; ++k) mStripPixel[k] = k;
  // Rows are at or below mTop, so the division floors, and int64_t keeps the difference from
  // overflowing.
  const auto stripOf = [&](size_t k) { return (int64_t{mY[k]} - mTop) / mStripHeight; };
  // Rows are sorted, so each strip is one run of pixel numbers. The run is sorted by column, with
  // equal columns in pixel order, which is row order.
  for (size_t begin = 0; begin < count;) {
    const int64_t strip = stripOf(begin);
    size_t end = begin + 1;
    while (end < count && stripOf(end) == strip) ++end;
    std::sort(mStripPixel.begin() + static_cast<ptrdiff_t>(begin), mStripPixel.begin() + static_cast<ptrdiff_t>(end),
              [&](uint32_t a, uint32_t b) { return mX[a] != mX[b] ? mX[a] < mX[b] : a < b; });
    // Only strips that hold a pixel are stored, in rising order, for ForEach's lower_bound.
    mStripNumber.push_back(strip);
    mStripStart.push_back(static_cast<uint32_t>(begin));
    begin = end;
  }
  // The closing entry ends the last strip.
  mStripStart.push_back(static_cast<uint32_t>(count));
  mStripX.resize(count);
  // The columns in strip order, so a strip's columns can be binary searched.
  for (size_t k = 0; k < count; ++k) mStripX[k] = mX[mStripPixel[k]];
}

bool SamplePixels::AllWithin(double a, double b, double c) const {
  if (mX.empty()) return true;
  // The first and the last pixel lie on the hull: most half-planes asked of
  // (a triangle's cuts) leave one of them out, and need no hull.
  const size_t last = mX.size() - 1;
  // Written as !(... >= 0) so that a NaN coefficient answers false.
  if (!(a * mX[0] + b * mY[0] + c >= 0) || !(a * mX[last] + b * mY[last] + c >= 0)) return false;
  if (!mHullBuilt) BuildHull();
  for (const ScreenPoint& p : mHull)
    if (!(a * p.x + b * p.y + c >= 0)) return false;
  return true;
}

// The hull of the first and the last pixel of each row (the others lie
// between them), taken in the order the pixels are sorted, by row, then
// column.
void SamplePixels::BuildHull() const {
  mHullBuilt = true;
  Array<ScreenPoint> ends(Kept());
  // A pixel is kept when it starts or ends its row. The k == 0 and last-index tests come first, so
  // mY[k - 1] and mY[k + 1] stay in range.
  for (size_t k = 0; k < mX.size(); ++k)
    if (k == 0 || k + 1 == mX.size() || mY[k - 1] != mY[k] || mY[k + 1] != mY[k])
      ends.push_back({static_cast<double>(mX[k]), static_cast<double>(mY[k])});
  // The hull needs at least 3 points, so fewer are copied as they are.
  if (ends.size() < 3) {
    mHull = ends;
    return;
  }
  // The row-then-column order of the pixels meets the hull's sortedness rule; the room is count +
  // 1, then cut to its corner count.
  mHull.resize(ends.size() + 1);
  mHull.resize(SortedPointsHull(ends.data(), ends.size(), mHull.data()));
}

Array<uint32_t> SamplePixels::SortedByRowAndColumn(const Array<TSamplePixel>& pixels) {
  Array<uint32_t> order = NewArray<uint32_t>(pixels.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  if (pixels.empty()) return order;
  int64_t minX = INT64_MAX, maxX = INT64_MIN, minY = INT64_MAX, maxY = INT64_MIN;
  for (const TSamplePixel& p : pixels) {
    minX = std::min<int64_t>(minX, p.x);
    maxX = std::max<int64_t>(maxX, p.x);
    minY = std::min<int64_t>(minY, p.y);
    maxY = std::max<int64_t>(maxY, p.y);
  }
  // Counting sorts only while each count array stays near the pixel count. For example, 1000
  // pixels allow a spread below 8096.
  const auto limit = static_cast<int64_t>(4 * pixels.size() + 4096);
  if (maxX - minX >= limit || maxY - minY >= limit) {
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
      const TSamplePixel& p = pixels[a];
      const TSamplePixel& q = pixels[b];
      return p.y != q.y ? p.y < q.y : p.x < q.x;
    });
    return order;
  }
  Array<uint32_t> sorted = NewArray<uint32_t>(order.size());
  // Each key is counted at key + 1, so the prefix sums give each key's first slot. The sort is
  // stable, so the row pass keeps the column order within a row. For example, keys [1,0,1] give
  // starts [0,1,3] and the result [1,0,2].
  const auto pass = [&](auto key, int64_t range) {
    Array<uint32_t> start = NewArray<uint32_t>(static_cast<size_t>(range) + 2, 0);
    for (uint32_t i : order) ++start[key(pixels[i]) + 1];
    for (size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
    for (uint32_t i : order) sorted[start[key(pixels[i])]++] = i;
    // The result moves into order, and sorted becomes scratch for the next pass.
    order.swap(sorted);
  };
  pass([&](const TSamplePixel& p) { return static_cast<size_t>(p.x - minX); }, maxX - minX);
  pass([&](const TSamplePixel& p) { return static_cast<size_t>(p.y - minY); }, maxY - minY);
  return order;
}

PixelBits::PixelBits(const SamplePixels& pixels, const ViewFrame& frame) {
  if (pixels.mX.empty()) return;
  int64_t left = INT64_MAX, top = INT64_MAX, right = INT64_MIN, bottom = INT64_MIN;
  for (size_t k = 0; k < pixels.mX.size(); ++k) {
    left = std::min<int64_t>(left, pixels.mX[k]);
    right = std::max<int64_t>(right, pixels.mX[k]);
    top = std::min<int64_t>(top, pixels.mY[k]);
    bottom = std::max<int64_t>(bottom, pixels.mY[k]);
  }
  const auto words = [](int64_t l, int64_t t, int64_t r, int64_t b) {
    return static_cast<double>((r - l) / 64 + 1) * static_cast<double>(b - t + 1);
  };
  const double most = 4.0 * static_cast<double>(pixels.mX.size()) + 65536;
  // Counted in 64-bit words. For example, columns 0..127 over 10 rows need 2 × 10 = 20 words.
  mWhole = words(left, top, right, bottom) <= most;
  if (!mWhole) {
    // The view is 2 centreX wide and 2 centreY high.
    left = std::max<int64_t>(left, static_cast<int64_t>(std::floor(-frame.centreX)));
    right = std::min<int64_t>(right, static_cast<int64_t>(std::ceil(3 * frame.centreX)));
    top = std::max<int64_t>(top, static_cast<int64_t>(std::floor(-frame.centreY)));
    bottom = std::min<int64_t>(bottom, static_cast<int64_t>(std::ceil(3 * frame.centreY)));
    // Returns with mUsable still false when the cut box is empty or still too large.
    if (left > right || top > bottom || words(left, top, right, bottom) > most) return;
  }
  mLeft = left;
  mTop = top;
  mRight = right;
  mBottom = bottom;
  mRowWords = static_cast<size_t>((right - left) / 64 + 1);
  const size_t total = mRowWords * static_cast<size_t>(bottom - top + 1);
  mBits.assign(total, 0);
  mFirst.assign(total, 0);
  for (size_t k = 0; k < pixels.mX.size(); ++k) {
    const int64_t x = pixels.mX[k], y = pixels.mY[k];
    // These pixels are listed by number and left out of the bits.
    if (x < left || x > right || y < top || y > bottom) {
      mOutside.push_back(static_cast<uint32_t>(k));
      continue;
    }
    const size_t word = static_cast<size_t>(y - top) * mRowWords + static_cast<size_t>(x - left) / 64;
    // Within a word the pixels are consecutive numbers, so the first one stored, with the bits
    // before a column, numbers each pixel.
    if (!mBits[word]) mFirst[word] = static_cast<uint32_t>(k);  // the pixels come in row, then column order
    mBits[word] |= uint64_t{1} << ((x - left) % 64);
  }
  // Set last, so every early return leaves the bits unusable.
  mUsable = true;
}

}  // namespace draworder
