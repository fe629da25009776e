#include "platform/codepage/CodePage.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <vector>

namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool isUtf8(const std::string& codeset) {
  return codeset == "UTF-8" || codeset == "utf-8" || codeset == "UTF8" || codeset == "utf8";
}

// ASCII locales ("C", "POSIX") name their set "ANSI_X3.4-1968".
bool isAscii(const std::string& codeset) {
  return codeset == "ANSI_X3.4-1968" || codeset == "ASCII" || codeset == "US-ASCII";
}

void appendCodePoint(WideString& out, char32_t cp) {
  if (cp >= 0x10000) {
    cp -= 0x10000;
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
  } else if (cp < 0x10000) {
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

// Decodes one UTF-8 sequence at text[i]; returns its length, or 0 when the bytes
// there are no valid sequence (then cp is undefined).
size_t decodeUtf8(std::string_view text, size_t i, char32_t& cp) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char b0 = byte(i);
  if (b0 < 0x80) { cp = b0; return 1; }
  size_t len = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) { len = 2; cp = b0 & 0x1F; min = 0x80; }
  else if ((b0 & 0xF0) == 0xE0) { len = 3; cp = b0 & 0x0F; min = 0x800; }
  else if ((b0 & 0xF8) == 0xF0) { len = 4; cp = b0 & 0x07; min = 0x10000; }
  else return 0;
  if (i + len > text.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// Walks UTF-16 as code points; a lone surrogate is reported as 0xFFFFFFFF.
template <typename F>
void forEachCodePoint(std::u16string_view text, F f) {
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      f(0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      f(0xFFFFFFFFu);
    } else {
      f(u);
    }
  }
}

class Converter {
public:
  Converter(const char* to, const char* from) : mCd(iconv_open(to, from)) {}
  ~Converter() {
    if (valid()) iconv_close(mCd);
  }
  bool valid() const { return mCd != reinterpret_cast<iconv_t>(-1); }
  // Converts one whole input; false when iconv refuses any part of it.
  bool convert(const char* in, size_t inLen, std::string& out) {
    iconv(mCd, nullptr, nullptr, nullptr, nullptr);
    std::vector<char> buf(inLen * 4 + 16);
    char* src = const_cast<char*>(in);
    char* dst = buf.data();
    size_t srcLeft = inLen, dstLeft = buf.size();
    if (iconv(mCd, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1)) return false;
    if (iconv(mCd, nullptr, nullptr, &dst, &dstLeft) == static_cast<size_t>(-1)) return false;
    out.assign(buf.data(), dst);
    return true;
  }

private:
  iconv_t mCd;
};

}  // namespace

std::string CurrentCodeSet() {
  const char* cs = nl_langinfo(CODESET);
  return cs && *cs ? cs : "ANSI_X3.4-1968";
}

WideString Utf8ToWide(std::string_view text) {
  WideString out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    size_t len = decodeUtf8(text, i, cp);
    if (len == 0) {
      out.push_back(kReplacement);
      ++i;
    } else {
      appendCodePoint(out, cp);
      i += len;
    }
  }
  return out;
}

std::string WideToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  forEachCodePoint(text, [&](char32_t cp) { appendUtf8(out, cp == 0xFFFFFFFFu ? U'\uFFFD' : cp); });
  return out;
}

WideString AnsiToWide(std::string_view text) {
  const std::string codeset = CurrentCodeSet();
  if (isUtf8(codeset)) return Utf8ToWide(text);
  WideString out;
  out.reserve(text.size());
  if (isAscii(codeset)) {
    for (char c : text) out.push_back(static_cast<unsigned char>(c) < 0x80 ? char16_t(c) : kReplacement);
    return out;
  }
  // Other code sets: one byte at a time first, which covers every single-byte
  // set; a byte that does not decode alone is tried with the bytes after it.
  Converter cv("UTF-16LE", codeset.c_str());
  if (!cv.valid()) {
    for (char c : text) out.push_back(static_cast<unsigned char>(c) < 0x80 ? char16_t(c) : kReplacement);
    return out;
  }
  for (size_t i = 0; i < text.size();) {
    bool done = false;
    for (size_t len = 1; len <= 4 && i + len <= text.size(); ++len) {
      std::string units;
      if (cv.convert(text.data() + i, len, units)) {
        for (size_t k = 0; k + 1 < units.size(); k += 2)
          out.push_back(static_cast<char16_t>(static_cast<unsigned char>(units[k]) |
                                              (static_cast<unsigned char>(units[k + 1]) << 8)));
        i += len;
        done = true;
        break;
      }
    }
    if (!done) {
      out.push_back(kReplacement);
      ++i;
    }
  }
  return out;
}

AnsiString WideToAnsi(std::u16string_view text) {
  const std::string codeset = CurrentCodeSet();
  if (isUtf8(codeset)) {
    std::string out;
    out.reserve(text.size());
    forEachCodePoint(text, [&](char32_t cp) {
      if (cp == 0xFFFFFFFFu) out.push_back('?');
      else appendUtf8(out, cp);
    });
    return out;
  }
  AnsiString out;
  out.reserve(text.size());
  if (isAscii(codeset)) {
    forEachCodePoint(text, [&](char32_t cp) { out.push_back(cp < 0x80 ? char(cp) : '?'); });
    return out;
  }
  Converter cv(codeset.c_str(), "UTF-32LE");
  forEachCodePoint(text, [&](char32_t cp) {
    if (cp < 0x80) { out.push_back(static_cast<char>(cp)); return; }
    std::string bytes;
    char in[4] = {char(cp & 0xFF), char((cp >> 8) & 0xFF), char((cp >> 16) & 0xFF), char((cp >> 24) & 0xFF)};
    if (cp != 0xFFFFFFFFu && cv.valid() && cv.convert(in, 4, bytes)) out += bytes;
    else out.push_back('?');
  });
  return out;
}
