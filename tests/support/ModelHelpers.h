#pragma once
// What the tests of both programs' models share: the present parameters of a
// windowless software device, text in and out of buffers and parameter
// blocks, and the message an action raises. Free of GoogleTest, so a fuzz
// target may use it.
#include <cstring>
#include <string>

#include "library/JX_BlockPar.h"
#include "library/JX_Buf.h"
#include "platform/d3d8/d3d8.h"
#include "platform/rtl/SysUtils.h"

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
