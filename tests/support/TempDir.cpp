/*
 * Makes a fresh /tmp folder per object and removes it afterwards, writes and reads whole files as
 * raw bytes, and names output folders below SARVENS_TEST_OUTPUT.
 */
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

TempDir::TempDir() {
  // mkdtemp fills in the six X's in place, so the pattern must be a writable array.
  char pattern[] = "/tmp/sarvens-test-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  mPath = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Owner rights go back first so that remove_all can enter a folder a test made unreadable;
  // errors go to ec, so the destructor never throws.
  std::filesystem::permissions(mPath, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(mPath, ec);
}

std::string TempDir::write(const std::string& name, const std::string& bytes) const {
  std::string full = file(name);
  // Parent folders are made so that name may hold subfolders, as in "a/b.txt".
  std::filesystem::create_directories(std::filesystem::path(full).parent_path());
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return full;
}

std::string readFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string TestOutputFolder(const std::string& name) {
  const std::filesystem::path folder = std::filesystem::path(SARVENS_TEST_OUTPUT) / name;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return folder.string();
}
