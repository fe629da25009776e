/*
 * Tests the registry layer, which keeps each HKEY_CURRENT_USER key as a text .reg file under
 * $XDG_CONFIG_HOME, or $HOME/.config without it, one line per value after a fixed comment header.
 * Create and open map the key path to a file and return a handle that carries its access rights;
 * RegSetValueExA rewrites the whole file through a temporary file and a rename; RegQueryValueExA
 * follows the Windows pattern of a size query, then a read into a buffer. The fixture points
 * XDG_CONFIG_HOME at a fresh TempDir for each test and restores it afterwards. The tests pin the
 * exact text of every value type, the key-to-file mapping, refused names and failure cases.
 */
#include "platform/registry/Registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace {

// Written at the top of every new or rewritten key file; tests compare whole files against it byte
// for byte, so it must match the header the layer writes exactly.
const std::string kHeader =
    "; Sarvens settings, one value per line: \"Name\"=dword:0000000a, \"Name\"=\"text\",\n"
    "; \"Name\"=expand:\"text\", \"Name\"=multi:\"a\",\"b\", \"Name\"=qword:000000000000000a,\n"
    "; \"Name\"=hex:01,ff or \"Name\"=hex(<type in hexadecimal>):01,ff.\n"
    "; In quotes \\\\ is a backslash, \\\" a quote and \\xHH any byte.\n"
    "; Comments and lines that cannot be read are ignored, and dropped the next\n"
    "; time a value is written.\n";

// Maps to wum/SarvensQDUnit.reg under the config folder: a leading Software part is dropped and
// the remaining parts become folders and a file name.
constexpr const char* kKey = "Software\\wum\\SarvensQDUnit";

struct Stored {
  DWORD type;
  std::string data;
};

// Builds raw bytes from ints, so zero bytes and bytes above 127 can be given without escapes.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

// String values are stored with their terminating zero, which counts in the stored size.
std::string withZero(const std::string& text) { return text + '\0'; }

// Each test gets its own settings folder; the variable is put back afterwards.
class RegistryTest : public testing::Test {
protected:
  void SetUp() override {
    // The old value is kept as an optional so that a variable that was unset before is unset
    // again, rather than set to empty.
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) mOldConfig = old;
    setenv("XDG_CONFIG_HOME", mDir.path().c_str(), 1);
  }
  void TearDown() override {
    if (mOldConfig) setenv("XDG_CONFIG_HOME", mOldConfig->c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
  }

  std::string keyFile() const { return mDir.file("wum/SarvensQDUnit.reg"); }

  // EXPECT rather than ASSERT because gtest's ASSERT cannot be used in a function that returns a
  // value; on failure the null handle makes later calls fail.
  HKEY create(const char* key = kKey, REGSAM access = KEY_ALL_ACCESS) {
    HKEY handle = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, key, 0, nullptr, 0, access, nullptr, &handle, nullptr),
              ERROR_SUCCESS);
    return handle;
  }

  void set(HKEY key, const char* name, DWORD type, const std::string& data) {
    EXPECT_EQ(RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                             static_cast<DWORD>(data.size())),
              ERROR_SUCCESS);
  }

  // The stored value through the size query and then a buffer of that size.
  std::optional<Stored> query(HKEY key, const char* name) {
    DWORD type = REG_NONE, size = 0;
    // A missing value fails the size query and gives nullopt.
    if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
    // One spare byte keeps data() non-null when size is 0; a null buffer would turn the second
    // call into another size query.
    std::vector<BYTE> buffer(size + 1);
    DWORD got = size;
    EXPECT_EQ(RegQueryValueExA(key, name, nullptr, &type, buffer.data(), &got), ERROR_SUCCESS);
    // The second call must report the stored size, not the size of the buffer.
    EXPECT_EQ(got, size);
    return Stored{type, std::string(reinterpret_cast<const char*>(buffer.data()), got)};
  }

  TempDir mDir;
  std::optional<std::string> mOldConfig;
};

TEST_F(RegistryTest, OpeningAMissingKeyFails) {
  // A marker value: a failed open must leave the output handle as it was.
  HKEY handle = reinterpret_cast<HKEY>(0x1234);
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &handle), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(handle, reinterpret_cast<HKEY>(0x1234));
  // Opening a missing key creates no folders.
  EXPECT_FALSE(std::filesystem::exists(mDir.file("wum")));
}

