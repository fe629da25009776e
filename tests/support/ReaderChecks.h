#pragma once
// What the tests of a file reader check beside its results: how far the
// process's memory went, and that a name which is not a regular file (here a
// FIFO) is refused without waiting.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>

// The most resident memory the process has had so far, in KiB. It never goes
// down, so the growth over a stretch of a test bounds what that stretch took
// beyond the earlier peak.
inline long PeakResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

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
