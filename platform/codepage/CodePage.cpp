#include "platform/codepage/CodePage.h"

#include <iconv.h>
#include <langinfo.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <unordered_map>

#include "platform/rtl/Exception.h"

namespace {

constexpr char16_t kEscapeBase = 0xDC00;
constexpr unsigned kFirstHighByte = 0x80;
constexpr size_t kByteValues = 256;
// The longest character of the locale code sets iconv knows (GB18030's).
constexpr size_t kLongestSequence = 4;
constexpr char32_t kFirstAstral = 0x10000;
constexpr char32_t kLastCodePoint = 0x10FFFF;
constexpr size_t kUtf32Bytes = 4;
constexpr char kShownForMissing = '?';

bool isHighSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
bool isSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDFFF; }
char16_t escapeOf(unsigned char byte) { return static_cast<char16_t>(kEscapeBase + byte); }

bool isUtf8Name(const std::string& codeset) {
  return codeset == "UTF-8" || codeset == "utf-8" || codeset == "UTF8" || codeset == "utf8";
}

// The C and POSIX locales name their set "ANSI_X3.4-1968"; their text is read as UTF-8.
bool isAsciiName(const std::string& codeset) {
  return codeset.empty() || codeset == "ANSI_X3.4-1968" || codeset == "ASCII" || codeset == "US-ASCII";
}

void appendUtf16(WideString& out, char32_t cp) {
  if (cp >= kFirstAstral) {
    cp -= kFirstAstral;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(cp));
  }
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < kFirstAstral) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The length of the UTF-8 sequence at text[i] with its code point, or 0 when
// the bytes there start no valid one (overlong forms, encoded surrogates and
// values past U+10FFFF are not valid, so every valid sequence is the only
// encoding of its code point).
size_t decodeUtf8(std::string_view text, size_t i, char32_t& cp) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  size_t len = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) { len = 2; cp = b0 & 0x1F; min = 0x80; }
  else if ((b0 & 0xF0) == 0xE0) { len = 3; cp = b0 & 0x0F; min = 0x800; }
  else if ((b0 & 0xF8) == 0xF0) { len = 4; cp = b0 & 0x07; min = kFirstAstral; }
  else return 0;
  if (i + len > text.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  if (cp < min || cp > kLastCodePoint || isSurrogate(cp)) return 0;
  return len;
}

// One iconv conversion descriptor; each whole input is converted from the
// initial state.
class Iconv {
public:
  enum class Result { Done, Invalid, Incomplete };

