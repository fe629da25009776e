// The choice loop and the placing of the triangles no sample sees.
#include "uniteditor/draworder/Choice.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "uniteditor/draworder/DrawOrder.h"
#include "unitmodel/UnitGlobals.h"

namespace draworder {

namespace {

// A set of list numbers that finds its smallest member quickly: a bit per
// list and a bit per non-empty word.
class ListSet {
public:
  explicit ListSet(size_t size)
      : mWords(NewArray<uint64_t>((size + 63) / 64, 0)), mSummary(NewArray<uint64_t>((mWords.size() + 63) / 64, 0)) {}

  void Set(uint32_t n, bool on) {
    uint64_t& word = mWords[n / 64];
    const uint64_t bit = uint64_t{1} << (n % 64);
    word = on ? word | bit : word & ~bit;
    uint64_t& summary = mSummary[n / 4096];
    const uint64_t wordBit = uint64_t{1} << (n / 64 % 64);
    summary = word ? summary | wordBit : summary & ~wordBit;
  }

  // The smallest member, or false when the set is empty.
  bool First(uint32_t& n) const {
    for (size_t s = 0; s < mSummary.size(); ++s) {
      if (!mSummary[s]) continue;
      const size_t w = s * 64 + static_cast<size_t>(std::countr_zero(mSummary[s]));
      n = static_cast<uint32_t>(w * 64 + static_cast<size_t>(std::countr_zero(mWords[w])));
      return true;
    }
    return false;
  }

private:
  Array<uint64_t> mWords;
  Array<uint64_t> mSummary;
};

// Takes the triangles off the sample lists into DrawList: always the front
// triangle of the first list whose front nothing covers in any list, else the
// front of the last non-empty list (triangles that cover each other).
class Chooser {
public:
  Chooser(SampleLists& lists, size_t triangleCount)
      : mLists(lists), mFront(lists.start.begin(), lists.start.end() - 1, Kept()),
        mCovered(NewArray<int32_t>(triangleCount, 0)), mRemoved(NewArray<uint8_t>(triangleCount, 0)),
        mMemberStart(NewArray<uint32_t>(triangleCount + 1, 0)), mFree(mFront.size()) {
    const size_t listCount = mFront.size();
    for (size_t s = 0; s < listCount; ++s)
      for (uint32_t k = lists.start[s]; k < lists.start[s + 1]; ++k) {
        ++mMemberStart[lists.triangles[k] + 1];
        if (k > lists.start[s]) ++mCovered[lists.triangles[k]];
      }
    for (size_t t = 0; t < triangleCount; ++t) mMemberStart[t + 1] += mMemberStart[t];
    mMembers.resize(lists.triangles.size());
    Array<uint32_t> fill(mMemberStart.begin(), mMemberStart.end() - 1, Kept());
    for (uint32_t s = 0; s < listCount; ++s)
      for (uint32_t k = lists.start[s]; k < lists.start[s + 1]; ++k) mMembers[fill[lists.triangles[k]]++] = s;
    for (uint32_t s = 0; s < listCount; ++s)
      if (!Empty(s) && mCovered[Front(s)] == 0) mFree.Set(s, true);
    mLast = static_cast<int64_t>(listCount) - 1;
  }

  bool Listed(uint32_t triangle) const { return mMemberStart[triangle + 1] > mMemberStart[triangle]; }

  // The next triangle, or false when every list is empty.
  bool Next(uint32_t& triangle) {
    uint32_t list = 0;
    if (mFree.First(list)) {
      triangle = Front(list);
    } else {
      while (mLast >= 0 && Empty(static_cast<uint32_t>(mLast))) --mLast;
      if (mLast < 0) return false;
      triangle = Front(static_cast<uint32_t>(mLast));
    }
    Remove(triangle);
    return true;
  }

private:
  bool Empty(uint32_t s) const { return mFront[s] == mLists.start[s + 1]; }
  uint32_t Front(uint32_t s) const { return mLists.triangles[mFront[s]]; }

