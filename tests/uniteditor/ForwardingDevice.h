/*
 * Hands each of the listed IDirect3DDevice8 calls, with its arguments unchanged, to the device
 * given at construction and returns that device's result as is. A subclass overrides only the
 * calls it wants to watch or refuse and can still pass them on through these methods; the rest
 * reach the inner device untouched. Nothing is stored besides the one pointer.
 */
#pragma once
// A device that passes every call on to another one: the base of the test
// stand-ins that watch or refuse a few calls of the window's real device.
#include "platform/d3d8/d3d8.h"

class ForwardingDevice : public IDirect3DDevice8 {
public:
  // The pointer is neither checked nor owned: every call dereferences it, so it must be non-null
  // and the inner device must outlive this object; the defaulted destructor releases nothing.
  explicit ForwardingDevice(IDirect3DDevice8* real) : mReal(real) {}
  ~ForwardingDevice() override = default;
  ForwardingDevice(const ForwardingDevice&) = delete;
  ForwardingDevice& operator=(const ForwardingDevice&) = delete;

  // Reference counting goes straight to the inner device, so Release through the wrapper can drop
  // the inner device's last reference while the wrapper itself is never deleted by it.
  ULONG AddRef() override { return mReal->AddRef(); }
  ULONG Release() override { return mReal->Release(); }
  HRESULT CreateTexture(UINT w, UINT h, UINT l, DWORD u, D3DFORMAT f, D3DPOOL p, IDirect3DTexture8** t) override {
    return mReal->CreateTexture(w, h, l, u, f, p, t);
  }
  HRESULT CreateVertexBuffer(UINT n, DWORD u, DWORD f, D3DPOOL p, IDirect3DVertexBuffer8** b) override {
    return mReal->CreateVertexBuffer(n, u, f, p, b);
  }
  HRESULT CreateIndexBuffer(UINT n, DWORD u, D3DFORMAT f, D3DPOOL p, IDirect3DIndexBuffer8** b) override {
    return mReal->CreateIndexBuffer(n, u, f, p, b);
  }
  HRESULT GetBackBuffer(UINT i, D3DBACKBUFFER_TYPE t, IDirect3DSurface8** s) override {
    return mReal->GetBackBuffer(i, t, s);
  }
  HRESULT SetStreamSource(UINT s, IDirect3DVertexBuffer8* b, UINT stride) override {
    return mReal->SetStreamSource(s, b, stride);
  }
  HRESULT SetIndices(IDirect3DIndexBuffer8* b, UINT base) override { return mReal->SetIndices(b, base); }
  HRESULT SetVertexShader(DWORD h) override { return mReal->SetVertexShader(h); }
  HRESULT SetRenderState(D3DRENDERSTATETYPE s, DWORD v) override { return mReal->SetRenderState(s, v); }
  HRESULT GetRenderState(D3DRENDERSTATETYPE s, DWORD* v) override { return mReal->GetRenderState(s, v); }
  HRESULT SetTexture(DWORD s, IDirect3DBaseTexture8* t) override { return mReal->SetTexture(s, t); }
  HRESULT SetTextureStageState(DWORD s, D3DTEXTURESTAGESTATETYPE t, DWORD v) override {
    return mReal->SetTextureStageState(s, t, v);
  }
  HRESULT GetTextureStageState(DWORD s, D3DTEXTURESTAGESTATETYPE t, DWORD* v) override {
    return mReal->GetTextureStageState(s, t, v);
  }
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE t, UINT mi, UINT nv, UINT si, UINT pc) override {
    return mReal->DrawIndexedPrimitive(t, mi, nv, si, pc);
  }
  HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE t, UINT mv, UINT nv, UINT pc, const void* id, D3DFORMAT f,
                                 const void* vd, UINT stride) override {
    return mReal->DrawIndexedPrimitiveUP(t, mv, nv, pc, id, f, vd, stride);
  }
  HRESULT Clear(DWORD c, const D3DRECT* r, DWORD f, D3DCOLOR color, float z, DWORD s) override {
    return mReal->Clear(c, r, f, color, z, s);
  }
  HRESULT BeginScene() override { return mReal->BeginScene(); }
  HRESULT EndScene() override { return mReal->EndScene(); }
  HRESULT Present(const RECT* s, const RECT* d, HWND w, const RGNDATA* r) override {
    return mReal->Present(s, d, w, r);
  }
  HRESULT Reset(D3DPRESENT_PARAMETERS* p) override { return mReal->Reset(p); }

private:
  // The only state; being private, subclasses reach the inner device only through the base
  // methods.
  IDirect3DDevice8* mReal;
};
