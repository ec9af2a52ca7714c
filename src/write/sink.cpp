#include "write/sink.h"

#include <fcntl.h>
#include <sys/stat.h>
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <stdexcept>

#include "common/file_status.h"
#include "common/open_file.h"

namespace quillet {

namespace {

constexpr std::size_t first_memory_capacity = 4096;
// Full blocks go to the file when a piece no longer fits, so every write
// hands over between 32 and 64 KiB.
constexpr std::size_t file_capacity = OutputSink::file_block;
// Rooms are handed out ahead of the bytes written into them, so the memory
// buffer may exceed R's limit by one room; the committed text never may.
constexpr std::size_t max_memory_capacity = OutputSink::max_text + OutputSink::largest_piece;

[[noreturn]] void fail_open() { throw std::runtime_error("cannot open output file"); }
[[noreturn]] void fail_write() { throw std::runtime_error("error writing JSON file"); }
[[noreturn]] void fail_finish() { throw std::runtime_error("error finishing JSON file"); }
[[noreturn]] void fail_size() {
  throw std::length_error("JSON exceeds R's string-size limit; use write_json()");
}

char *allocate(char *old, std::size_t capacity) {
  void *p = std::realloc(old, capacity);
  if (p == nullptr) throw std::bad_alloc();
  return static_cast<char *>(p);
}

int open_direct(const char *path, int flags) { return open_file(path, O_WRONLY | O_CREAT | flags, 0666); }

// The length of the open file when it is a regular file, else -1.
std::int64_t regular_file_size(int fd) {
  FileStatus status;
  if (!read_file_status(fd, status) || !is_regular_file(status)) return -1;
  return static_cast<std::int64_t>(status.st_size);
}

bool truncate_file(int fd, std::int64_t size) {
#if defined(_WIN32)
  return ::_chsize_s(fd, size) == 0;
#else
  return ::ftruncate(fd, static_cast<off_t>(size)) == 0;
#endif
}

}  // namespace

OutputSink::OutputSink() {
  begin_ = end_ = allocate(nullptr, first_memory_capacity);
  limit_ = begin_ + first_memory_capacity;
}

OutputSink::OutputSink(const char *path, FileMode mode) {
  if (mode == FileMode::replace)
    open_replacing(path);
  else
    open_appending(path);
  if (fd_ < 0) fail_open();
  try {
    begin_ = end_ = allocate(nullptr, file_capacity);
  } catch (...) {
    ::close(fd_);
    if (!temp_path_.empty()) ::unlink(temp_path_.c_str());
    throw;
  }
  limit_ = begin_ + file_capacity;
}

// A regular file (or a name not yet taken) is written as a temporary file in
// the same directory, which `finish` renames over the target. Anything else
// that exists (a pipe, a terminal, /dev/stdout) is written directly, as is a
// file whose directory takes no new files: there the old content cannot be
// kept aside.
//
// On Windows the file is written in place: its rename() does not replace an
// existing file, and the rest of the dance (symbolic links, the mode and
// owner carried over) has no direct counterpart there.
void OutputSink::open_replacing(const char *path) {
#if defined(_WIN32)
  fd_ = open_direct(path, O_TRUNC);
#else
  struct stat target;
  const bool exists = ::stat(path, &target) == 0;
  struct stat link;
  const bool dangling = !exists && ::lstat(path, &link) == 0;
  if ((exists && !S_ISREG(target.st_mode)) || dangling) {
    fd_ = open_direct(path, O_TRUNC);
    return;
  }
  // Renaming over a file needs no right to write it; a file its owner made
  // read-only stays as it is.
  if (exists && ::access(path, W_OK) != 0) return;
  // A symbolic link keeps pointing at the new content: the file it names is
  // the one replaced.
  std::string resolved = path;
  if (exists) {
    if (char *real = ::realpath(path, nullptr)) {
      resolved = real;
      std::free(real);
    }
  }
  const std::size_t slash = resolved.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : resolved.substr(0, slash == 0 ? 1 : slash);
  const std::string base = slash == std::string::npos ? resolved : resolved.substr(slash + 1);
  std::string temp = dir + (dir.back() == '/' ? "." : "/.") + base + ".XXXXXX";
  int fd = ::mkostemp(&temp[0], O_CLOEXEC);
  if (fd < 0) {
    fd_ = open_direct(path, O_TRUNC);
    return;
  }
  if (exists) {
    ::fchmod(fd, target.st_mode & 07777);
    // Only possible for the file's owner or root; otherwise the new file is
    // simply ours, as a newly created one would be.
    if (::fchown(fd, target.st_uid, target.st_gid) != 0) errno = 0;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
  }
  fd_ = fd;
  temp_path_ = std::move(temp);
  target_path_ = std::move(resolved);
#endif
}

void OutputSink::open_appending(const char *path) {
  struct stat before;
  const bool existed = ::stat(path, &before) == 0;
  fd_ = open_direct(path, O_APPEND);
  if (fd_ < 0) return;
  const std::int64_t size = regular_file_size(fd_);
  if (size >= 0) {
    append_start_ = size;
    created_ = !existed;
    appended_path_ = path;
  }
}

OutputSink::~OutputSink() {
  if (fd_ >= 0) {
    if (!finished_ && append_start_ >= 0) {
      // A failed batch leaves the file as it found it.
      if (created_) {
        ::unlink(appended_path_.c_str());
      } else if (!truncate_file(fd_, append_start_)) {
        errno = 0;
      }
    }
    ::close(fd_);
    if (!finished_ && !temp_path_.empty()) ::unlink(temp_path_.c_str());
  }
  std::free(begin_);
}

void OutputSink::check_memory_size(std::size_t extra) const {
  const std::size_t used = static_cast<std::size_t>(end_ - begin_);
  if (used > max_text || extra > max_text - used) fail_size();
}

void OutputSink::make_room(std::size_t n) {
  if (fd_ >= 0) {
    flush_buffer();
    return;
  }
  const std::size_t used = static_cast<std::size_t>(end_ - begin_);
  if (used > max_text) fail_size();
  std::size_t capacity = static_cast<std::size_t>(limit_ - begin_);
  capacity = std::max(2 * capacity, used + n);
  if (capacity > max_memory_capacity) capacity = max_memory_capacity;
  begin_ = allocate(begin_, capacity);
  end_ = begin_ + used;
  limit_ = begin_ + capacity;
}

void OutputSink::append_long(const char *bytes, std::size_t n) {
  if (fd_ >= 0) {
    flush_buffer();
    if (n >= file_block) {
      write_file(bytes, n);
      return;
    }
  } else {
    check_memory_size(n);
    const std::size_t used = static_cast<std::size_t>(end_ - begin_);
    std::size_t capacity = std::max(2 * static_cast<std::size_t>(limit_ - begin_), used + n);
    if (capacity > max_memory_capacity) capacity = max_memory_capacity;
    begin_ = allocate(begin_, capacity);
    end_ = begin_ + used;
    limit_ = begin_ + capacity;
  }
  std::memcpy(end_, bytes, n);
  end_ += n;
}

void OutputSink::flush_buffer() {
  write_file(begin_, static_cast<std::size_t>(end_ - begin_));
  end_ = begin_;
}

void OutputSink::write_file(const char *bytes, std::size_t n) {
  while (n > 0) {
    const std::size_t chunk = n < (std::size_t{1} << 30) ? n : (std::size_t{1} << 30);
    const ssize_t written = ::write(fd_, bytes, chunk);
    if (written < 0) {
      if (errno == EINTR) continue;
      fail_write();
    }
    bytes += written;
    n -= static_cast<std::size_t>(written);
  }
}

void OutputSink::finish() {
  flush_buffer();
  if (temp_path_.empty()) {
    // A failure to close a file written in place cannot be acted on.
    finished_ = true;
    ::close(fd_);
    fd_ = -1;
    return;
  }
  // Closing can be where a network file system reports a failed write; the
  // old file is kept unless the new one is known to be whole.
  const int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0 || ::rename(temp_path_.c_str(), target_path_.c_str()) != 0) {
    ::unlink(temp_path_.c_str());
    fail_finish();
  }
  finished_ = true;
}

std::string_view OutputSink::text() const {
  check_memory_size(0);
  return {begin_, static_cast<std::size_t>(end_ - begin_)};
}

}  // namespace quillet
