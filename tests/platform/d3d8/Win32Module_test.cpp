/*
 * Tests the Win32-style module loader, which maps a requested d3d8.dll to a d3d8.so file found
 * beside the test binary or in a folder set with SetModuleFolderJX. LoadLibraryA gives a handle,
 * GetProcAddress looks up an entry point by name, and FreeLibrary releases the handle. The first
 * test also drives the loaded module from version check through device creation, a clear and a
 * read of the back buffer. The fixture resets the module folder after each test, so a folder one
 * test sets never changes where later tests load from.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/d3d8/d3d8.h"
#include "platform/win32/Win32.h"
#include "tests/support/TempDir.h"

namespace {

// Each test leaves the module folder as it found it.
class ModuleTest : public testing::Test {
protected:
  // A null folder brings back the search beside the program, as the set-and-reset test below
  // confirms.
  void TearDown() override { SetModuleFolderJX(nullptr); }

  // A temporary folder with `module` copied in as d3d8.so.
  void installAs(const TempDir& folder, const char* module) {
    // With default options copy_file fails when the target already exists, so each folder takes
    // one install.
    std::filesystem::copy_file(module, folder.file("d3d8.so"));
  }
};

TEST_F(ModuleTest, LoadsTheDeviceModuleBesideTheProgram) {
  // The test binary and d3d8.so share the build's bin folder.
  HMODULE module = LoadLibraryA("d3d8.dll");
  ASSERT_NE(module, nullptr);
  auto create = reinterpret_cast<Direct3DCreate8Proc>(GetProcAddress(module, "Direct3DCreate8"));
  ASSERT_NE(create, nullptr);
  // A request one version above D3D_SDK_VERSION must give null before the matching version is
  // tried below.
  EXPECT_EQ(create(D3D_SDK_VERSION + 1), nullptr);

  IDirect3D8* d3d = create(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  D3DDISPLAYMODE mode{};
  ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
  EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
  D3DPRESENT_PARAMETERS p{};
  p.BackBufferWidth = 8;
  p.BackBufferHeight = 4;
  p.BackBufferFormat = mode.Format;
  p.SwapEffect = D3DSWAPEFFECT_DISCARD;
  p.Windowed = TRUE;
  IDirect3DDevice8* device = nullptr;
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &device), D3D_OK);
  // With a null rectangle list and count 0, the whole target is filled with 0xFF102030, which the
  // first locked pixel must then hold.
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030u, 1.0f, 0), D3D_OK);
  IDirect3DSurface8* surface = nullptr;
  ASSERT_EQ(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &surface), D3D_OK);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(surface->LockRect(&locked, nullptr, 0), D3D_OK);
  EXPECT_EQ(static_cast<const uint32_t*>(locked.pBits)[0], 0xFF102030u);
  surface->UnlockRect();
  // GetBackBuffer adds a reference for the caller, so releasing it leaves the device's own; the
  // device and then the IDirect3D8 object must each drop to zero.
  EXPECT_EQ(surface->Release(), 1u) << "the device keeps its own reference";
  EXPECT_EQ(device->Release(), 0u);
  EXPECT_EQ(d3d->Release(), 0u);
  // The module is freed only after every object created from it has been released.
  EXPECT_EQ(FreeLibrary(module), TRUE);
}

TEST_F(ModuleTest, ModuleFolderCanBeSetAndReset) {
  TempDir folder;
  installAs(folder, SARVENS_D3D8_MODULE);
  SetModuleFolderJX(folder.path().c_str());
  HMODULE module = LoadLibraryA("D3D8.DLL");  // Windows names come in any case
  // The loader maps only the .dll ending to .so and keeps the rest of the name as given, so the
  // upper-case base name finds no file.
  EXPECT_EQ(module, nullptr) << "the file is d3d8.so; only the ending is mapped";
  module = LoadLibraryA("d3d8.dll");
  ASSERT_NE(module, nullptr);
  EXPECT_NE(GetProcAddress(module, "Direct3DCreate8"), nullptr);
  FreeLibrary(module);

  SetModuleFolderJX(nullptr);
  module = LoadLibraryA("d3d8.dll");
  EXPECT_NE(module, nullptr);
  FreeLibrary(module);
}

TEST_F(ModuleTest, MissingModuleGivesNull) {
  TempDir empty;
  SetModuleFolderJX(empty.path().c_str());
  SetLastError(0);
  EXPECT_EQ(LoadLibraryA("d3d8.dll"), nullptr);
  EXPECT_NE(GetLastError(), 0u);
  EXPECT_EQ(LoadLibraryA(""), nullptr);
  EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
}

TEST_F(ModuleTest, ModuleWithoutTheEntryGivesNullProcAddress) {
  TempDir folder;
  installAs(folder, SARVENS_NO_D3D_MODULE);
  SetModuleFolderJX(folder.path().c_str());
  HMODULE module = LoadLibraryA("d3d8.dll");
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(GetProcAddress(module, "Direct3DCreate8"), nullptr);
  EXPECT_NE(GetProcAddress(module, "NotDirect3DCreate8"), nullptr);
  EXPECT_EQ(FreeLibrary(module), TRUE);
}

TEST_F(ModuleTest, NullHandlesAreRefused) {
  // A null handle is refused rather than searching every loaded symbol, so even a common name such
  // as malloc gives null.
  EXPECT_EQ(GetProcAddress(nullptr, "malloc"), nullptr) << "not the global scope";
  EXPECT_EQ(FreeLibrary(nullptr), FALSE);
}

}  // namespace
