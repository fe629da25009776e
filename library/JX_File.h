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

  // Saving that never destroys the previous file: CreateReplacement makes a new
  // temporary file in the target's folder with an exclusive create (count 1;
  // fails like CreateNew), the writes go to that file through the descriptor
  // the create gave, FinishReplacement flushes and closes it and gives it the
  // target's permission bits (a new target's are those of any new file), and
  // CommitReplacement (finishing it first when that was not done) renames it
  // over the target. The target is the file FileName names through any
  // symbolic links, which stay links, also when that file is not there yet;
  // in a sticky folder that everyone may write, a link is followed only when
  // it belongs to this process's user or to the folder's owner. Refused like
  // CreateNew, with nothing written anywhere: a loop of links, a link that
  // may not be followed, a target that is no regular file (a folder, a named
  // pipe, a socket, a device; never opened) and a target the user may not
  // write. No process-wide setting (the umask) is changed. Until the commit
  // the target is untouched; Reset or destruction without a commit removes
  // the temporary file. A failed flush or rename, a temporary file's name
  // that no longer leads to it and a target that is no regular file by then
  // raise "TFileJX.CreateNew. FileName=<name>", remove the temporary file
  // when its name still leads to it and leave the target as it was. Files
  // that belong together are each finished before any is committed, so that
  // a failure up to the last finish leaves every target as it was.
  void CreateReplacement();
  void FinishReplacement();
  void CommitReplacement();

private:
  // Closes the handle whatever the count and removes an uncommitted temporary file.
  void closeAll();
  void closeTempDescriptor();
  bool tempNameLeadsToIt() const;

  AnsiString mTempPath;  // the temporary file while a replacement is open
  int mTempFd = -1;      // the exclusive create's descriptor until it is finished
  uint64_t mTempDevice = 0;  // the file made for it, which its name must still lead to
  uint64_t mTempInode = 0;
  unsigned mCreatedMode = 0;  // the permission bits it was made with: any new file's when there was no target
  bool mReplacementFinished = false;  // mTempPath is complete and closed
};
