/*
 * Sets LC_CTYPE in the constructor and puts the saved name back in the destructor.
 */
#include "tests/support/Locales.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <iostream>

// The old name is copied before the switch, since setlocale may overwrite the text it returned.
LocaleScope::LocaleScope(const std::string& name) : mOld(setlocale(LC_CTYPE, nullptr)) {
  mAvailable = setlocale(LC_CTYPE, name.c_str()) != nullptr;
  if (mAvailable) return;
  if (std::getenv("SARVENS_REQUIRE_LOCALES"))
    ADD_FAILURE() << "the locale " << name << " is missing (./tools/setup generates it)";
  else
    std::cout << "[   NOTE   ] the locale " << name << " is missing; not tested under it\n";
}

LocaleScope::~LocaleScope() { setlocale(LC_CTYPE, mOld.c_str()); }
