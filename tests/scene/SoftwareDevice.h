#pragma once
// Our software Direct3D device without a window, installed as the program's
// Dev for the lifetime of the object: the model (QDUnit's or QDWorld's) draws
// into its back buffer and a test reads pixels back. Link platform_d3d8_device.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/d3d8/d3d8.h"
#include "scene/ProgramServices.h"
#include "tests/support/ModelHelpers.h"

class SoftwareDevice {
public:
  SoftwareDevice(UINT width, UINT height) {
    mD3D = Direct3DCreate8(D3D_SDK_VERSION);
    if (!mD3D) {
      ADD_FAILURE() << "Direct3DCreate8";
      return;
    }
    D3DPRESENT_PARAMETERS params = WindowlessPresentParameters(width, height);
    if (FAILED(mD3D->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                  &params, &mDevice)))
      ADD_FAILURE() << "CreateDevice";
    Dev = mDevice;
  }
  ~SoftwareDevice() {
    Dev = nullptr;
    if (mDevice) mDevice->Release();
    if (mD3D) mD3D->Release();
  }
  SoftwareDevice(const SoftwareDevice&) = delete;
  SoftwareDevice& operator=(const SoftwareDevice&) = delete;

  IDirect3DDevice8* device() const { return mDevice; }

  // Clear to opaque black with depth 1, BeginScene, and the frame's fixed states.
  void BeginFrame() {
    mDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    mDevice->BeginScene();
    mDevice->SetRenderState(D3DRS_COLORVERTEX, 1);
    mDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    mDevice->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    mDevice->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    mDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    mDevice->SetRenderState(D3DRS_CLIPPING, 0);
    mDevice->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    mDevice->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    mDevice->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  }
  void EndFrame() { mDevice->EndScene(); }

  // The back buffer's pixel (x, y) as A8R8G8B8; 0 when it cannot be read.
  uint32_t Pixel(int32_t x, int32_t y) const {
    IDirect3DSurface8* surface = nullptr;
    if (FAILED(mDevice->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &surface))) return 0;
    D3DLOCKED_RECT rect{};
    uint32_t value = 0;
    if (SUCCEEDED(surface->LockRect(&rect, nullptr, 0))) {
      value = static_cast<const uint32_t*>(rect.pBits)[y * (rect.Pitch / 4) + x];
      surface->UnlockRect();
    }
    surface->Release();
    return value;
  }

private:
  IDirect3D8* mD3D = nullptr;
  IDirect3DDevice8* mDevice = nullptr;
};
