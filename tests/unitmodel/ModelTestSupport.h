#pragma once
// What the unit model's tests share: the editor's camera, the shared model
// test helpers (ModelHelpers.h) and the model's lists walked as the tests need
// them. Free of GoogleTest, so a fuzz target may use it.
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "scene/VOper.h"
#include "tests/support/ModelHelpers.h"
#include "unitmodel/QDPoint.h"
#include "unitmodel/UnitGlobals.h"

// The editor's camera on a panel of 800 x 600 pixels: eye (0, 0, -3500)
// looking at the origin, +y up, a field of view of 40 degrees, scale the panel
// width, near and far 500 before and behind the origin.
inline constexpr float EditorPanelWidth = 800.0f;
inline constexpr double EditorCameraDistance = 3500.0;

inline void SetEditorCamera() {
  ViewCenterX = EditorPanelWidth / 2;
  ViewCenterY = 300.0f;
  MatrixLookAt({0, 0, -3500}, {0, 0, 0}, {0, 1, 0}, ViewMatrix);
  const float d = static_cast<float>(EditorCameraDistance);
  MatrixProjection(ProjMatrix, d - 500, d + 500, static_cast<float>(40 * std::numbers::pi / 180),
                   EditorPanelWidth);
  MatrixMultiply(ProjMatrix, ViewMatrix, ViewProj);
}

// The model's hand-made lists, walked as the tests need them.
template <class T>
int ListCount(const T* first) {
  int n = 0;
  for (const T* e = first; e; e = e->Next) ++n;
  return n;
}

// Element n of the list, nullptr past its end.
template <class T>
T* ListNth(T* first, int n) {
  T* element = first;
  for (int i = 0; i < n && element; ++i) element = element->Next;
  return element;
}

// The position of element in the list, -1 when it is not there.
template <class T>
int ListIndexOf(const T* first, const T* element) {
  int n = 0;
  for (const T* e = first; e; e = e->Next, ++n)
    if (e == element) return n;
  return -1;
}

inline std::vector<TPointQD*> SelectedPoints() {
  std::vector<TPointQD*> points;
  for (TPointQD* p = PointFirst; p; p = p->Next)
    if (p->Selected) points.push_back(p);
  return points;
}
