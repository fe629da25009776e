#pragma once
#include <string>

// A fresh folder under /tmp, removed with everything in it when the object goes.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return mPath; }
  std::string file(const std::string& name) const { return mPath + "/" + name; }

  // Writes bytes to a file of this folder and returns its full path.
  std::string write(const std::string& name, const std::string& bytes) const;

private:
  std::string mPath;
};

// The whole content of a file, or an empty string when it cannot be read.
std::string readFileBytes(const std::string& path);
