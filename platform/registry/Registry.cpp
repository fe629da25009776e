/*
 * Keeps the current user's registry keys as text files under the XDG configuration folder, one
 * .reg file per key. Open and create map a backslash path to a folder and file, then hand out a
 * heap Key recorded in a live set. Query and set check that set and the access mask, read the
 * whole file and parse it line by line into values. Set then writes all values back through a
 * temporary file and a rename. Nothing is cached between calls, so edits by other processes show
 * at the next call.
 */
#include "platform/registry/Registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kSoftwarePrefix = "software";
constexpr std::string_view kFileExtension = ".reg";
constexpr std::string_view kTempSuffix = ".XXXXXX";
constexpr mode_t kFolderMode = 0700;
constexpr size_t kDwordBytes = 4;
constexpr size_t kQwordBytes = 8;
// Written at the top of every file that writeValues produces. Its lines do not begin with a quote,
// so parseLine reads them as nothing.
constexpr std::string_view kHeader =
    "; Sarvens settings, one value per line: \"Name\"=dword:0000000a, \"Name\"=\"text\",\n"
    "; \"Name\"=expand:\"text\", \"Name\"=multi:\"a\",\"b\", \"Name\"=qword:000000000000000a,\n"
    "; \"Name\"=hex:01,ff or \"Name\"=hex(<type in hexadecimal>):01,ff.\n"
    "; In quotes \\\\ is a backslash, \\\" a quote and \\xHH any byte.\n"
    "; Comments and lines that cannot be read are ignored, and dropped the next\n"
    "; time a value is written.\n";

// type holds the REG_ number. data holds the raw bytes exactly as RegQueryValueExA returns them,
// with strings keeping their trailing zero.
struct Value {
  std::string name;
  DWORD type = REG_NONE;
  std::string data;
};

// access is the REGSAM mask that query and set test against KEY_QUERY_VALUE and KEY_SET_VALUE.
struct Key {
  std::string folder;
  std::string file;
  REGSAM access = 0;
};

// Handles given out and not yet closed, so that a stale or foreign handle is
// refused instead of followed.
std::set<const Key*>& liveKeys() {
  static std::set<const Key*> keys;
  return keys;
}

// The pointer is looked up in the set before any dereference, so a closed or unknown handle yields
// nullptr.
Key* keyOf(HKEY handle) {
  auto* key = static_cast<Key*>(handle);
  return liveKeys().count(key) ? key : nullptr;
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// ASCII letters compare without case; bytes from 0x80 up must match exactly.
bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  return true;
}

// ---- Where a key lives ------------------------------------------------------

std::string configHome() {
  // A relative XDG_CONFIG_HOME is ignored in favour of HOME/.config. The result is empty when
  // neither variable holds an absolute path.
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.config";
  return std::string();
}

bool acceptableComponent(std::string_view c) {
  // Together with the split on backslashes, this check keeps every key file inside the
  // configuration folder.
  return c != "." && c != ".." && c.find('/') == std::string_view::npos;
}