  void Remove(uint32_t triangle) {
    mRemoved[triangle] = 1;
    for (uint32_t m = mMemberStart[triangle]; m < mMemberStart[triangle + 1]; ++m) {
      const uint32_t s = mMembers[m];
      if (Empty(s) || Front(s) != triangle) continue;
      while (!Empty(s) && mRemoved[Front(s)]) ++mFront[s];
      mFree.Set(s, false);
      if (Empty(s)) continue;
      const uint32_t next = Front(s);
      if (--mCovered[next] == 0)
        for (uint32_t n = mMemberStart[next]; n < mMemberStart[next + 1]; ++n)
          if (!Empty(mMembers[n]) && Front(mMembers[n]) == next) mFree.Set(mMembers[n], true);
    }
  }

  SampleLists& mLists;
  Array<uint32_t> mFront;        // per list: where its first triangle not yet taken stands
  Array<int32_t> mCovered;       // per triangle: the lists in which something stands before it
  Array<uint8_t> mRemoved;
  Array<uint32_t> mMemberStart;  // per triangle: its lists, in mMembers
  Array<uint32_t> mMembers{Kept()};
  ListSet mFree;  // the lists whose front nothing covers
  int64_t mLast = -1;
};

// ---- The triangles no sample sees ------------------------------------------------------

void InsertMissedOneByOne(const Array<TTriangleQD*>& missed) {
  for (TTriangleQD* triangle : missed) {
    const float depth = DrawOrderMeanDepth(*triangle);
    auto at = DrawList.begin();
    while (at != DrawList.end() && DrawOrderMeanDepth(**at) <= depth) ++at;
    DrawList.insert(at, triangle);
  }
}

// Each missed triangle, one after the other, goes before the first listed
// triangle that lies farther. Such an insertion never changes the running
// maximum of the depths before the listed triangles, so each one's gap follows
// from that maximum, and within a gap they stand by depth in list order.
void InsertMissed(const Array<TTriangleQD*>& missed) {
  if (missed.empty()) return;
  Array<float> runningMax = NewArray<float>(DrawList.size());
  bool ordered = true;
  float highest = -std::numeric_limits<float>::infinity();
  for (size_t k = 0; k < DrawList.size(); ++k) {
    const float depth = DrawOrderMeanDepth(*DrawList[k]);
    ordered = ordered && !std::isnan(depth);
    highest = std::max(highest, depth);
    runningMax[k] = highest;
  }
  struct Placed {
    size_t gap;
    float depth;
    TTriangleQD* triangle;
  };
  Array<Placed> placed = NewArray<Placed>();
  for (TTriangleQD* triangle : missed) {
    const float depth = DrawOrderMeanDepth(*triangle);
    ordered = ordered && !std::isnan(depth);
    const size_t gap = std::upper_bound(runningMax.begin(), runningMax.end(), depth) - runningMax.begin();
    placed.push_back({gap, depth, triangle});
  }
  if (!ordered) {  // a depth that compares with nothing: the plain way
    InsertMissedOneByOne(missed);
    return;
  }
  std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
    return a.gap != b.gap ? a.gap < b.gap : a.depth < b.depth;
  });
  std::vector<TTriangleQD*> merged;
  merged.reserve(DrawList.size() + placed.size());
  size_t next = 0;
  for (size_t k = 0; k <= DrawList.size(); ++k) {
    for (; next < placed.size() && placed[next].gap == k; ++next) merged.push_back(placed[next].triangle);
    if (k < DrawList.size()) merged.push_back(DrawList[k]);
  }
  DrawList = std::move(merged);
}

}  // namespace

void ChooseOrder(SampleLists& lists, const Array<TTriangleQD*>& triangles) {
  Chooser chooser(lists, triangles.size());
  DrawList.reserve(triangles.size());
  for (uint32_t next = 0; chooser.Next(next);) DrawList.push_back(triangles[next]);

  // Thin slivers can slip between all seven samples; they are drawn all the same.
  Array<TTriangleQD*> missed = NewArray<TTriangleQD*>();
  for (uint32_t i = 0; i < triangles.size(); ++i)
    if (!chooser.Listed(i) && DrawOrderShowsOnScreen(*triangles[i])) missed.push_back(triangles[i]);
  InsertMissed(missed);
}

}  // namespace draworder