  Iconv(const char* to, const char* from) : mCd(iconv_open(to, from)) {}
  ~Iconv() {
    if (valid()) iconv_close(mCd);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;

  bool valid() const { return mCd != reinterpret_cast<iconv_t>(-1); }

  Result convert(std::string_view in, std::string& out) {
    iconv(mCd, nullptr, nullptr, nullptr, nullptr);
    std::array<char, 64> buf{};
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = buf.data();
    size_t dstLeft = buf.size();
    if (iconv(mCd, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1))
      return errno == EINVAL ? Result::Incomplete : Result::Invalid;
    if (iconv(mCd, nullptr, nullptr, &dst, &dstLeft) == static_cast<size_t>(-1)) return Result::Invalid;
    out.assign(buf.data(), dst);
    return Result::Done;
  }

private:
  iconv_t mCd;
};

std::string utf32Of(char32_t cp) {
  return {static_cast<char>(cp & 0xFF), static_cast<char>((cp >> 8) & 0xFF),
          static_cast<char>((cp >> 16) & 0xFF), static_cast<char>((cp >> 24) & 0xFF)};
}

std::u32string codePointsOf(const std::string& utf32) {
  std::u32string cps;
  for (size_t k = 0; k + kUtf32Bytes <= utf32.size(); k += kUtf32Bytes) {
    char32_t cp = 0;
    for (size_t b = 0; b < kUtf32Bytes; ++b)
      cp |= static_cast<char32_t>(static_cast<unsigned char>(utf32[k + b])) << (8 * b);
    cps.push_back(cp);
  }
  return cps;
}

// A code set: how its bytes decode, and the bytes of one code point.
class CodeSet {
public:
  virtual ~CodeSet() = default;
  // Appends the UTF-16 of bytes, an escape unit for each byte that does not decode.
  virtual void decode(std::string_view bytes, WideString& out) = 0;
  // Appends the bytes of cp (never a surrogate); false, appending nothing, when the set has none.
  virtual bool encode(char32_t cp, std::string& out) = 0;
};

class Utf8CodeSet : public CodeSet {
public:
  void decode(std::string_view bytes, WideString& out) override {
    for (size_t i = 0; i < bytes.size();) {
      char32_t cp = 0;
      if (const size_t len = decodeUtf8(bytes, i, cp)) {
        appendUtf16(out, cp);
        i += len;
      } else {
        out.push_back(escapeOf(static_cast<unsigned char>(bytes[i++])));
      }
    }
  }
  bool encode(char32_t cp, std::string& out) override {
    appendUtf8(out, cp);
    return true;
  }
};

// A set of one byte per character: a table each way, made once. A byte whose
// character does not encode back to that same byte is escaped, so two bytes
// never read as one character.
class SingleByteCodeSet : public CodeSet {
public:
  explicit SingleByteCodeSet(const std::array<char32_t, kByteValues>& decoded) {
    for (size_t b = 0; b < kByteValues; ++b) {
      const auto byte = static_cast<unsigned char>(b);
      const char32_t cp = decoded[b];
      if (b >= kFirstHighByte && (cp == 0 || cp >= kFirstAstral || isSurrogate(cp) || mBytes.count(cp))) {
        mUnits[b] = escapeOf(byte);
      } else {
        mUnits[b] = static_cast<char16_t>(b < kFirstHighByte ? b : cp);
        mBytes.emplace(mUnits[b], byte);
      }
    }
  }
  void decode(std::string_view bytes, WideString& out) override {
    for (char c : bytes) out.push_back(mUnits[static_cast<unsigned char>(c)]);
  }
  bool encode(char32_t cp, std::string& out) override {
    const auto found = mBytes.find(cp);
    if (found == mBytes.end()) return false;
    out.push_back(static_cast<char>(found->second));
    return true;
  }

private:
  std::array<char16_t, kByteValues> mUnits{};
  std::unordered_map<char32_t, unsigned char> mBytes;
};

// Any other set, through iconv: each character is taken with the fewest bytes
// that decode, and only when its code points encode back to those same bytes.
class MultiByteCodeSet : public CodeSet {
public:
  explicit MultiByteCodeSet(const std::string& name)
      : mToUtf32("UTF-32LE", name.c_str()), mFromUtf32(name.c_str(), "UTF-32LE") {}

  void decode(std::string_view bytes, WideString& out) override {
    for (size_t i = 0; i < bytes.size();) {
      const auto byte = static_cast<unsigned char>(bytes[i]);
      if (byte < kFirstHighByte) {
        out.push_back(byte);
        ++i;
      } else if (const size_t len = takeCharacter(bytes.substr(i), out)) {
        i += len;
      } else {
        out.push_back(escapeOf(byte));
        ++i;
      }
    }
  }
  bool encode(char32_t cp, std::string& out) override {
    if (cp < kFirstHighByte) {
      out.push_back(static_cast<char>(cp));
      return true;
    }
    std::string bytes;
    if (mFromUtf32.convert(utf32Of(cp), bytes) != Iconv::Result::Done || bytes.empty()) return false;
    out += bytes;
    return true;
  }

private:
  // The length of the character at the start of bytes, appended to out; 0 when none.
  size_t takeCharacter(std::string_view bytes, WideString& out) {
    for (size_t len = 1; len <= kLongestSequence && len <= bytes.size(); ++len) {
      std::string utf32;
      const Iconv::Result result = mToUtf32.convert(bytes.substr(0, len), utf32);
      if (result == Iconv::Result::Incomplete) continue;
      if (result == Iconv::Result::Invalid) return 0;
      const std::u32string cps = codePointsOf(utf32);
      std::string back;
      for (char32_t cp : cps)
        if (cp > kLastCodePoint || isSurrogate(cp) || !encode(cp, back)) return 0;
      if (cps.empty() || back != bytes.substr(0, len)) return 0;
      for (char32_t cp : cps) appendUtf16(out, cp);
      return len;
    }
    return 0;
  }