LSTATUS locateKey(const char* subKey, Key& key) {
  if (!subKey) return ERROR_INVALID_PARAMETER;
  std::vector<std::string_view> components;
  std::string_view rest(subKey);
  // Empty parts are dropped, so a doubled, leading or trailing backslash changes nothing.
  while (!rest.empty()) {
    size_t end = rest.find('\\');
    std::string_view component = rest.substr(0, end);
    if (!component.empty()) components.push_back(component);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  // Software\Vendor\App becomes folder <config>/Vendor and file <config>/Vendor/App.reg. A lone
  // Software leaves no components and is refused.
  if (!components.empty() && sameName(components.front(), kSoftwarePrefix))
    components.erase(components.begin());
  if (components.empty()) return ERROR_INVALID_PARAMETER;
  for (std::string_view c : components)
    if (!acceptableComponent(c)) return ERROR_INVALID_PARAMETER;
  std::string folder = configHome();
  if (folder.empty()) return ERROR_ACCESS_DENIED;
  for (size_t i = 0; i + 1 < components.size(); ++i) folder.append("/").append(components[i]);
  key.folder = folder;
  key.file = folder + "/" + std::string(components.back()) + std::string(kFileExtension);
  return ERROR_SUCCESS;
}

LSTATUS statusOfErrno(int error) {
  // A missing file or folder maps to ERROR_FILE_NOT_FOUND. Every other errno maps to
  // ERROR_ACCESS_DENIED.
  return error == ENOENT || error == ENOTDIR ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
}

LSTATUS createFolders(const std::string& folder) {
  // mkdir is tried on each prefix that ends before a slash, and then on the whole path. The loop
  // starts at index 1 to skip the root. For /h/u/.config/V it tries /h, /h/u, /h/u/.config and
  // /h/u/.config/V.
  for (size_t pos = 1; pos <= folder.size(); ++pos) {
    if (pos < folder.size() && folder[pos] != '/') continue;
    std::string prefix = folder.substr(0, pos);
    if (mkdir(prefix.c_str(), kFolderMode) != 0 && errno != EEXIST) return statusOfErrno(errno);
  }
  struct stat info;
  // EEXIST is also returned for an existing plain file, so the final stat confirms a folder.
  if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return ERROR_ACCESS_DENIED;
  return ERROR_SUCCESS;
}

// ---- Text form of the values ------------------------------------------------

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = lowerAscii(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

void appendHexByte(std::string& out, uint8_t b) {
  static constexpr char digits[] = "0123456789abcdef";
  out += digits[b >> 4];
  out += digits[b & 0xF];
}

// The inverse of LineReader::quoted. Backslash and quote are escaped and control bytes become
// \xHH, so a text with a newline still fits on one line.
void appendQuoted(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    auto byte = static_cast<uint8_t>(c);
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      out += "\\x";
      appendHexByte(out, byte);
    } else {
      out += c;  // bytes from 0x80 up stay as they are: the text's own code set
    }
  }
  out += '"';
}

// Little-endian value of size bytes as hexadecimal digits, high first.
std::string numberDigits(std::string_view data) {
  std::string out;
  // Walks the bytes from the last one: 0a 00 00 00 gives 0000000a.
  for (size_t i = data.size(); i-- > 0;) appendHexByte(out, static_cast<uint8_t>(data[i]));
  return out;
}

std::string hexList(std::string_view data) {
  std::string out;
  for (size_t i = 0; i < data.size(); ++i) {
    if (i) out += ',';
    appendHexByte(out, static_cast<uint8_t>(data[i]));
  }
  return out;
}

// Multi-strings written as a list only when reading the list gives the same
// bytes back: texts each ending in a zero, then one more zero.
bool multiAsList(std::string_view data, std::vector<std::string_view>& texts) {
  // a\0b\0\0 gives a and b, and a single zero gives an empty list. Data not ending in two zeros is
  // refused and falls to the hex form.
  if (data.empty() || data.back() != '\0') return false;
  data.remove_suffix(1);
  if (!data.empty() && data.back() != '\0') return false;
  while (!data.empty()) {
    size_t end = data.find('\0');
    texts.push_back(data.substr(0, end));
    data.remove_prefix(end + 1);
  }
  return true;
}

std::string formatData(const Value& v) {
  std::string out;
  std::string_view data(v.data);
  std::vector<std::string_view> texts;
  // Each readable form is chosen only when parsing it back yields the same type and bytes. A
  // REG_DWORD of 3 bytes, for example, goes to the hex(type): form.
  if (v.type == REG_DWORD && data.size() == kDwordBytes) {
    out = "dword:" + numberDigits(data);
  } else if (v.type == REG_QWORD && data.size() == kQwordBytes) {
    out = "qword:" + numberDigits(data);
  } else if ((v.type == REG_SZ || v.type == REG_EXPAND_SZ) && !data.empty() && data.back() == '\0') {
    if (v.type == REG_EXPAND_SZ) out = "expand:";
    appendQuoted(out, data.substr(0, data.size() - 1));
  } else if (v.type == REG_MULTI_SZ && multiAsList(data, texts)) {
    out = "multi:";
    for (size_t i = 0; i < texts.size(); ++i) {
      if (i) out += ',';
      appendQuoted(out, texts[i]);
    }
  } else if (v.type == REG_BINARY) {
    out = "hex:" + hexList(data);
  } else {
    // Room for hex(, up to eight hexadecimal digits, ): and the zero, which is 15 characters.
    char prefix[24];
    std::snprintf(prefix, sizeof prefix, "hex(%x):", static_cast<unsigned>(v.type));
    out = prefix + hexList(data);
  }
  return out;
}

