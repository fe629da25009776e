/*
 * Sets up the form-glue test binary: a global gtest environment starts the application once on
 * Qt's offscreen platform, and the VclTest fixture hooks message boxes for each test and undoes
 * its changes afterwards.
 */
#include "tests/platform/vcl/VclTestSupport.h"

#include <cstdlib>

namespace {

class VclEnvironment : public testing::Environment {
public:
  void SetUp() override {
    // The 0 keeps any platform already set in the environment, so only an unset variable becomes
    // offscreen.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    Application.Initialize();
  }
};
const testing::Environment* const kVcl = testing::AddGlobalTestEnvironment(new VclEnvironment);

}  // namespace

void VclTest::SetUp() {
  // The hook records the text and answers IDOK, so code under test goes on as if the user had
  // pressed OK.
  SetMessageHookJX([this](const AnsiString& text, const AnsiString&, UINT) {
    mMessages.push_back(text);
    return IDOK;
  });
}

// Clears every handler and hook the test may have set, so nothing leaks into the next test.
void VclTest::TearDown() {
  Application.DestroyForms();
  Application.OnMessage = nullptr;
  Application.OnDeactivate = nullptr;
  Application.SetActiveJX(std::nullopt);
  SetMessageHookJX(nullptr);
  SetFileDialogHookJX(nullptr);
}
