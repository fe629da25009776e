#pragma once
// Named pipes (FIFOs) for the tests of code that must refuse one instead of
// waiting at it. Opening a pipe for reading waits until something opens it
// for writing, and the other way round. NamedPipe lets such an open through
// at once, for a test that tells the refusal by its result; BlockingFifo
// lets it wait, for a test whose code would give the same result after the
// wait (an empty read), and tells whether the call came back by itself.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

// While the object lives a thread keeps opening either end (and closing it
// again, moving no bytes): an open that would wait for ever is let through,
// and its test fails instead of hanging.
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

// A FIFO with nobody at its other end: a reader that opens it to read waits
// for a writer for ever.
class BlockingFifo {
public:
  explicit BlockingFifo(std::string path) : mPath(std::move(path)) {
    mMade = mkfifo(mPath.c_str(), 0600) == 0;
  }
  bool made() const { return mMade; }
  const std::string& path() const { return mPath; }

  // Runs call on a thread and tells whether it came back by itself. The
  // deadline only keeps a reader that waits in its open from hanging the test:
  // once it passes, the FIFO gets a writer, which lets such a reader go on.
  bool ReturnsWithoutAWriter(const std::function<void()>& call) const {
    constexpr std::chrono::seconds kGuard{20};
    std::future<void> done = std::async(std::launch::async, call);
    if (done.wait_for(kGuard) == std::future_status::ready) {
      done.get();
      return true;
    }
    // Opening for reading and writing never waits on Linux; a reader waiting
    // in its open goes on even when this writer is gone again, and then reads
    // the end of the data rather than waiting for more.
    const int writer = open(mPath.c_str(), O_RDWR | O_NONBLOCK);
    if (writer >= 0) close(writer);
    done.get();
    return false;
  }

private:
  std::string mPath;
  bool mMade = false;
};