TEST_F(RegistryTest, CreateMakesTheFoldersAndAnEmptyKeyFile) {
  HKEY handle = nullptr;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &handle,
                            &disposition),
            ERROR_SUCCESS);
  // The first create reports REG_CREATED_NEW_KEY and leaves a file holding only the header; the
  // second reports REG_OPENED_EXISTING_KEY.
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  EXPECT_EQ(RegCloseKey(handle), ERROR_SUCCESS);
  EXPECT_EQ(readFileBytes(keyFile()), kHeader);

  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &handle,
                            &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  EXPECT_EQ(RegCloseKey(handle), ERROR_SUCCESS);
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &handle), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(handle), ERROR_SUCCESS);
}

TEST_F(RegistryTest, KeyNamesMapToFiles) {
  // The Software prefix matches in any case, doubled and trailing backslashes collapse, a leading
  // backslash is dropped, and a name without the prefix is used as it stands.
  const struct {
    const char* key;
    const char* file;
  } cases[] = {
      {"Software\\wum\\SarvensQDUnit", "wum/SarvensQDUnit.reg"},
      {"SOFTWARE\\wum\\\\SarvensQDWorld\\", "wum/SarvensQDWorld.reg"},
      {"\\Software\\a\\b\\c", "a/b/c.reg"},
      {"Other", "Other.reg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    HKEY handle = create(c.key);
    EXPECT_EQ(RegCloseKey(handle), ERROR_SUCCESS);
    EXPECT_EQ(readFileBytes(mDir.file(c.file)), kHeader);
  }
}

TEST_F(RegistryTest, KeyNamesThatLeaveTheFolderAreRefused) {
  // A bare Software, an empty name, . or .. parts and a forward slash would name no file or one
  // outside the store, so both create and open refuse them and leave the handle null.
  for (const char* key : {"Software", "", "Software\\..\\x", "Software\\wum\\.", "Software\\a/b", "Software\\wum\\.."}) {
    SCOPED_TRACE(key);
    HKEY handle = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, key, 0, KEY_READ, &handle), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(handle, nullptr);
  }
  // None of the refused calls left anything behind in the folder.
  EXPECT_TRUE(std::filesystem::is_empty(mDir.path()));
}

TEST_F(RegistryTest, HandlesAreChecked) {
  HKEY handle = nullptr;
  EXPECT_EQ(RegOpenKeyExA(nullptr, kKey, 0, KEY_READ, &handle), ERROR_INVALID_HANDLE);
  // The predefined root is not a handle that can be closed.
  EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_INVALID_HANDLE);
  handle = create();
  EXPECT_EQ(RegCloseKey(handle), ERROR_SUCCESS);
  // Once closed, a handle is refused by close, query and set alike.
  EXPECT_EQ(RegCloseKey(handle), ERROR_INVALID_HANDLE);
  DWORD size = 4;
  BYTE data[4];
  EXPECT_EQ(RegQueryValueExA(handle, "x", nullptr, nullptr, data, &size), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegSetValueExA(handle, "x", 0, REG_DWORD, data, 4), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, AccessRightsOfTheHandleAreKept) {
  HKEY writer = create(kKey, KEY_WRITE);
  set(writer, "GridSize", REG_DWORD, bytes({10, 0, 0, 0}));
  DWORD size = 0;
  // A KEY_WRITE handle cannot even make a size query.
  EXPECT_EQ(RegQueryValueExA(writer, "GridSize", nullptr, nullptr, nullptr, &size), ERROR_ACCESS_DENIED);
  RegCloseKey(writer);

  HKEY reader = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &reader), ERROR_SUCCESS);
  const std::string before = readFileBytes(keyFile());
  const BYTE data[4] = {1, 0, 0, 0};
  EXPECT_EQ(RegSetValueExA(reader, "GridSize", 0, REG_DWORD, data, 4), ERROR_ACCESS_DENIED);
  // A refused write leaves the file byte for byte as it was.
  EXPECT_EQ(readFileBytes(keyFile()), before);
  RegCloseKey(reader);
}

