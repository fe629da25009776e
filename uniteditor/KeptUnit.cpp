/*
 * Takes a snapshot of the unit model and rebuilds the model from it. The constructor writes the
 * elements into mFile and then walks the point, triangle and line lists in order, recording per
 * element what the block leaves out. Restore clears the document, reads mFile back and walks the
 * new lists alongside those vectors, pairing elements by position. The copied triangle and the
 * copied track are kept as list positions, because the old pointers do not survive the clear;
 * ElementAt turns them back into pointers.
 */
#include "uniteditor/KeptUnit.h"

#include "unitmodel/QDKey.h"
#include "unitmodel/QDLine.h"
#include "unitmodel/QDPoint.h"
#include "unitmodel/QDTriangle.h"
#include "unitmodel/UnitFile.h"

namespace {

// Slots 0..2 are triangle corners and slots 3 and 4 a line's start and end, so one integer tells
// which kind of element a TrackPlace names.
constexpr int32_t CornerCount = 3;
constexpr int32_t LineStartSlot = CornerCount;  // then the end's

TKeyQD* TrackOf(TTriangleQD& triangle, int32_t corner) { return triangle.Corners[corner].Diffuse; }
TKeyQD* TrackOf(TLineQD& line, int32_t slot) {
  // Any slot other than 3 gives the line's end track.
  return slot == LineStartSlot ? line.DiffuseStart : line.DiffuseEnd;
}

// The element at position in its list; nullptr past the end.
template <class T>
T* ElementAt(T* first, size_t position) {
  // Follows Next pointers: position 0 is first itself, and asking for position 2 in a list of two
  // elements gives nullptr.
  for (; first && position > 0; first = first->Next) --position;
  return first;
}

}  // namespace

// The key group and the time are taken first, before the save runs.
TKeptUnit::TKeptUnit() : mKeyGroupCurrent(KeyGroupCurrent), mKeyTime(KeyTime) {
  UnitSaveBlock(mFile);
  for (const TPointQD* p = PointFirst; p; p = p->Next) mPoints.push_back({p->Pos, p->Selected});
  size_t position = 0;
  for (TTriangleQD* t = TriangleFirst; t; t = t->Next, ++position) {
    TriangleState state{{}, {}, {}, t->Selected, t->CurrentCorner};
    for (int32_t c = 0; c < CornerCount; ++c) {
      state.U[c] = t->Corners[c].U;
      state.V[c] = t->Corners[c].V;
      state.CurrentKey[c] = TrackOf(*t, c)->CurrentKey;
      // A copied track is looked for on every corner; if several matched, the last match would
      // win.
      if (KeyCopied == TrackOf(*t, c)) mCopiedTrack = TrackPlace{position, c};
    }
    // Positions count from 0, so the third triangle in the list is stored as 2.
    if (TriangleCopied == t) mCopiedTriangle = position;
    mTriangles.push_back(state);
  }
  position = 0;
  for (TLineQD* l = LineFirst; l; l = l->Next, ++position) {
    mLines.push_back({{l->DiffuseStart->CurrentKey, l->DiffuseEnd->CurrentKey}, l->Selected, l->SelectedEnd});
    // The line's start is slot 3 and its end slot 4, the same numbering Restore uses to tell lines
    // from triangles.
    for (int32_t slot : {LineStartSlot, LineStartSlot + 1})
      if (KeyCopied == TrackOf(*l, slot)) mCopiedTrack = TrackPlace{position, slot};
  }
  mFailedTextures.HoldFailed();
}

void TKeptUnit::Restore() {
  // The document is emptied first, so the load builds the lists from scratch rather than appending
  // to them.
  UnitClearDocument();
  UnitLoadBlock(mFile);
  auto point = mPoints.begin();
  // Each walk stops at the shorter of the list and the vector: states left over are ignored, and
  // elements left over keep what the load gave them.
  for (TPointQD* p = PointFirst; p && point != mPoints.end(); p = p->Next, ++point) {
    p->Pos = point->Pos;
    p->SetSelected(point->Selected);
  }
  auto triangle = mTriangles.begin();
  for (TTriangleQD* t = TriangleFirst; t && triangle != mTriangles.end(); t = t->Next, ++triangle) {
    for (int32_t c = 0; c < CornerCount; ++c) {
      t->Corners[c].U = triangle->U[c];
      t->Corners[c].V = triangle->V[c];
      TrackOf(*t, c)->CurrentKey = triangle->CurrentKey[c];
    }
    t->Selected = triangle->Selected;
    t->CurrentCorner = triangle->CurrentCorner;
  }
  auto line = mLines.begin();
  for (TLineQD* l = LineFirst; l && line != mLines.end(); l = l->Next, ++line) {
    l->DiffuseStart->CurrentKey = line->CurrentKey[0];
    l->DiffuseEnd->CurrentKey = line->CurrentKey[1];
    l->Selected = line->Selected;
    l->SelectedEnd = line->SelectedEnd;
  }
  // If the list is now shorter than the stored position, ElementAt yields nullptr and
  // TriangleCopied becomes nullptr.
  if (mCopiedTriangle) TriangleCopied = ElementAt(TriangleFirst, *mCopiedTriangle);
  if (mCopiedTrack) {
    const TrackPlace& place = *mCopiedTrack;
    // Slots below 3 name a triangle corner, the others a line end; when the element is no longer
    // there, KeyCopied is left as it is.
    if (place.Slot < CornerCount) {
      if (TTriangleQD* t = ElementAt(TriangleFirst, place.Element)) KeyCopied = TrackOf(*t, place.Slot);
    } else if (TLineQD* l = ElementAt(LineFirst, place.Element)) {
      KeyCopied = TrackOf(*l, place.Slot);
    }
  }
  // The key group and the time are put back last, after every element has been restored.
  KeyGroupCurrent = mKeyGroupCurrent;
  KeyTime = mKeyTime;
}
