#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "tests/support/TempDir.h"

// Every test binary runs with a UTF-8 code set (the usual desktop locale) and
// with its own settings folder, so no test reads or writes the user's settings.
int main(int argc, char** argv) {
  setlocale(LC_CTYPE, "C.UTF-8");
  TempDir config;
  setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