TEST_F(RegistryTest, QueryFollowsTheWindowsBufferRules) {
  HKEY key = create();
  set(key, "UnitPath", REG_SZ, withZero("c:\\units"));

  DWORD type = REG_NONE, size = 0;
  EXPECT_EQ(RegQueryValueExA(key, "UnitPath", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, 9u);  // the zero included

  BYTE buffer[16];
  std::fill(std::begin(buffer), std::end(buffer), 0xEE);
  size = 8;
  // A buffer one byte short gives ERROR_MORE_DATA and sets size to the 9 needed.
  EXPECT_EQ(RegQueryValueExA(key, "UnitPath", nullptr, &type, buffer, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 9u);

  size = 9;
  EXPECT_EQ(RegQueryValueExA(key, "UnitPath", nullptr, &type, buffer, &size), ERROR_SUCCESS);
  // Exactly 9 bytes are copied; the tenth keeps its 0xEE fill.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 10), withZero("c:\\units") + '\xEE');

  size = 16;
  type = 99;
  // A missing name leaves both type and size as given.
  EXPECT_EQ(RegQueryValueExA(key, "Missing", nullptr, &type, buffer, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(type, 99u);
  EXPECT_EQ(size, 16u);
  // A data buffer without a size pointer is refused; with neither, the call only checks that the
  // value exists.
  EXPECT_EQ(RegQueryValueExA(key, "UnitPath", nullptr, &type, buffer, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegQueryValueExA(key, "UnitPath", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  RegCloseKey(key);
}

TEST_F(RegistryTest, ValueNamesMatchWithoutRegardToCase) {
  HKEY key = create();
  set(key, "GridSize", REG_DWORD, bytes({10, 0, 0, 0}));
  set(key, "GRIDSIZE", REG_DWORD, bytes({20, 0, 0, 0}));
  // Both sets hit one value: the later data, 20 (0x14), wins, while the file keeps the first
  // spelling, GridSize, as the name.
  auto v = query(key, "gridsize");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->data, bytes({20, 0, 0, 0}));
  set(key, nullptr, REG_SZ, withZero("unnamed"));
  auto unnamed = query(key, "");
  ASSERT_TRUE(unnamed);
  EXPECT_EQ(unnamed->data, withZero("unnamed"));
  RegCloseKey(key);
  // A null name sets the unnamed value, written as "" and read back with an empty name.
  EXPECT_EQ(readFileBytes(keyFile()), kHeader + "\"GridSize\"=dword:00000014\n\"\"=\"unnamed\"\n");
}

// Every kind of value: the exact line written, and the same type and bytes read back.
TEST_F(RegistryTest, WritesEachTypeAsOneLineAndReadsItBack) {
  // Well-formed values use their named form, with DWORD and QWORD bytes read little-endian and
  // printed as hex digits, so 0a 00 00 00 becomes 0000000a. A string without its zero, a two-byte
  // DWORD, a list not ending in a double zero, and other types fall back to hex(<type>). In
  // quotes, backslash and quote are escaped and tab, newline, 0x7f and zero become \xHH, while
  // bytes of 0x80 and above stay raw.
  const struct {
    const char* name;
    DWORD type;
    std::string data;
    const char* line;
  } cases[] = {
      {"Int", REG_DWORD, bytes({0x0a, 0, 0, 0}), "\"Int\"=dword:0000000a"},
      {"Minus", REG_DWORD, bytes({0xff, 0xff, 0xff, 0xff}), "\"Minus\"=dword:ffffffff"},
      {"Path", REG_SZ, withZero("c:\\units \"new\""), "\"Path\"=\"c:\\\\units \\\"new\\\"\""},
      {"Empty", REG_SZ, withZero(""), "\"Empty\"=\"\""},
      {"Eight", REG_SZ, withZero("caf\xc3\xa9\xff"), "\"Eight\"=\"caf\xc3\xa9\xff\""},
      {"Control", REG_SZ, withZero(std::string("a\tb\nc\x7f\0d", 8)), "\"Control\"=\"a\\x09b\\x0ac\\x7f\\x00d\""},
      {"Expand", REG_EXPAND_SZ, withZero("%HOME%"), "\"Expand\"=expand:\"%HOME%\""},
      {"Binary", REG_BINARY, bytes({1, 2, 0xff}), "\"Binary\"=hex:01,02,ff"},
      {"NoBytes", REG_BINARY, "", "\"NoBytes\"=hex:"},
      {"Big", REG_QWORD, bytes({0xef, 0xcd, 0xab, 0x89, 0x67, 0x45, 0x23, 0x01}), "\"Big\"=qword:0123456789abcdef"},
      {"List", REG_MULTI_SZ, std::string("a\0b\\\0\0", 6), "\"List\"=multi:\"a\",\"b\\\\\""},
      {"NoList", REG_MULTI_SZ, std::string("\0", 1), "\"NoList\"=multi:"},
      {"Unended", REG_SZ, "abc", "\"Unended\"=hex(1):61,62,63"},
      {"ShortInt", REG_DWORD, bytes({1, 2}), "\"ShortInt\"=hex(4):01,02"},
      {"OddList", REG_MULTI_SZ, std::string("a\0", 2), "\"OddList\"=hex(7):61,00"},
      {"Nothing", REG_NONE, "", "\"Nothing\"=hex(0):"},
      {"Link", 6, bytes({0x41}), "\"Link\"=hex(6):41"},
      {"Quoted \"name\"", REG_DWORD, bytes({0, 0, 0, 0}), "\"Quoted \\\"name\\\"\"=dword:00000000"},
  };
  HKEY key = create();
  std::string expected = kHeader;
  // Each value set appends one line, in the order the values were first set.
  for (const auto& c : cases) {
    set(key, c.name, c.type, c.data);
    expected += std::string(c.line) + "\n";
  }
  EXPECT_EQ(readFileBytes(keyFile()), expected);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = query(key, c.name);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->type, c.type);
    EXPECT_EQ(v->data, c.data);
  }
  RegCloseKey(key);
}

TEST_F(RegistryTest, ReadsAHandEditedFileAndDropsWhatItCannotReadOnTheNextWrite) {
  std::filesystem::create_directories(mDir.file("wum"));
  // SARVENS_TEST_DATA is joined to the relative path by literal concatenation.
  std::filesystem::copy_file(SARVENS_TEST_DATA "/registry/handedited.reg", keyFile());
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);

  const struct {
    const char* name;
    DWORD type;
    std::string data;
  } values[] = {
      {"GridSize", REG_DWORD, bytes({0x14, 0, 0, 0})},  // a later line of the same name wins
      {"UnitPath", REG_SZ, withZero("c:\\units\\ships")},
      {"Spaced", REG_SZ, withZero("  a \"quoted\" text  ")},
      {"Path", REG_EXPAND_SZ, withZero("%HOME%\\units")},
      {"Blob", REG_BINARY, bytes({1, 2, 0xff, 0x7f})},
      {"Empty", REG_BINARY, ""},
      {"Big", REG_QWORD, bytes({0xef, 0xcd, 0xab, 0x89, 0x67, 0x45, 0x23, 0x01})},
      {"List", REG_MULTI_SZ, std::string("one\0two\0three\0\0", 15)},
      {"None", REG_NONE, ""},
      {"Odd", REG_QWORD, bytes({1})},
      {"Eight", REG_SZ, withZero("caf\xc3\xa9 \xc3\xa9")},
      {"Crlf", REG_SZ, withZero("x")},
  };
  for (const auto& v : values) {
    SCOPED_TRACE(v.name);
    auto got = query(key, v.name);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->type, v.type);
    EXPECT_EQ(got->data, v.data);
  }
  // Lines the parser cannot read yield no value.
  for (const char* unreadable : {"Broken", "BadHex", "BadDword", "BadEscape"}) {
    SCOPED_TRACE(unreadable);
    EXPECT_FALSE(query(key, unreadable));
  }

  set(key, "New", REG_DWORD, bytes({1, 0, 0, 0}));
  RegCloseKey(key);
  // The next write keeps only readable values, each in its canonical form and in file order; the
  // duplicate GridSize lines become one, Odd, a one-byte QWORD, goes out as hex(b), and the new
  // value comes last.
  EXPECT_EQ(readFileBytes(keyFile()),
            kHeader +
                "\"GridSize\"=dword:00000014\n"
                "\"UnitPath\"=\"c:\\\\units\\\\ships\"\n"
                "\"Spaced\"=\"  a \\\"quoted\\\" text  \"\n"
                "\"Path\"=expand:\"%HOME%\\\\units\"\n"
                "\"Blob\"=hex:01,02,ff,7f\n"
                "\"Empty\"=hex:\n"
                "\"Big\"=qword:0123456789abcdef\n"
                "\"List\"=multi:\"one\",\"two\",\"three\"\n"
                "\"None\"=hex(0):\n"
                "\"Odd\"=hex(b):01\n"
                "\"Eight\"=\"caf\xc3\xa9 \xc3\xa9\"\n"
                "\"Crlf\"=\"x\"\n"
                "\"New\"=dword:00000001\n");
}

// The new content goes to a temporary file that is renamed over the old one: a
// second link to the old file keeps the old bytes, and nothing is left behind.
TEST_F(RegistryTest, AWriteReplacesTheFileAtomically) {
  HKEY key = create();
  set(key, "A", REG_DWORD, bytes({1, 0, 0, 0}));
  const std::string before = readFileBytes(keyFile());
  // The mode must carry over to the replacement, since a rename puts a new file in place of the
  // old one.
  ASSERT_EQ(chmod(keyFile().c_str(), 0640), 0);
  const std::string oldLink = mDir.file("old.reg");
  // A hard link to the old file: a write into that same file would change old.reg too.
  ASSERT_EQ(link(keyFile().c_str(), oldLink.c_str()), 0);

  set(key, "B", REG_DWORD, bytes({2, 0, 0, 0}));
  RegCloseKey(key);
  EXPECT_EQ(readFileBytes(oldLink), before);
  EXPECT_EQ(readFileBytes(keyFile()), before + "\"B\"=dword:00000002\n");
  struct stat info;
  ASSERT_EQ(stat(keyFile().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(mDir.file("wum")))
    names.push_back(entry.path().filename().string());
  // Only the key file remains; no temporary file is left in wum.
  EXPECT_EQ(names, std::vector<std::string>{"SarvensQDUnit.reg"});
}

// A name so long that the temporary file cannot be made: the write fails and the
// file keeps its content.
TEST_F(RegistryTest, AFailedWriteLeavesTheFileAsItWas) {
  // 248 characters plus .reg give a 252-byte name, within the common 255-byte limit, so the key
  // file itself can exist.
  const std::string name(248, 'k');
  const std::string before = "\"A\"=dword:00000007\n";
  // Written without the header, which reading does not need.
  const std::string file = mDir.write("wum/" + name + ".reg", before);
  const std::string key = "Software\\wum\\" + name;
  HKEY handle = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, KEY_ALL_ACCESS, &handle), ERROR_SUCCESS);
  const BYTE data[4] = {1, 0, 0, 0};
  EXPECT_EQ(RegSetValueExA(handle, "A", 0, REG_DWORD, data, 4), ERROR_ACCESS_DENIED);
  EXPECT_EQ(readFileBytes(file), before);
  // The failed set did not change what the handle reads back.
  auto v = query(handle, "A");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->data, bytes({7, 0, 0, 0}));
  RegCloseKey(handle);
  // No temporary file is left after the failure.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(mDir.file("wum")),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(RegistryTest, WithoutXdgConfigHomeTheStoreIsUnderHomeConfig) {
  const char* oldHome = std::getenv("HOME");
  // Copied because the pointer from getenv may not stay valid after setenv changes HOME.
  const std::string savedHome = oldHome ? oldHome : "";
  unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", mDir.path().c_str(), 1);
  HKEY handle = create();
  RegCloseKey(handle);
  if (oldHome) setenv("HOME", savedHome.c_str(), 1);
  else unsetenv("HOME");
  // With XDG_CONFIG_HOME unset the store lies under $HOME/.config; TearDown restores
  // XDG_CONFIG_HOME afterwards.
  EXPECT_EQ(readFileBytes(mDir.file(".config/wum/SarvensQDUnit.reg")), kHeader);
}

}  // namespace
