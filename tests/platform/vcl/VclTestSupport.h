#pragma once
// What the form-glue tests share: the application (made once for the binary on
// Qt's offscreen platform) and a fixture that records every message box text
// instead of opening a box, and frees the forms each test made.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Forms.h"

class VclTest : public testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  std::vector<std::string> mMessages;
};