  Iconv mToUtf32;
  Iconv mFromUtf32;
};

std::unique_ptr<CodeSet> makeCodeSet(const std::string& name) {
  if (isUtf8Name(name) || isAsciiName(name)) return std::make_unique<Utf8CodeSet>();
  Iconv toUtf32("UTF-32LE", name.c_str());
  if (!toUtf32.valid()) return std::make_unique<Utf8CodeSet>();
  // A byte that begins a longer character makes it a multi-byte set.
  std::array<char32_t, kByteValues> decoded{};
  for (size_t b = kFirstHighByte; b < kByteValues; ++b) {
    std::string utf32;
    const char byte = static_cast<char>(b);
    const Iconv::Result result = toUtf32.convert(std::string_view(&byte, 1), utf32);
    if (result == Iconv::Result::Incomplete) return std::make_unique<MultiByteCodeSet>(name);
    const std::u32string cps = codePointsOf(utf32);
    if (result == Iconv::Result::Done && cps.size() == 1) decoded[b] = cps[0];
  }
  // Each byte's character must also encode back to it.
  Iconv fromUtf32(name.c_str(), "UTF-32LE");
  for (size_t b = kFirstHighByte; b < kByteValues; ++b) {
    std::string back;
    if (decoded[b] && (fromUtf32.convert(utf32Of(decoded[b]), back) != Iconv::Result::Done ||
                       back != std::string(1, static_cast<char>(b))))
      decoded[b] = 0;
  }
  return std::make_unique<SingleByteCodeSet>(decoded);
}

const char* localeCodeSetName() {
  const char* name = nl_langinfo(CODESET);
  return name ? name : "";
}

// The calling thread's set, made anew when its locale names another one.
CodeSet& localeCodeSet() {
  thread_local std::string name;
  thread_local std::unique_ptr<CodeSet> set;
  const char* current = localeCodeSetName();
  if (!set || name != current) {
    name = current;
    set = makeCodeSet(name);
  }
  return *set;
}

CodeSet& utf8CodeSet() {
  thread_local Utf8CodeSet set;
  return set;
}

WideString decodeWith(CodeSet& set, std::string_view bytes) {
  WideString out;
  out.reserve(bytes.size());
  set.decode(bytes, out);
  return out;
}

// Appends text in set; a character the set cannot hold goes to missing(cp, out),
// which returns false to stop the conversion (then the result is false too).
template <class Missing>
bool encodeWith(CodeSet& set, std::u16string_view text, std::string& out, Missing missing) {
  out.reserve(out.size() + text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (isHighSurrogate(cp) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
      cp = kFirstAstral + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (IsByteEscape(static_cast<char16_t>(cp))) {
      out.push_back(static_cast<char>(cp - kEscapeBase));
      continue;
    }
    if ((isSurrogate(cp) || !set.encode(cp, out)) && !missing(cp, out)) return false;
  }
  return true;
}

std::optional<std::string> tryEncode(CodeSet& set, std::u16string_view text, char32_t* failed = nullptr) {
  std::string out;
  const bool whole = encodeWith(set, text, out, [&](char32_t cp, std::string&) {
    if (failed) *failed = cp;
    return false;
  });
  if (!whole) return std::nullopt;
  return out;
}

std::string shownWith(CodeSet& set, std::u16string_view text) {
  std::string out;
  encodeWith(set, text, out, [](char32_t, std::string& shown) {
    shown.push_back(kShownForMissing);
    return true;
  });
  return out;
}

std::string encodeOrRaise(CodeSet& set, std::u16string_view text, const char* routine) {
  char32_t failed = 0;
  if (std::optional<std::string> bytes = tryEncode(set, text, &failed)) return std::move(*bytes);
  char code[16];
  std::snprintf(code, sizeof code, "%04X", static_cast<unsigned>(failed));
  RaiseException(std::string(routine) + ". Text=" + shownWith(set, text) + " Char=U+" + code);
}

}  // namespace

std::string CurrentCodeSet() {
  const std::string name = localeCodeSetName();
  return isUtf8Name(name) || isAsciiName(name) ? "UTF-8" : name;
}

WideString AnsiToWide(std::string_view bytes) { return decodeWith(localeCodeSet(), bytes); }

std::optional<AnsiString> TryWideToAnsi(std::u16string_view text) { return tryEncode(localeCodeSet(), text); }

AnsiString WideToAnsi(std::u16string_view text) { return encodeOrRaise(localeCodeSet(), text, "WideToAnsi"); }

std::optional<char32_t> FirstMissingCharacter(std::u16string_view text) {
  char32_t failed = 0;
  if (tryEncode(localeCodeSet(), text, &failed)) return std::nullopt;
  return failed;
}

AnsiString WideToAnsiShown(std::u16string_view text) { return shownWith(localeCodeSet(), text); }

WideString Utf8ToWide(std::string_view bytes) { return decodeWith(utf8CodeSet(), bytes); }

std::optional<std::string> TryWideToUtf8(std::u16string_view text) { return tryEncode(utf8CodeSet(), text); }

std::string WideToUtf8(std::u16string_view text) { return encodeOrRaise(utf8CodeSet(), text, "WideToUtf8"); }
