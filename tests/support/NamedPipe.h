#pragma once
// A named pipe (FIFO) for the tests of code that must refuse one instead of
// waiting at it. Opening a pipe for reading waits until something opens it
// for writing, and the other way round, so while the object lives a thread
// keeps opening either end (and closing it again, moving no bytes): an open
// that would wait for ever is let through, and its test fails instead of
// hanging.
#include <atomic>
#include <string>
#include <thread>

class NamedPipe {
public:
  // Makes the pipe at path (mkfifo, mode 0644); made() says whether it is there.
  explicit NamedPipe(std::string path);
  // Stops the thread and removes the pipe.
  ~NamedPipe();
  NamedPipe(const NamedPipe&) = delete;
  NamedPipe& operator=(const NamedPipe&) = delete;

  bool made() const { return mMade; }
  const std::string& path() const { return mPath; }

private:
  std::string mPath;
  bool mMade;
  std::atomic<bool> mStop{false};
  std::thread mOpener;
};
