/*
 * Each fake resource keeps a reference back to the device that made it, so its own calls (Lock,
 * Unlock, Release) go into the same call log as the device's calls and are checked against the
 * same fail set. ResourceLog counts references and locks for each resource. Release only lowers
 * the count and never frees anything, so LiveResources and a test's checks can still read a
 * resource the code under test has let go. A test sets fail and textureLockWithoutBits before the
 * calls it wants to affect, then reads the log with TakeCalls.
 */
#pragma once
// A stand-in Direct3D device for the 3D object and texture tests: it keeps
// buffers and textures in memory, writes every call it receives into a log
// ("SetStreamSource(0,VB1,28)"), and fails the calls a test names.
//
// Resources are named by kind and creation order (VB1, IB1, TEX1). The device
// owns them, so a test can inspect a resource after the code released it.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/d3d8/d3d8.h"

namespace recording {

// The fakes hold a RecordingDevice reference, and their member definitions that call Record and
// Fails are written after the class is complete.
class RecordingDevice;

// Counts what happened to one resource.
struct ResourceLog {
  // Also the key in the log ("VB1.Lock(...)"), and its first two letters give the kind used in
  // fail names.
  std::string name;
  // Starts at 1 for the reference the creator receives; Release lowers it but never below 0.
  ULONG refs = 1;
  // Lock and Unlock calls are counted separately, so a test can compare them for balance.
  int locks = 0;
  int unlocks = 0;
  bool locked = false;
  // A released resource still exists, owned by the device, and can still be inspected.
  bool released() const { return refs == 0; }
};

// One template serves both vertex and index buffers, because their lock interfaces match.
template <class Interface>
class FakeBuffer : public Interface {
public:
  // The byte vector is zero-filled to the requested length.
  FakeBuffer(RecordingDevice& device, std::string name, UINT length)
      : bytes(length), mDevice(device) {
    log.name = std::move(name);
  }
  ULONG AddRef() override { return ++log.refs; }
  ULONG Release() override;
  HRESULT Lock(UINT offset, UINT size, BYTE** data, DWORD flags) override;
  HRESULT Unlock() override;

  ResourceLog log;
  std::vector<BYTE> bytes;
  // The size passed to the last successful Lock; 0 until one succeeds.
  UINT lockedSize = 0;

private:
  RecordingDevice& mDevice;
};

using FakeVertexBuffer = FakeBuffer<IDirect3DVertexBuffer8>;
using FakeIndexBuffer = FakeBuffer<IDirect3DIndexBuffer8>;

class FakeTexture : public IDirect3DTexture8 {
public:
  // Rows are pitch = width * 4 + RowPadding bytes apart; the padding holds PaddingByte.
  static constexpr int32_t RowPadding = 8;
  // The whole buffer starts filled with this byte, so any pixel never written and every padding
  // byte read as 0x77.
  static constexpr BYTE PaddingByte = 0x77;

  // For example, width 16 gives pitch 16 * 4 + 8 = 72, and height 10 gives 720 bytes.
  FakeTexture(RecordingDevice& device, std::string name, UINT width, UINT height)
      : width(width), height(height), pitch(static_cast<int32_t>(width * 4 + RowPadding)),
        bytes(static_cast<size_t>(pitch) * height, PaddingByte), mDevice(device) {
    log.name = std::move(name);
  }
  ULONG AddRef() override { return ++log.refs; }
  ULONG Release() override;
  // Fails on every call and is not logged, so code that asks for a level description always gets
  // D3DERR_INVALIDCALL.
  HRESULT GetLevelDesc(UINT, D3DSURFACE_DESC*) override { return D3DERR_INVALIDCALL; }
  // Always hands out the whole buffer from its first byte, whatever level or rect is asked for.
  HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
  HRESULT UnlockRect(UINT level) override;

  // Byte i (0 blue .. 3 alpha) of pixel (x, y).
  BYTE PixelByte(UINT x, UINT y, int i) const { return bytes[y * pitch + x * 4 + i]; }
  // Byte i of row y's padding, for i from 0 to RowPadding - 1.
  BYTE PaddingAt(UINT y, int i) const { return bytes[y * pitch + width * 4 + i]; }

  UINT width;
  UINT height;
  int32_t pitch;
  std::vector<BYTE> bytes;
  ResourceLog log;

private:
  RecordingDevice& mDevice;
};

// Only the calls the code under test makes are overridden; the getters shown here fail without
// logging, and the frame calls always succeed.
class RecordingDevice : public IDirect3DDevice8 {
public:
  // Calls whose name is in fail return D3DERR_INVALIDCALL: the device's own
  // ("CreateTexture", "DrawIndexedPrimitive", ...) and the resources'
  // ("VB.Lock", "IB.Lock", "TEX.LockRect").
  std::set<std::string> fail;
  // Texture locks hand out no pixel memory (a pixel read into them fails).
  bool textureLockWithoutBits = false;
  // Device and resource calls appear in the order they were made.
  std::vector<std::string> calls;
  // unique_ptr keeps each resource at a fixed address, so the pointers handed out stay valid as
  // these vectors grow.
  std::vector<std::unique_ptr<FakeVertexBuffer>> vertexBuffers;
  std::vector<std::unique_ptr<FakeIndexBuffer>> indexBuffers;
  std::vector<std::unique_ptr<FakeTexture>> textures;

