/*
 * Makes pipes, bound Unix sockets or character devices at a path, reports a path's file type and
 * device numbers without following links, and watches a path for opens with inotify. An OpenWatch
 * must exist before the open it is meant to see; Opened then drains the queued events and says
 * whether any was an open of the watched path.
 */
#include "tests/support/SpecialFiles.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace {

constexpr mode_t kSpecialMode = 0666;
constexpr unsigned kNullMajor = 1;  // the numbers of /dev/null
constexpr unsigned kNullMinor = 3;

bool makeSocket(const std::string& path) {
  sockaddr_un address{};
  // sun_path must also hold the terminating nul, so a path that long is refused rather than cut
  // short.
  if (path.size() >= sizeof address.sun_path) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // The socket's name stays when its descriptor is closed.
  const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return bound;
}

}  // namespace

std::string NameOf(SpecialFileKind kind) {
  switch (kind) {
    case SpecialFileKind::Pipe: return "pipe";
    case SpecialFileKind::Socket: return "socket";
    case SpecialFileKind::Device: return "device";
  }
  // A value outside the three kinds falls through to an empty name.
  return "";
}

bool MakeSpecialFile(SpecialFileKind kind, const std::string& path) {
  switch (kind) {
    case SpecialFileKind::Pipe: return mkfifo(path.c_str(), kSpecialMode) == 0;
    case SpecialFileKind::Socket: return makeSocket(path);
    case SpecialFileKind::Device:
      // Making a device node needs the CAP_MKNOD privilege; without it this returns false.
      return mknod(path.c_str(), S_IFCHR | kSpecialMode, makedev(kNullMajor, kNullMinor)) == 0;
  }
  return false;
}

FileIdentity IdentityOf(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return {};
  // Only the type bits are kept, and the device number is zero unless the file is a character or
  // block device.
  return {static_cast<mode_t>(st.st_mode & S_IFMT), S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? st.st_rdev : 0};
}

OpenWatch::OpenWatch(const std::string& path) : mNotify(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
  if (mNotify >= 0) mWatch = inotify_add_watch(mNotify, path.c_str(), IN_OPEN | IN_DONT_FOLLOW);
}

OpenWatch::~OpenWatch() {
  if (mNotify >= 0) close(mNotify);
}

// The kernel queues the event within the open itself, so it is there to be
// read as soon as the open has returned.
bool OpenWatch::Opened() {
  alignas(inotify_event) char events[4096];
  bool opened = false;
  // The descriptor does not block, so read fails once the queue is empty and the loop ends.
  for (ssize_t got; (got = read(mNotify, events, sizeof events)) > 0;) {
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      if (event->wd == mWatch && (event->mask & IN_OPEN) != 0) opened = true;
      // Each record is the fixed header followed by len bytes of name.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return opened;
}
