#pragma once
// Names that are no regular file (a named pipe, a socket, a device), for the
// tests of code that must refuse them and leave them as they are, and a watch
// that tells whether anything opened one.
#include <sys/types.h>

#include <string>

enum class SpecialFileKind { Pipe, Socket, Device };
// Every kind, the device last: where only root may make one, a test that
// skips it has checked the others.
inline constexpr SpecialFileKind kSpecialFileKinds[] = {SpecialFileKind::Pipe, SpecialFileKind::Socket,
                                                        SpecialFileKind::Device};
// "pipe", "socket" or "device".
std::string NameOf(SpecialFileKind kind);

// Makes a file of kind at path: a named pipe, a socket nobody listens at, or
// a character device that is /dev/null under another name (opening it does
// nothing). False when it cannot be made here: a device needs root.
bool MakeSpecialFile(SpecialFileKind kind, const std::string& path);

// The file type bits and device number of what path names (not followed); 0
// when there is nothing.
struct FileIdentity {
  mode_t type = 0;
  dev_t device = 0;
  bool operator==(const FileIdentity&) const = default;
};
FileIdentity IdentityOf(const std::string& path);

// Watches the file at path from its making on; Opened() says whether any
// open of it succeeded since (anyone's, this process's included).
class OpenWatch {
public:
  explicit OpenWatch(const std::string& path);
  ~OpenWatch();
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;

  bool watching() const { return mWatch >= 0; }
  bool Opened();

private:
  int mNotify;
  int mWatch = -1;
};