std::string formatFile(const std::vector<Value>& values) {
  std::string out(kHeader);
  for (const Value& v : values) {
    appendQuoted(out, v.name);
    out += '=';
    out += formatData(v);
    out += '\n';
  }
  return out;
}

// A reader over one line; every parse step returns false on text it cannot read.
class LineReader {
public:
  explicit LineReader(std::string_view line) : mRest(line) {}

  void skipBlanks() {
    while (!mRest.empty() && (mRest.front() == ' ' || mRest.front() == '\t')) mRest.remove_prefix(1);
  }
  bool atEnd() {
    skipBlanks();
    return mRest.empty();
  }
  // Only the input is lowered, so c must be passed in lower case.
  bool take(char c) {
    skipBlanks();
    if (mRest.empty() || lowerAscii(mRest.front()) != c) return false;
    mRest.remove_prefix(1);
    return true;
  }
  bool takeWord(std::string_view word) {
    skipBlanks();
    if (mRest.size() < word.size() || !sameName(mRest.substr(0, word.size()), word)) return false;
    mRest.remove_prefix(word.size());
    return true;
  }
  bool peek(char c) {
    skipBlanks();
    return !mRest.empty() && mRest.front() == c;
  }

  // An unknown escape or a missing closing quote fails, which makes the whole line unreadable.
  bool quoted(std::string& text) {
    if (!take('"')) return false;
    text.clear();
    while (!mRest.empty()) {
      char c = mRest.front();
      mRest.remove_prefix(1);
      if (c == '"') return true;
      if (c != '\\') {
        text += c;
        continue;
      }
      if (mRest.empty()) return false;
      char escaped = mRest.front();
      mRest.remove_prefix(1);
      if (escaped == '\\' || escaped == '"') {
        text += escaped;
      } else if (escaped == 'x' && mRest.size() >= 2 && hexDigit(mRest[0]) >= 0 && hexDigit(mRest[1]) >= 0) {
        text += static_cast<char>(hexDigit(mRest[0]) * 16 + hexDigit(mRest[1]));
        mRest.remove_prefix(2);
      } else {
        return false;
      }
    }
    return false;
  }

  // 1 to maxDigits hexadecimal digits.
  bool number(uint64_t& value, size_t maxDigits) {
    skipBlanks();
    size_t count = 0;
    value = 0;
    while (!mRest.empty() && hexDigit(mRest.front()) >= 0) {
      // The digit cap keeps value within 64 bits and a dword within 32. Nine digits after dword:
      // make the line unreadable rather than truncate it.
      if (++count > maxDigits) return false;
      value = value * 16 + static_cast<uint64_t>(hexDigit(mRest.front()));
      mRest.remove_prefix(1);
    }
    return count > 0;
  }

  // An empty list is allowed, so hex: alone gives zero bytes. A byte takes one or two digits, so
  // 1,ff gives 01 ff.
  bool byteList(std::string& data) {
    data.clear();
    if (atEnd()) return true;
    do {
      uint64_t b;
      if (!number(b, 2)) return false;
      data += static_cast<char>(b);
    } while (take(','));
    return true;
  }

private:
  std::string_view mRest;
};

std::string littleEndian(uint64_t value, size_t bytes) {
  std::string data;
  // Lowest byte first: 0x0a over 4 bytes gives 0a 00 00 00.
  for (size_t i = 0; i < bytes; ++i) data += static_cast<char>((value >> (8 * i)) & 0xFF);
  return data;
}

