#include "tests/support/NamedPipe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <utility>

namespace {

constexpr mode_t kPipeMode = 0644;
constexpr auto kKnockPause = std::chrono::milliseconds(1);

}  // namespace

NamedPipe::NamedPipe(std::string path) : mPath(std::move(path)), mMade(mkfifo(mPath.c_str(), kPipeMode) == 0) {
  if (!mMade) return;
  mOpener = std::thread([this] {
    // Neither open waits: the end for writing fails at once (ENXIO) while no
    // one reads. Each lets an open of the other end that waits go on.
    for (bool writing = false; !mStop.load(); writing = !writing) {
      const int fd = open(mPath.c_str(), (writing ? O_WRONLY : O_RDONLY) | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) close(fd);
      std::this_thread::sleep_for(kKnockPause);
    }
  });
}

NamedPipe::~NamedPipe() {
  mStop.store(true);
  if (mOpener.joinable()) mOpener.join();
  if (mMade) unlink(mPath.c_str());
}
