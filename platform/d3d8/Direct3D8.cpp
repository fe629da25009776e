// The Direct3D object of the software device and the module's one export,
// Direct3DCreate8.
#include <new>

#include "platform/d3d8/Device.h"
#include "platform/d3d8/Resources.h"
#include "platform/d3d8/d3d8.h"

namespace sarvens::d3d8 {
namespace {

// The desktop the adapter reports: the device has no screen of its own.
constexpr UINT kDesktopWidth = 1280;
constexpr UINT kDesktopHeight = 1024;
constexpr UINT kDesktopRefreshRate = 60;
constexpr DWORD kVertexProcessingFlags =
    D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MIXED_VERTEXPROCESSING;

// Keeps only the vertex-processing bits and clears the lowest set one with chosen & (chosen - 1):
// exactly one bit remains only if the result is zero. Software alone passes; software plus
// hardware, or none of them, fails.
bool exactlyOneVertexProcessing(DWORD flags) {
  DWORD chosen = flags & kVertexProcessingFlags;
  return chosen != 0 && (chosen & (chosen - 1)) == 0;
}

class Direct3D final : public RefCounted<IDirect3D8> {
public:
  HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override {
    // Adapter 0 is the only adapter; it always reports the fixed desktop mode.
    if (adapter != 0 || mode == nullptr) return D3DERR_INVALIDCALL;
    *mode = D3DDISPLAYMODE{kDesktopWidth, kDesktopHeight, kDesktopRefreshRate, D3DFMT_X8R8G8B8};
    return D3D_OK;
  }

  HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                       D3DPRESENT_PARAMETERS* params, IDirect3DDevice8** device) override {
    if (device == nullptr) return D3DERR_INVALIDCALL;
    *device = nullptr;
    if (adapter != 0 || params == nullptr || (type != D3DDEVTYPE_HAL && type != D3DDEVTYPE_REF) ||
        !exactlyOneVertexProcessing(behaviorFlags))
      return D3DERR_INVALIDCALL;
    const D3DPRESENT_PARAMETERS& p = *params;
    // hDeviceWindow takes precedence; the focus window is used only when it is null.
    HWND window = p.hDeviceWindow ? p.hDeviceWindow : focusWindow;
    UINT width = 0, height = 0;
    if (!Device::presentationSize(window, p, width, height)) return D3DERR_INVALIDCALL;
    Device* created = Device::create(window, width, height, p.BackBufferFormat, p.EnableAutoDepthStencil != 0);
    if (created == nullptr) return E_OUTOFMEMORY;
    // Written back only on success: the caller learns the size chosen, and that there is one back
    // buffer.
    params->BackBufferWidth = width;
    params->BackBufferHeight = height;
    params->BackBufferCount = 1;
    *device = created;
    return D3D_OK;
  }

private:
  // Private, so outside code cannot delete the object directly.
  ~Direct3D() override = default;
};

}  // namespace
}  // namespace sarvens::d3d8

extern "C" __attribute__((visibility("default"))) IDirect3D8* Direct3DCreate8(UINT sdkVersion) {
  // Any other SDK version, or a failed allocation, returns null.
  if (sdkVersion != D3D_SDK_VERSION) return nullptr;
  return new (std::nothrow) sarvens::d3d8::Direct3D();
}
