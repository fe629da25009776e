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

// A folder below the build folder for what tests leave behind to be looked at
// (window shots, frames that differ from their reference), made when first
// asked for; never in the source tree, whatever the working folder.
std::string TestOutputFolder(const std::string& name);