  // The device's lifetime is fixed by the test, not by its reference count, so AddRef and Release
  // both return 1.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }

  bool Fails(const std::string& name) const { return fail.count(name) != 0; }
  void Record(const std::string& call) { calls.push_back(call); }

  // Resources created and not yet released.
  int LiveResources() const {
    // Counts resources whose reference count is still above 0.
    int live = 0;
    for (const auto& b : vertexBuffers) live += b->log.released() ? 0 : 1;
    for (const auto& b : indexBuffers) live += b->log.released() ? 0 : 1;
    for (const auto& t : textures) live += t->log.released() ? 0 : 1;
    return live;
  }

  // The calls logged since the last TakeCalls.
  std::vector<std::string> TakeCalls() {
    std::vector<std::string> taken;
    // Swapping leaves calls empty, so the next TakeCalls returns only the calls made after this
    // one.
    taken.swap(calls);
    return taken;
  }

  HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                        D3DPOOL pool, IDirect3DTexture8** texture) override {
    // The call is logged before the fail check, so failed calls appear in the log too.
    Record("CreateTexture(" + Join({width, height, levels, usage, format, pool}) + ")");
    if (Fails("CreateTexture")) return D3DERR_INVALIDCALL;
    // The name comes from the count before this push, so the first texture is TEX1.
    textures.push_back(std::make_unique<FakeTexture>(
        *this, "TEX" + std::to_string(textures.size() + 1), width, height));
    *texture = textures.back().get();
    return D3D_OK;
  }
  HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                             IDirect3DVertexBuffer8** buffer) override {
    // The FVF is shown in hex, e.g. "CreateVertexBuffer(112,8,0x142,1)".
    Record("CreateVertexBuffer(" + Join({length, usage}) + "," + Hex(fvf) + "," +
           Join({pool}) + ")");
    if (Fails("CreateVertexBuffer")) return D3DERR_INVALIDCALL;
    vertexBuffers.push_back(std::make_unique<FakeVertexBuffer>(
        *this, "VB" + std::to_string(vertexBuffers.size() + 1), length));
    *buffer = vertexBuffers.back().get();
    return D3D_OK;
  }
  HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                            IDirect3DIndexBuffer8** buffer) override {
    Record("CreateIndexBuffer(" + Join({length, usage, format, pool}) + ")");
    if (Fails("CreateIndexBuffer")) return D3DERR_INVALIDCALL;
    indexBuffers.push_back(std::make_unique<FakeIndexBuffer>(
        *this, "IB" + std::to_string(indexBuffers.size() + 1), length));
    *buffer = indexBuffers.back().get();
    return D3D_OK;
  }
  // Logged, then always fails, so no surface is ever handed out.
  HRESULT GetBackBuffer(UINT, D3DBACKBUFFER_TYPE, IDirect3DSurface8**) override {
    Record("GetBackBuffer");
    return D3DERR_INVALIDCALL;
  }
  HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer8* buffer, UINT stride) override {
    Record("SetStreamSource(" + Join({stream}) + "," + NameOf(buffer) + "," + Join({stride}) + ")");
    return Fails("SetStreamSource") ? D3DERR_INVALIDCALL : D3D_OK;
  }
  HRESULT SetIndices(IDirect3DIndexBuffer8* buffer, UINT baseVertexIndex) override {
    Record("SetIndices(" + NameOf(buffer) + "," + Join({baseVertexIndex}) + ")");
    return Fails("SetIndices") ? D3DERR_INVALIDCALL : D3D_OK;
  }
  HRESULT SetVertexShader(DWORD handle) override {
    Record("SetVertexShader(" + Hex(handle) + ")");
    return Fails("SetVertexShader") ? D3DERR_INVALIDCALL : D3D_OK;
  }
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override {
    Record("SetRenderState(" + Join({state, value}) + ")");
    return Fails("SetRenderState") ? D3DERR_INVALIDCALL : D3D_OK;
  }
  // Fails without being logged.
  HRESULT GetRenderState(D3DRENDERSTATETYPE, DWORD*) override { return D3DERR_INVALIDCALL; }
  HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture8* texture) override {
    Record("SetTexture(" + Join({stage}) + "," + NameOf(texture) + ")");
    return Fails("SetTexture") ? D3DERR_INVALIDCALL : D3D_OK;
  }
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override {
    Record("SetTextureStageState(" + Join({stage, type, value}) + ")");
    return Fails("SetTextureStageState") ? D3DERR_INVALIDCALL : D3D_OK;
  }
  HRESULT GetTextureStageState(DWORD, D3DTEXTURESTAGESTATETYPE, DWORD*) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices,
                               UINT startIndex, UINT primCount) override {
    Record("DrawIndexedPrimitive(" + Join({type, minIndex, numVertices, startIndex, primCount}) +
           ")");
    return Fails("DrawIndexedPrimitive") ? D3DERR_INVALIDCALL : D3D_OK;
  }
  // The indices and vertices handed over are kept until the next draw.
  HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex, UINT numVertices,
                                 UINT primCount, const void* indexData, D3DFORMAT indexFormat,
                                 const void* vertexData, UINT stride) override {
    Record("DrawIndexedPrimitiveUP(" +
           Join({type, minVertexIndex, numVertices, primCount, indexFormat, stride}) + ")");
    // Only the pointers are stored; the data is not copied, so a test must read it while the
    // caller's arrays still exist.
    lastIndexData = indexData;
    lastVertexData = vertexData;
    return Fails("DrawIndexedPrimitiveUP") ? D3DERR_INVALIDCALL : D3D_OK;
  }
  const void* lastIndexData = nullptr;
  const void* lastVertexData = nullptr;
  // Always succeeds and logs only the name; the arguments are ignored.
  HRESULT Clear(DWORD, const D3DRECT*, DWORD, D3DCOLOR, float, DWORD) override {
    Record("Clear");
    return D3D_OK;
  }
  HRESULT BeginScene() override {
    Record("BeginScene");
    return D3D_OK;
  }
  HRESULT EndScene() override {
    Record("EndScene");
    return D3D_OK;
  }
  HRESULT Present(const RECT*, const RECT*, HWND, const RGNDATA*) override {
    Record("Present");
    return D3D_OK;
  }
  HRESULT Reset(D3DPRESENT_PARAMETERS*) override {
    Record("Reset");
    return D3D_OK;
  }

  // Example: Join({0, 28}) gives "0,28", and an empty list gives "".
  static std::string Join(std::initializer_list<uint64_t> values) {
    std::string text;
    for (uint64_t v : values) {
      // Two appends: GCC 12 at -O3 warns (-Wrestrict) falsely on "literal" + std::string&&.
      if (!text.empty()) text += ",";
      text += std::to_string(v);
    }
    return text;
  }
  // Example: Hex(322) gives "0x142", in lowercase.
  static std::string Hex(uint64_t value) {
    std::ostringstream text;
    text << "0x" << std::hex << value;
    return text.str();
  }

