// QDUnit's globals and error routine.
#include "unitmodel/UnitGlobals.h"

#include <gtest/gtest.h>

#include "library/Global.h"
#include "platform/rtl/SysUtils.h"

namespace {

// These are the globals' values before any code in this process changes them.
TEST(UnitGlobals, StartValues) {
  EXPECT_EQ(nullptr, D3D8Lib);
  EXPECT_EQ(nullptr, D3D);
  EXPECT_EQ(nullptr, Dev);
  EXPECT_EQ(0u, DisplayMode.Width);
  EXPECT_EQ(0u, DisplayMode.Height);
  EXPECT_EQ(D3DFMT_UNKNOWN, DisplayMode.Format);
  EXPECT_EQ(0.0f, ViewCenterX);
  EXPECT_EQ(0.0f, ViewCenterY);
  EXPECT_EQ(10, GridSize);
  EXPECT_EQ(0xFF8F8F8Fu, GridColorH);
  EXPECT_EQ(0xFFFFFFFFu, GridColorV);
  EXPECT_EQ(40.0f, FieldOfView);
  EXPECT_EQ(0.0f, Eye.x);
  EXPECT_EQ(0.0f, Eye.y);
  EXPECT_EQ(-3500.0f, Eye.z);
  // Only the sum of At's components is checked.
  EXPECT_EQ(0.0f, At.x + At.y + At.z);
  EXPECT_EQ(0.0f, Up.x);
  EXPECT_EQ(1.0f, Up.y);
  EXPECT_EQ(0.0f, Up.z);
  EXPECT_TRUE(CurrentFileName.empty());
  EXPECT_TRUE(ShowPointChecked);
}

TEST(UnitGlobals, SettingsLiveUnderQDUnitsKey) {
  EXPECT_EQ(u"Software\\wum\\SarvensQDUnit", RegRoot);
}

// RaiseError must throw and never return; the thrown Exception's what() carries the message
// unchanged, whether it is plain, empty or holds non-ASCII bytes.
TEST(UnitGlobals, RaiseErrorRaisesTheMessage) {
  const AnsiString messages[] = {"TqdObj3D Draw", "", "CreateTexture: \xC3\xA4"};
  for (const AnsiString& message : messages) {
    SCOPED_TRACE(message);
    try {
      RaiseError(message);
      // Reached only if RaiseError returned normally.
      FAIL() << "RaiseError returned";
    } catch (const Exception& e) {
      EXPECT_EQ(message, e.what());
    }
  }
}

}  // namespace
