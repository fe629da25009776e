#pragma once
// A file handle that remembers its name for messages and counts nested opens.
// Every failure raises Exception with the messages named below; the object
// stays usable.
#include <cstdint>

#include "platform/codepage/CodePage.h"
#include "platform/win32/Win32.h"

class TFileJX {
public:
  HANDLE Handle = nullptr;  // nullptr while closed
  int32_t OpenCount = 0;
  AnsiString FileName;

  TFileJX() = default;
  ~TFileJX();
  TFileJX(const TFileJX&) = delete;
  TFileJX& operator=(const TFileJX&) = delete;

  void Reset();
  void Init(const AnsiString& name);
  // Opens the existing file for reading when the count is 0, then counts the
  // open. Raises "TFileJX.Open. FileName=<name>", also at once for a name
  // that is no regular file (a folder, a named pipe, a device).
  void Open();
  // Creates or truncates the file; count 1. Raises "TFileJX.CreateNew.
  // FileName=<name>", also for a name that is no regular file.
  void CreateNew();
  // At 0 or below closes the handle; an extra close is harmless.
  void Close();
  // Opens and closes around the query. Raises "TFileJX.GetSize. FileName=<name>".
  uint32_t GetSize();
  // On the open handle. Raises "TFileJX.SetPointer. FileName=<name>".
  uint32_t SetPointer(int32_t distance, uint32_t method);
  uint32_t GetPointer();
  // Raises "TFileJX.Read. FileName=<name> kolbyte=<n> GetLastError=<code>".
  void Read(void* buffer, uint32_t n);
  // Raises "TFileJX.Write. FileName=<name> kolbyte=<n>".
  void Write(const void* buffer, uint32_t n);

  // Saving that never destroys the previous file: CreateReplacement opens a new
  // temporary file in the target's folder (count 1; fails like CreateNew), the
  // writes go there, FinishReplacement flushes and closes it and gives it the
  // target's permission bits (a new target's are those of any new file), and
  // CommitReplacement (finishing it first when that was not done) renames it
  // over the target. The target is the file FileName names through any
  // symbolic links, which stay links, also when that file is not there yet; a
  // loop of links is refused like CreateNew, and so is a target the user may
  // not write. No process-wide setting (the umask) is changed. Until the
  // commit the target is untouched; Reset or destruction without a commit
  // removes the temporary file. A failed flush or rename raises
  // "TFileJX.CreateNew. FileName=<name>", removes the temporary file and
  // leaves the target as it was. Files that belong together are each finished
  // before any is committed, so that a failure up to the last finish leaves
  // every target as it was.
  void CreateReplacement();
  void FinishReplacement();
  void CommitReplacement();

private:
  // Closes the handle whatever the count and removes an uncommitted temporary file.
  void closeAll();
  void closeTempDescriptor();

  AnsiString mTempPath;  // the temporary file while a replacement is open
  int mTempFd = -1;      // its own descriptor until it is finished, for its permissions
  unsigned mCreatedMode = 0;  // the permission bits it was made with: any new file's when there was no target
  bool mReplacementFinished = false;  // mTempPath is complete and closed
};