bool parseData(LineReader& in, Value& v) {
  std::string text;
  uint64_t number;
  if (in.peek('"')) {
    if (!in.quoted(text)) return false;
    v.type = REG_SZ;
    // Strings regain the trailing zero that formatData stripped.
    v.data = text + '\0';
  } else if (in.takeWord("expand:")) {
    if (!in.quoted(text)) return false;
    v.type = REG_EXPAND_SZ;
    v.data = text + '\0';
  } else if (in.takeWord("dword:")) {
    if (!in.number(number, 2 * kDwordBytes)) return false;
    v.type = REG_DWORD;
    v.data = littleEndian(number, kDwordBytes);
  } else if (in.takeWord("qword:")) {
    if (!in.number(number, 2 * kQwordBytes)) return false;
    v.type = REG_QWORD;
    v.data = littleEndian(number, kQwordBytes);
  } else if (in.takeWord("multi:")) {
    v.type = REG_MULTI_SZ;
    v.data.clear();
    // multi: with nothing after it is an empty list, stored as a single zero.
    if (!in.atEnd()) {
      do {
        if (!in.quoted(text)) return false;
        v.data += text + '\0';
      } while (in.take(','));
    }
    v.data += '\0';
  } else if (in.takeWord("hex(")) {
    // Any DWORD type may stand in hex( ), so an unknown type survives a write and a read.
    if (!in.number(number, 8) || !in.take(')') || !in.take(':')) return false;
    v.type = static_cast<DWORD>(number);
    if (!in.byteList(v.data)) return false;
  } else if (in.takeWord("hex:")) {
    v.type = REG_BINARY;
    if (!in.byteList(v.data)) return false;
  } else {
    return false;
  }
  // Any text after the value makes the line unreadable.
  return in.atEnd();
}

// One value line; comments, blank lines and anything unreadable give nothing.
std::optional<Value> parseLine(std::string_view line) {
  // A line ending in CRLF reads the same as one ending in LF.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  LineReader in(line);
  Value v;
  // A name containing a zero byte could never match a C-string valueName, so such a line is
  // dropped.
  if (!in.quoted(v.name) || v.name.find('\0') != std::string::npos) return std::nullopt;
  if (!in.take('=') || !parseData(in, v)) return std::nullopt;
  return v;
}

Value* findValue(std::vector<Value>& values, std::string_view name) {
  for (Value& v : values)
    if (sameName(v.name, name)) return &v;
  return nullptr;
}

// A later line of the same name wins, in the place of the first.
void putValue(std::vector<Value>& values, Value v) {
  // The first spelling of the name is kept; only type and data are replaced.
  if (Value* existing = findValue(values, v.name)) {
    existing->type = v.type;
    existing->data = std::move(v.data);
  } else {
    values.push_back(std::move(v));
  }
}

// ---- The key file ------------------------------------------------------------

LSTATUS readFile(const std::string& file, std::string& content) {
  int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return statusOfErrno(errno);
  content.clear();
  char chunk[4096];
  for (;;) {
    ssize_t got = read(fd, chunk, sizeof chunk);
    // A read interrupted by a signal is retried.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      int error = errno;
      close(fd);
      return statusOfErrno(error);
    }
    if (got == 0) break;
    content.append(chunk, static_cast<size_t>(got));
  }
  close(fd);
  return ERROR_SUCCESS;
}

LSTATUS readValues(const std::string& file, std::vector<Value>& values) {
  std::string content;
  LSTATUS status = readFile(file, content);
  if (status != ERROR_SUCCESS) return status;
  values.clear();
  std::string_view rest(content);
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    // A last line without a newline is still read.
    if (auto v = parseLine(rest.substr(0, end))) putValue(values, std::move(*v));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  return ERROR_SUCCESS;
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t put = write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as failure, so the loop cannot spin.
    if (put <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(put));
  }
  return true;
}

// A temporary file beside the key file, then a rename over it: a reader sees the
// old file or the new one, never a part.
LSTATUS writeValues(const std::string& file, const std::vector<Value>& values) {
  std::string temp = file + std::string(kTempSuffix);
  // mkstemp replaces the trailing XXXXXX in place and creates the file with mode 0600.
  int fd = mkstemp(temp.data());
  if (fd < 0) return ERROR_ACCESS_DENIED;
  struct stat old;
  // The new file takes the old file's permission bits, so the rename keeps them; with no old file
  // the 0600 from mkstemp stays. fsync comes before the rename, so the new contents are on disk
  // before they replace the old.
  bool ok = (stat(file.c_str(), &old) != 0 || fchmod(fd, old.st_mode & 07777) == 0) &&
            writeAll(fd, formatFile(values)) && fsync(fd) == 0;
  // close runs even after a failed write, so the descriptor is not leaked.
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temp.c_str(), file.c_str()) == 0;
  if (!ok) {
    // Any failure removes the temporary file and leaves the old key file as it was.
    unlink(temp.c_str());
    return ERROR_ACCESS_DENIED;
  }
  return ERROR_SUCCESS;
}