private:
  // Turns a pointer into the resource's name for the log, giving "null" for nullptr and "unknown"
  // for a pointer that did not come from this device.
  std::string NameOf(const void* resource) const {
    if (!resource) return "null";
    for (const auto& b : vertexBuffers)
      if (b.get() == resource) return b->log.name;
    for (const auto& b : indexBuffers)
      if (b.get() == resource) return b->log.name;
    for (const auto& t : textures)
      if (static_cast<const IDirect3DBaseTexture8*>(t.get()) == resource) return t->log.name;
    return "unknown";
  }
};

template <class Interface>
ULONG FakeBuffer<Interface>::Release() {
  mDevice.Record(log.name + ".Release");
  // Returns the new count; a Release with the count already at 0 is still logged and returns 0.
  return log.refs == 0 ? 0 : --log.refs;
}

template <class Interface>
HRESULT FakeBuffer<Interface>::Lock(UINT offset, UINT size, BYTE** data, DWORD flags) {
  // "VB" or "IB", so the fail names checked are "VB.Lock" and "IB.Lock".
  const std::string kind = log.name.substr(0, 2);
  mDevice.Record(log.name + ".Lock(" + RecordingDevice::Join({offset, size, flags}) + ")");
  if (mDevice.Fails(kind + ".Lock")) return D3DERR_INVALIDCALL;
  ++log.locks;
  log.locked = true;
  // Remembered so a test can check how much was locked.
  lockedSize = size;
  *data = bytes.data() + offset;
  return D3D_OK;
}

template <class Interface>
HRESULT FakeBuffer<Interface>::Unlock() {
  mDevice.Record(log.name + ".Unlock");
  ++log.unlocks;
  log.locked = false;
  return D3D_OK;
}

inline ULONG FakeTexture::Release() {
  mDevice.Record(log.name + ".Release");
  return log.refs == 0 ? 0 : --log.refs;
}

inline HRESULT FakeTexture::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                                     DWORD flags) {
  // The log records only whether a rect was given, not its bounds.
  mDevice.Record(log.name + ".LockRect(" + RecordingDevice::Join({level, flags}) + "," +
                 (rect ? "rect" : "whole") + ")");
  if (mDevice.Fails("TEX.LockRect")) return D3DERR_INVALIDCALL;
  ++log.locks;
  log.locked = true;
  // Reports the padded pitch, so code that steps rows by width * 4 instead would be caught by the
  // padding bytes.
  locked->Pitch = pitch;
  // The call still returns D3D_OK without bits, so the caller's own null check is what gets
  // tested.
  locked->pBits = mDevice.textureLockWithoutBits ? nullptr : bytes.data();
  return D3D_OK;
}

inline HRESULT FakeTexture::UnlockRect(UINT level) {
  mDevice.Record(log.name + ".UnlockRect(" + RecordingDevice::Join({level}) + ")");
  ++log.unlocks;
  log.locked = false;
  return D3D_OK;
}

}  // namespace recording
