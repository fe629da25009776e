/*
 * Creates and releases the Direct3D 8 device held in the global Dev, and wraps each frame's
 * drawing. CreateDevice8 loads d3d8.dll at run time and writes through the references in
 * DeviceObjects into the caller's variables, so ReleaseDevice8 can undo whatever was made, even
 * after a creation that failed part way. RenderDeviceFrame needs the device to exist and sets the
 * fixed states again on every frame.
 */
#include "scene/DeviceFrame.h"

#include "scene/ProgramServices.h"

namespace {

constexpr BOOL AllBitsTrue = -1;  // TRUE as the device's parameters expect it
constexpr D3DCOLOR ClearColor = 0xFF000000u;
constexpr float ClearDepth = 1.0f;
constexpr char ClearFailed[] = "TqdObj3D Dev.Clear";
constexpr char BeginSceneFailed[] = "TqdObj3D BeginScene";
constexpr char EndSceneFailed[] = "TqdObj3D EndScene";
constexpr char PresentFailed[] = "TqdObj3D Present";

struct RenderState {
  D3DRENDERSTATETYPE state;
  DWORD value;
};
// These are applied after BeginScene on every frame, so a state that drawScene changes does not
// carry over into the next frame.
constexpr RenderState FrameStates[] = {
    {D3DRS_COLORVERTEX, 1},
    {D3DRS_ALPHABLENDENABLE, 1},
    {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
    {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
    {D3DRS_CULLMODE, D3DCULL_CCW},
    {D3DRS_CLIPPING, 0},
    {D3DRS_DITHERENABLE, 1},
    {D3DRS_ZENABLE, D3DZB_TRUE},
    {D3DRS_ZWRITEENABLE, 1},
    {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
};
constexpr D3DTEXTURESTAGESTATETYPE FilterStates[] = {D3DTSS_MAGFILTER, D3DTSS_MINFILTER,
                                                     D3DTSS_MIPFILTER};

void SetFrameStates() {
  for (const RenderState& s : FrameStates) Dev->SetRenderState(s.state, s.value);
  for (D3DTEXTURESTAGESTATETYPE filter : FilterStates)
    Dev->SetTextureStageState(0, filter, D3DTEXF_LINEAR);
}

}  // namespace

D3DPRESENT_PARAMETERS DevicePresentParameters(D3DFORMAT format) {
  D3DPRESENT_PARAMETERS params{};
  params.BackBufferFormat = format;
  params.SwapEffect = D3DSWAPEFFECT_DISCARD;
  params.Windowed = AllBitsTrue;
  params.EnableAutoDepthStencil = AllBitsTrue;
  params.AutoDepthStencilFormat = D3DFMT_D16;
  return params;
}

D3DPRESENT_PARAMETERS CreateDevice8(HWND window, const DeviceObjects& objects) {
  objects.library = LoadLibraryA("d3d8.dll");
  if (!objects.library) RaiseError("LoadLibrary");
  auto create =
      reinterpret_cast<Direct3DCreate8Proc>(GetProcAddress(objects.library, "Direct3DCreate8"));
  if (!create) RaiseError("GetProcAddress");
  objects.d3d = create(D3D_SDK_VERSION);
  if (!objects.d3d) RaiseError("Direct3DCreate8");
  if (FAILED(objects.d3d->GetAdapterDisplayMode(0, &objects.mode))) RaiseError("GetAdapterDisplayMode");

  // The adapter's current display format, read just above, becomes the back buffer's format,
  // because a windowed device presents onto that desktop.
  D3DPRESENT_PARAMETERS params = DevicePresentParameters(objects.mode.Format);
  if (FAILED(objects.d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                       &params, &Dev)))
    RaiseError("CreateDevice");
  return params;
}

void ReleaseDevice8(const DeviceObjects& objects) {
  // Objects are released in reverse order of creation: the device before the Direct3D object that
  // made it, and both before the DLL holding their code is unloaded.
  if (Dev) {
    Dev->Release();
    Dev = nullptr;
  }
  if (objects.d3d) {
    objects.d3d->Release();
    objects.d3d = nullptr;
  }
  if (objects.library) {
    FreeLibrary(objects.library);
    objects.library = nullptr;
  }
}

void RenderDeviceFrame(const std::function<void()>& drawScene) {
  // The clear comes before BeginScene, so a failure here raises with no scene open and nothing
  // needs ending.
  if (FAILED(Dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, ClearColor, ClearDepth, 0)))
    RaiseError(ClearFailed);
  if (FAILED(Dev->BeginScene())) RaiseError(BeginSceneFailed);
  try {
    SetFrameStates();
    drawScene();
  } catch (...) {
    // A scene left open would make every later frame's BeginScene fail.
    Dev->EndScene();
    // The EndScene result above is not checked, so the caller receives the original exception
    // rather than an EndScene failure.
    throw;
  }
  if (FAILED(Dev->EndScene())) RaiseError(EndSceneFailed);
  // Present comes only after EndScene succeeds, so a Present failure raises with the scene already
  // closed.
  if (FAILED(Dev->Present(nullptr, nullptr, nullptr, nullptr))) RaiseError(PresentFailed);
}
