// What a path names, for saying why a file could not be opened or whether a
// text names one. R-free.
#pragma once

#include <sys/stat.h>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace quillet {

enum class PathKind { missing, directory, unreadable, readable };

// `path` in the encoding the system's file calls take.
inline PathKind path_kind(const char *path) {
#if defined(_WIN32)
  struct _stat64 status;
  if (::_stat64(path, &status) != 0) return PathKind::missing;
  if ((status.st_mode & _S_IFMT) == _S_IFDIR) return PathKind::directory;
  return ::_access(path, 4) == 0 ? PathKind::readable : PathKind::unreadable;
#else
  struct stat status;
  if (::stat(path, &status) != 0) return PathKind::missing;
  if (S_ISDIR(status.st_mode)) return PathKind::directory;
  return ::access(path, R_OK) == 0 ? PathKind::readable : PathKind::unreadable;
#endif
}

// Whether reading `path` again gives the bytes a first read gave: a regular
// file with content, not a pipe, a device or a file under /proc (whose size
// is 0), which may block or give other bytes.
inline bool can_read_again(const char *path) {
#if defined(_WIN32)
  struct _stat64 status;
  return ::_stat64(path, &status) == 0 && (status.st_mode & _S_IFMT) == _S_IFREG && status.st_size > 0;
#else
  struct stat status;
  return ::stat(path, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0;
#endif
}

}  // namespace quillet