HKEY newHandle(Key key) {
  // Each open allocates its own Key. Two opens of one path give two handles, and each must be
  // closed.
  Key* handle = new Key(std::move(key));
  liveKeys().insert(handle);
  return handle;
}

}  // namespace

LSTATUS RegOpenKeyExA(HKEY root, const char* subKey, DWORD, REGSAM access, HKEY* result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  if (root != HKEY_CURRENT_USER) return ERROR_INVALID_HANDLE;
  Key key;
  LSTATUS status = locateKey(subKey, key);
  if (status != ERROR_SUCCESS) return status;
  struct stat info;
  // Open never creates a key: a missing file gives ERROR_FILE_NOT_FOUND through statusOfErrno.
  if (stat(key.file.c_str(), &info) != 0) return statusOfErrno(errno);
  if (!S_ISREG(info.st_mode)) return ERROR_ACCESS_DENIED;
  key.access = access;
  *result = newHandle(std::move(key));
  return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyExA(HKEY root, const char* subKey, DWORD, char*, DWORD, REGSAM access, void*,
                        HKEY* result, DWORD* disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  if (root != HKEY_CURRENT_USER) return ERROR_INVALID_HANDLE;
  Key key;
  LSTATUS status = locateKey(subKey, key);
  if (status != ERROR_SUCCESS) return status;
  status = createFolders(key.folder);
  if (status != ERROR_SUCCESS) return status;
  struct stat info;
  bool existed = stat(key.file.c_str(), &info) == 0;
  if (existed && !S_ISREG(info.st_mode)) return ERROR_ACCESS_DENIED;
  if (!existed) {
    // A new key becomes a file that holds only the header.
    status = writeValues(key.file, {});
    if (status != ERROR_SUCCESS) return status;
  }
  if (disposition) *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
  key.access = access;
  *result = newHandle(std::move(key));
  return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExA(HKEY handle, const char* valueName, DWORD*, DWORD* type, BYTE* data,
                         DWORD* dataSize) {
  Key* key = keyOf(handle);
  if (!key) return ERROR_INVALID_HANDLE;
  if (!(key->access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  // Without dataSize, data cannot be bounded. dataSize without data asks only for the size.
  if (data && !dataSize) return ERROR_INVALID_PARAMETER;
  std::vector<Value> values;
  LSTATUS status = readValues(key->file, values);
  if (status != ERROR_SUCCESS) return status;
  // A null valueName reads as the empty name.
  const Value* v = findValue(values, valueName ? valueName : "");
  if (!v) return ERROR_FILE_NOT_FOUND;
  if (type) *type = v->type;
  const auto size = static_cast<DWORD>(v->data.size());
  if (data) {
    // If the buffer is too small, the needed size goes into *dataSize and nothing is copied.
    if (*dataSize < size) {
      *dataSize = size;
      return ERROR_MORE_DATA;
    }
    std::memcpy(data, v->data.data(), size);
  }
  if (dataSize) *dataSize = size;
  return ERROR_SUCCESS;
}

LSTATUS RegSetValueExA(HKEY handle, const char* valueName, DWORD, DWORD type, const BYTE* data,
                       DWORD dataSize) {
  Key* key = keyOf(handle);
  if (!key) return ERROR_INVALID_HANDLE;
  if (!(key->access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  if (!data && dataSize) return ERROR_INVALID_PARAMETER;
  std::vector<Value> values;
  LSTATUS status = readValues(key->file, values);
  if (status == ERROR_FILE_NOT_FOUND) values.clear();  // removed behind our back: written anew
  else if (status != ERROR_SUCCESS) return status;
  Value v;
  v.name = valueName ? valueName : "";
  v.type = type;
  // Type and data are stored as given, without checking that they fit each other. formatData falls
  // back to the hex form when they do not.
  if (dataSize) v.data.assign(reinterpret_cast<const char*>(data), dataSize);
  putValue(values, std::move(v));
  return writeValues(key->file, values);
}

LSTATUS RegCloseKey(HKEY handle) {
  Key* key = keyOf(handle);
  if (!key) return ERROR_INVALID_HANDLE;
  liveKeys().erase(key);
  // The key leaves the set before it is deleted, so a second close returns ERROR_INVALID_HANDLE.
  delete key;
  return ERROR_SUCCESS;
}
