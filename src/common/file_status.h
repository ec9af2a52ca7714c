// The status of an open file, read the same way on POSIX systems and on
// Windows, whose plain struct stat holds a 32-bit size. R-free.
#pragma once

#include <sys/stat.h>

namespace quillet {

#if defined(_WIN32)
using FileStatus = struct _stat64;
inline bool read_file_status(int fd, FileStatus &status) { return ::_fstat64(fd, &status) == 0; }
inline bool read_path_status(const char *path, FileStatus &status) { return ::_stat64(path, &status) == 0; }
inline bool is_regular_file(const FileStatus &status) { return (status.st_mode & _S_IFMT) == _S_IFREG; }
#else
using FileStatus = struct stat;
inline bool read_file_status(int fd, FileStatus &status) { return ::fstat(fd, &status) == 0; }
inline bool read_path_status(const char *path, FileStatus &status) { return ::stat(path, &status) == 0; }
inline bool is_regular_file(const FileStatus &status) { return S_ISREG(status.st_mode); }
#endif

// Whether two statuses of a file show the same size and last modification,
// to the nanosecond where the system keeps it.
inline bool same_size_and_time(const FileStatus &a, const FileStatus &b) {
  if (a.st_size != b.st_size) return false;
#if defined(_WIN32)
  return a.st_mtime == b.st_mtime;
#elif defined(__APPLE__)
  return a.st_mtimespec.tv_sec == b.st_mtimespec.tv_sec && a.st_mtimespec.tv_nsec == b.st_mtimespec.tv_nsec;
#else
  return a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
#endif
}

}  // namespace quillet
