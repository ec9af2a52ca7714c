// Opening a file by path for the readers and the writers alike: in binary
// mode on Windows (or "\r\n" and "\n" would be turned into each other), kept
// from child processes, and tried again when a signal interrupts the call.
// R-free.
#pragma once

#include <fcntl.h>
#if defined(_WIN32)
#include <io.h>
#endif

#include <cerrno>

namespace quillet {

// The descriptor, or -1 with errno set; `flags` are the access mode and
// any others of open(2), `mode` the permissions of a file it creates.
inline int open_file(const char *path, int flags, int mode = 0) {
#if defined(_WIN32)
  flags |= O_BINARY | O_NOINHERIT;
#else
  flags |= O_CLOEXEC;
#endif
  int fd;
  do fd = ::open(path, flags, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace quillet
