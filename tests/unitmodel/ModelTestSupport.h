#pragma once
// What the model tests share: the editor's camera, the present parameters of a
// windowless software device, unit text in and out of parameter blocks, and
// the message an action raises. Free of GoogleTest, so a fuzz target may use it.
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "library/JX_BlockPar.h"
#include "library/JX_Buf.h"
#include "platform/d3d8/d3d8.h"
#include "platform/rtl/SysUtils.h"
#include "unitmodel/QDPoint.h"
#include "unitmodel/UnitGlobals.h"
#include "unitmodel/VOper.h"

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

// A windowed back buffer of width x height in format with a 16-bit depth
// buffer, the way the editor's device is made.
inline D3DPRESENT_PARAMETERS WindowlessPresentParameters(UINT width, UINT height,
                                                         D3DFORMAT format = D3DFMT_A8R8G8B8) {
  D3DPRESENT_PARAMETERS params{};
  params.BackBufferWidth = width;
  params.BackBufferHeight = height;
  params.BackBufferFormat = format;
  params.SwapEffect = D3DSWAPEFFECT_DISCARD;
  params.Windowed = TRUE;
  params.EnableAutoDepthStencil = TRUE;
  params.AutoDepthStencilFormat = D3DFMT_D16;
  return params;
}

inline std::string BytesOf(const TBufJX& buf) {
  return std::string(static_cast<const char*>(buf.Buf), static_cast<size_t>(buf.Len));
}

// The block as the unit file writes it.
inline std::string TextOf(TBlockParJX& block) {
  TBufJX buf;
  block.SaveToBufA(buf, 0);
  return BytesOf(buf);
}

// Loads text into block as the unit file's reader does.
inline void LoadBlockText(TBlockParJX& block, const std::string& text) {
  TBufJX buf;
  buf.SetLen(static_cast<int32_t>(text.size()));
  std::memcpy(buf.Buf, text.data(), text.size());
  buf.PointerSet(0);
  block.LoadFromBuf(buf, false);
}

// The message of the Exception that action raises, or "(nothing raised)".
template <typename Action>
std::string MessageOf(Action action) {
  try {
    action();
  } catch (const Exception& e) {
    return e.what();
  }
  return "(nothing raised)";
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
