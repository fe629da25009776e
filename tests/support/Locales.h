#pragma once
// The locales the tests of 8-bit text run under, and a scope that switches the
// code set (LC_CTYPE) of the whole process for a while.
#include <string>
#include <vector>

// C (its ASCII read as UTF-8), C.UTF-8, a single-byte and a multi-byte code set.
// tools/setup generates the last two.
inline const std::vector<std::string> kTextLocales = {"C", "C.UTF-8", "en_US.ISO-8859-15", "ja_JP.EUC-JP"};
// The ones of them that name files in UTF-8, as Qt does whatever the locale.
inline const std::vector<std::string> kUtf8Locales = {"C", "C.UTF-8"};

class LocaleScope {
public:
  // Switches to name. When the system lacks it, the scope stays in the old
  // locale and available() is false; that fails the test when the variable
  // SARVENS_REQUIRE_LOCALES is set (tools/test sets it), and is only noted
  // otherwise.
  explicit LocaleScope(const std::string& name);
  ~LocaleScope();
  LocaleScope(const LocaleScope&) = delete;
  LocaleScope& operator=(const LocaleScope&) = delete;

  bool available() const { return mAvailable; }

private:
  std::string mOld;
  bool mAvailable = false;
};
