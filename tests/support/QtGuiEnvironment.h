#pragma once
// A QGuiApplication on Qt's offscreen platform for a whole test binary: system
// colours and fonts need one. Register it with
// testing::AddGlobalTestEnvironment(new QtGuiEnvironment).
#include <gtest/gtest.h>

#include <QGuiApplication>

#include <cstdlib>
#include <memory>

class QtGuiEnvironment : public testing::Environment {
public:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    mApp = std::make_unique<QGuiApplication>(mArgc, mArgv);
  }
  void TearDown() override { mApp.reset(); }

private:
  int mArgc = 1;
  char mName[12] = "sarvens";
  char* mArgv[2] = {mName, nullptr};
  std::unique_ptr<QGuiApplication> mApp;
};
