#include "write/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#if defined(_WIN32)
#include <io.h>
#else
#include <sys/file.h>
#include <time.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "common/file_status.h"
#include "common/open_file.h"
#include "write/gzip_output.h"
#include "write/output_error.h"

namespace quillet {

namespace {

// errno is still the failed call's: nothing runs between it and this.
[[noreturn]] void fail_open() { throw output_open_error(errno); }
[[noreturn]] void fail_write() { throw std::runtime_error("error writing JSON file"); }
[[noreturn]] void fail_finish() { throw std::runtime_error("error finishing JSON file"); }

bool truncate_file(int fd, std::int64_t size) {
#if defined(_WIN32)
  return ::_chsize_s(fd, size) == 0;
#else
  return ::ftruncate(fd, static_cast<off_t>(size)) == 0;
#endif
}

#if !defined(_WIN32)
// The directory part of `path` ("." for a bare name, "/" for the root).
std::string directory_of(const std::string &path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return path.substr(0, slash == 0 ? 1 : slash);
}

// Writes `n` bytes at `offset` of `fd`; false on failure.
bool write_at(int fd, const char *bytes, std::size_t n, std::int64_t offset) {
  while (n > 0) {
    const std::size_t chunk = n < (std::size_t{1} << 30) ? n : (std::size_t{1} << 30);
    const ssize_t written = ::pwrite(fd, bytes, chunk, static_cast<off_t>(offset));
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += written;
    offset += written;
    n -= static_cast<std::size_t>(written);
  }
  return true;
}
#endif

}  // namespace

OutputFile::OutputFile(const char *path, Mode mode, bool compressed, void (*check)())
    : check_(check), compressed_(compressed) {
  try {
    if (mode == Mode::replace)
      open_replacing(path);
    else
      open_appending(path);
  } catch (...) {
    // Given up while waiting for the lock: nothing was written.
    if (fd_ >= 0) ::close(fd_);
    throw;
  }
  if (fd_ < 0) fail_open();
}

// On Windows the file is written in place: its rename() does not replace an
// existing file, and the rest (links, owners, locks) has no direct
// counterpart there.
void OutputFile::open_replacing(const char *path) {
  path_ = path;
#if defined(_WIN32)
  fd_ = open_file(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
#else
  struct stat target;
  const bool exists = ::stat(path, &target) == 0;
  struct stat link;
  const bool dangling = !exists && ::lstat(path, &link) == 0;
  if ((exists && !S_ISREG(target.st_mode)) || dangling) {
    fd_ = open_file(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    return;
  }
  // Renaming over a file needs no right to write it; a file its owner made
  // read-only stays as it is.
  if (exists && ::access(path, W_OK) != 0) return;
  // A symbolic link keeps pointing at the new content: the file it names is
  // the one replaced.
  if (exists) {
    if (char *real = ::realpath(path, nullptr)) {
      path_ = real;
      std::free(real);
    }
  }
  if (make_temporary(path_, exists ? &target : nullptr)) return;
  // In place: opened now, so that a file that cannot be written fails before
  // any work, and written only once the whole text is known.
  fd_ = open_file(path_.c_str(), O_WRONLY | O_CREAT | (exists ? 0 : O_EXCL), 0666);
  held_ = true;
  created_ = !exists;
#endif
}

#if !defined(_WIN32)
// A temporary file beside `target`, with the owner, group and mode of the
// file it replaces (`old_status`, a struct stat, or null for a new file);
// false, with nothing left behind, where one cannot be made or the owner
// cannot be kept. The name is short, whatever the target's length.
bool OutputFile::make_temporary(const std::string &target, const void *old_status) {
  const std::string dir = directory_of(target);
  std::string temp = dir + (dir.back() == '/' ? "" : "/") + ".quillet-XXXXXX";
  const int fd = ::mkostemp(&temp[0], O_CLOEXEC);
  if (fd < 0) return false;
  bool kept = true;
  if (old_status != nullptr) {
    const struct stat &old = *static_cast<const struct stat *>(old_status);
    // The owner first: changing it clears the set-user and set-group bits.
    kept = ::fchown(fd, old.st_uid, old.st_gid) == 0 && ::fchmod(fd, old.st_mode & 07777) == 0;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    kept = ::fchmod(fd, 0666 & ~mask) == 0;
  }
  if (!kept) {
    ::close(fd);
    ::unlink(temp.c_str());
    errno = 0;
    return false;
  }
  fd_ = fd;
  temp_path_ = std::move(temp);
  return true;
}
#else
bool OutputFile::make_temporary(const std::string &, const void *) { return false; }
#endif

void OutputFile::open_appending(const char *path) {
  path_ = path;
  for (;;) {
    // Open for reading too, to see the last byte; a file that may only be
    // written is appended to without that look.
    int fd = open_file(path, O_RDWR | O_APPEND);
    if (fd < 0 && errno == EACCES) fd = open_file(path, O_WRONLY | O_APPEND);
    bool created = false;
    if (fd < 0 && errno == ENOENT) {
      fd = open_file(path, O_RDWR | O_APPEND | O_CREAT | O_EXCL, 0666);
      created = true;
      if (fd < 0 && errno == EEXIST) continue;
    }
    if (fd < 0) return;
    fd_ = fd;
    FileStatus status;
    // A device or a pipe takes what it is given; there is nothing to undo.
    if (!read_file_status(fd_, status) || !is_regular_file(status)) return;
    lock();
#if !defined(_WIN32)
    // While this call waited, another writer may have replaced or removed
    // the file: the name is then opened again.
    struct stat named;
    read_file_status(fd_, status);
    if (::stat(path, &named) != 0 || named.st_dev != status.st_dev || named.st_ino != status.st_ino) {
      ::close(fd_);
      fd_ = -1;
      if (check_ != nullptr) check_();
      continue;
    }
#endif
    append_start_ = static_cast<std::int64_t>(status.st_size);
    // A file this call made, still empty, goes again on failure; one that
    // another writer appended to in the meantime is cut back instead.
    created_ = created && append_start_ == 0;
    if (append_start_ > 0) line_feed_due_ = ends_inside_line();
    return;
  }
}

// Whether the text of the file (its first append_start_ bytes) ends inside
// a line. A file that cannot be read is taken to end its line.
bool OutputFile::ends_inside_line() const {
  if (compressed_) return gzip_text_ends_inside_line(fd_, append_start_, check_);
#if defined(_WIN32)
  return false;
#else
  char last = '\n';
  return ::pread(fd_, &last, 1, static_cast<off_t>(append_start_ - 1)) == 1 && last != '\n';
#endif
}

// Waits for the exclusive lock on the open file, asking `check_` between
// tries. A file system that offers no locks is written unlocked.
void OutputFile::lock() {
#if !defined(_WIN32)
  while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      errno = 0;
      return;
    }
    if (check_ != nullptr) check_();
    struct timespec pause = {0, 10 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
  }
#endif
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) {
    if (!committed_ && created_) {
      ::unlink(path_.c_str());
    } else if (!committed_ && append_start_ >= 0 && !truncate_file(fd_, append_start_)) {
      errno = 0;
    }
    ::close(fd_);
  }
  if (!committed_ && !temp_path_.empty()) ::unlink(temp_path_.c_str());
}

void OutputFile::write(const char *bytes, std::size_t n) {
  if (held_)
    held_text_.append(bytes, n);
  else
    write_all(bytes, n);
}

void OutputFile::write_all(const char *bytes, std::size_t n) {
  while (n > 0) {
    const std::size_t chunk = n < (std::size_t{1} << 30) ? n : (std::size_t{1} << 30);
    const auto written = ::write(fd_, bytes, chunk);
    if (written < 0) {
      if (errno == EINTR) continue;
      fail_write();
    }
    bytes += written;
    n -= static_cast<std::size_t>(written);
  }
}

void OutputFile::commit() {
#if !defined(_WIN32)
  if (held_) {
    // The old text gives way to the new one only now, under the lock that
    // keeps other quillet writers out meanwhile.
    lock();
    if (!write_at(fd_, held_text_.data(), held_text_.size(), 0) ||
        !truncate_file(fd_, static_cast<std::int64_t>(held_text_.size())))
      fail_write();
  }
#endif
  if (temp_path_.empty()) {
    // A failure to close a file written in place cannot be acted on.
    committed_ = true;
    ::close(fd_);
    fd_ = -1;
    return;
  }
  // Closing can be where a network file system reports a failed write; the
  // old file is kept unless the new one is known to be whole.
  const int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0 || ::rename(temp_path_.c_str(), path_.c_str()) != 0) fail_finish();
  committed_ = true;
}

}  // namespace quillet
