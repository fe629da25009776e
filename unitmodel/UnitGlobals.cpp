/*
 * Defines the globals shared by the model and the editor modules, with the grid and camera
 * defaults taken from the constants here. A static initializer object sets the settings root to
 * QDUnit's key, so the root is in place before any setting is read.
 */
#include "unitmodel/UnitGlobals.h"

#include "library/Global.h"
#include "platform/rtl/SysUtils.h"

namespace {

constexpr char16_t SettingsKey[] = u"Software\\wum\\SarvensQDUnit";
constexpr int32_t DefaultGridSize = 10;
constexpr TColorARGB DefaultGridColorH = 0xFF8F8F8Fu;
constexpr TColorARGB DefaultGridColorV = 0xFFFFFFFFu;

// QDUnit's settings live under its own key; set before any setting is read.
struct SettingsKeyInit {
  SettingsKeyInit() { RegRoot = SettingsKey; }
} settingsKeyInit;

}  // namespace

HMODULE D3D8Lib = nullptr;
IDirect3D8* D3D = nullptr;
IDirect3DDevice8* Dev = nullptr;
D3DDISPLAYMODE DisplayMode{};

float ViewCenterX = 0.0f;
float ViewCenterY = 0.0f;

int32_t GridSize = DefaultGridSize;
TColorARGB GridColorH = DefaultGridColorH;
TColorARGB GridColorV = DefaultGridColorV;

TVector3 Eye{0.0f, 0.0f, -3500.0f};
TVector3 At{0.0f, 0.0f, 0.0f};
TVector3 Up{0.0f, 1.0f, 0.0f};
TMatrix4 ViewMatrix{};
TMatrix4 ProjMatrix{};
TMatrix4 ViewProj{};

WideString CurrentFileName;

std::vector<TTriangleQD*> DrawList;

bool ShowPointChecked = true;

// Passes errors on to RaiseException; qd_Obj3D raises its device failures through it.
void RaiseError(const AnsiString& message) { RaiseException(message); }
