#include "write/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#if defined(_WIN32)
#include <io.h>
#else
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "common/file_status.h"
#include "common/open_file.h"
#include "read/input/compression.h"
#include "write/gzip_output.h"
#include "write/output_error.h"

namespace quillet {

namespace {

// errno is still the failed call's when no reason is given: nothing runs
// between that call and this.
[[noreturn]] void fail_open(const char *reason = nullptr) { throw open_failure(reason, reason == nullptr ? errno : 0); }
[[noreturn]] void fail_write() { throw std::runtime_error("error writing JSON file"); }
[[noreturn]] void fail_finish() { throw std::runtime_error("error finishing JSON file"); }

// The most one system call is given: some systems refuse counts of 2 GiB.
constexpr std::size_t largest_call = std::size_t{1} << 30;

bool truncate_file(int fd, std::int64_t size) {
#if defined(_WIN32)
  return ::_chsize_s(fd, size) == 0;
#else
  int result;
  do result = ::ftruncate(fd, static_cast<off_t>(size));
  while (result != 0 && errno == EINTR);
  return result == 0;
#endif
}

#if !defined(_WIN32)
// The directory part of `path` ("." for a bare name, "/" for the root).
std::string directory_of(const std::string &path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return path.substr(0, slash == 0 ? 1 : slash);
}

// `path` with its links resolved, or as it is where that fails.
std::string resolved_path(const char *path) {
  char *real = ::realpath(path, nullptr);
  if (real == nullptr) return path;
  std::string resolved = real;
  std::free(real);
  return resolved;
}

// Opens `path`, which names no regular file, for writing: write-only, for a
// pipe opened for reading too would be its own reader, taking the bytes no
// one reads (or blocking for ever once full); and non-blocking, so that a
// pipe without a reader fails now (ENXIO) instead of blocking in open(),
// and a write it cannot take yet waits in poll() instead of in write().
int open_special(const char *path, int flags, bool is_pipe) {
  const int fd = open_file(path, O_WRONLY | O_NONBLOCK | flags, 0666);
  if (fd < 0 && errno == ENXIO && is_pipe) fail_open("no process is reading the pipe");
  return fd;
}

// Holds SIGPIPE back on this thread for its lifetime, so that a pipe whose
// reader went away fails the write with EPIPE: R's handler of the signal
// would raise an R error from inside the write. The signal such a write
// raised is taken, unless one was held back before.
class PipeSignalHeld {
 public:
  PipeSignalHeld() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_, &before_);
  }
  ~PipeSignalHeld() {
    sigset_t pending;
    int taken;
    if (raised_ && !sigismember(&before_, SIGPIPE) && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE))
      sigwait(&pipe_, &taken);
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
  }
  PipeSignalHeld(const PipeSignalHeld &) = delete;
  PipeSignalHeld &operator=(const PipeSignalHeld &) = delete;
  void raised() { raised_ = true; }

 private:
  sigset_t pipe_;
  sigset_t before_;
  bool raised_ = false;
};

// Waits until `fd` takes bytes again (or tells why not, which the next
// write reports), asking `check` every tenth of a second; false when poll()
// itself fails.
bool wait_writable(int fd, void (*check)()) {
  struct pollfd target = {fd, POLLOUT, 0};
  for (;;) {
    const int ready = ::poll(&target, 1, 100);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
    if (check != nullptr) check();
  }
}
#endif

// Writes all `n` bytes to `fd`: at `offset`, or at the file's position when
// it is negative. A write a signal interrupted is made again once `check`
// has had its say; one that would block waits for the file to take bytes.
// False, with errno set, on failure.
bool write_fully(int fd, const char *bytes, std::size_t n, std::int64_t offset, void (*check)()) {
#if !defined(_WIN32)
  PipeSignalHeld held;
#endif
  while (n > 0) {
    const std::size_t chunk = std::min(n, largest_call);
#if defined(_WIN32)
    const auto written = ::write(fd, bytes, static_cast<unsigned>(chunk));
#else
    const ssize_t written = offset < 0 ? ::write(fd, bytes, chunk) : ::pwrite(fd, bytes, chunk, static_cast<off_t>(offset));
#endif
    if (written < 0) {
      if (errno == EINTR) {
        if (check != nullptr) check();
        continue;
      }
#if !defined(_WIN32)
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (!wait_writable(fd, check)) return false;
        continue;
      }
      if (errno == EPIPE) held.raised();
#endif
      return false;
    }
    // No byte taken with room asked for is no progress; stop rather than spin.
    if (written == 0) {
      errno = EIO;
      return false;
    }
    bytes += written;
    if (offset >= 0) offset += written;
    n -= static_cast<std::size_t>(written);
  }
  return true;
}

// Makes sure the file open as `fd`, of `old_size` bytes, has the blocks for
// `size` bytes before any of its bytes changes. False, with the file as it
// was, when the file system says there is no room (or fails); true also
// where it cannot tell, which the caller's copy of the old bytes then covers.
bool reserve_space(int fd, std::int64_t old_size, std::int64_t size) {
#if defined(__linux__)
  if (size == 0) return true;
  int result;
  do result = ::fallocate(fd, 0, 0, static_cast<off_t>(size));
  while (result != 0 && errno == EINTR);
  if (result == 0 || errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL) return true;
  // A partial reservation may have lengthened the file with zeros.
  const int reason = errno;
  truncate_file(fd, old_size);
  errno = reason;
  return false;
#else
  (void)fd;
  (void)old_size;
  (void)size;
  return true;
#endif
}

// Opens the file `path` for appending, making it when there is none; -1,
// with errno set, on failure (EEXIST: another writer made it first, so that
// it is to be opened again). Opened for reading too, to see the first bytes
// and the last, where allowed (`readable`); `created` says whether this
// call made it.
int open_regular_appending(const char *path, bool &readable, bool &created) {
  int fd = open_file(path, O_RDWR | O_APPEND);
  readable = fd >= 0;
  if (fd < 0 && errno == EACCES) fd = open_file(path, O_WRONLY | O_APPEND);
  created = false;
  if (fd >= 0 || errno != ENOENT) return fd;
  // A link to no file makes the file it names, as the shell's >> does;
  // made exclusively through a link, it would exist ever after.
  int exclusive = O_EXCL;
#if !defined(_WIN32)
  struct stat link;
  if (::lstat(path, &link) == 0 && S_ISLNK(link.st_mode)) exclusive = 0;
#endif
  fd = open_file(path, O_RDWR | O_APPEND | O_CREAT | exclusive, 0666);
  readable = created = fd >= 0;
  return fd;
}

}  // namespace

bool read_exactly(int fd, void *into, std::size_t n, std::int64_t offset) {
#if defined(_WIN32)
  (void)fd;
  (void)into;
  (void)n;
  (void)offset;
  return false;
#else
  char *at = static_cast<char *>(into);
  while (n > 0) {
    const ssize_t got = ::pread(fd, at, std::min(n, largest_call), static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    at += got;
    offset += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
#endif
}

OutputFile::OutputFile(const char *path, Mode mode, bool compressed, void (*check)())
    : check_(check), compressed_(compressed) {
  try {
    if (mode == Mode::replace)
      open_replacing(path);
    else
      open_appending(path);
  } catch (...) {
    // Given up while waiting for the lock, or refused on a look at the
    // file: nothing was written.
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
  if (dangling) {
    fd_ = open_file(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    return;
  }
  if (exists && !S_ISREG(target.st_mode)) {
    fd_ = open_special(path, 0, S_ISFIFO(target.st_mode));
    return;
  }
  // Renaming over a file needs no right to write it; a file its owner made
  // read-only stays as it is.
  if (exists && ::access(path, W_OK) != 0) return;
  // A symbolic link keeps pointing at the new content: the file it names is
  // the one replaced.
  if (exists) path_ = resolved_path(path);
  if (make_temporary(path_, exists ? &target : nullptr)) return;
  // In place: opened now, so that a file that cannot be written fails before
  // any work, and written only once the whole text is known. Opened for
  // reading too where allowed, to keep a copy of the bytes it overwrites.
  const int create = O_CREAT | (exists ? 0 : O_EXCL);
  fd_ = open_file(path_.c_str(), O_RDWR | create, 0666);
  readable_ = fd_ >= 0;
  if (fd_ < 0 && errno == EACCES) fd_ = open_file(path_.c_str(), O_WRONLY | create, 0666);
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
  for (;;) {
    path_ = path;
#if !defined(_WIN32)
    // A pipe or a device takes what it is given; there is nothing to undo.
    struct stat named;
    if (::stat(path, &named) == 0 && !S_ISREG(named.st_mode)) {
      fd_ = open_special(path, O_APPEND, S_ISFIFO(named.st_mode));
      return;
    }
#endif
    bool created = false;
    const int fd = open_regular_appending(path, readable_, created);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return;
#if !defined(_WIN32)
    // What goes again on failure is the file made, not a link to it.
    if (created) path_ = resolved_path(path);
#endif
    fd_ = fd;
    FileStatus status;
    if (!read_file_status(fd_, status)) {
      if (created) ::unlink(path_.c_str());
      ::close(fd_);
      fd_ = -1;
      return;
    }
    if (!is_regular_file(status)) {
#if defined(_WIN32)
      return;
#else
      // Something else took the name since it was looked at: look again.
      ::close(fd_);
      fd_ = -1;
      continue;
#endif
    }
    lock();
#if !defined(_WIN32)
    // While this call waited, another writer may have replaced or removed
    // the file: the name is then opened again.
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
    if (append_start_ > 0) {
      take_content_format();
      line_feed_due_ = ends_inside_line();
    }
    return;
  }
}

// Appending to a file with content: the content, not the name, says how
// the new text goes in, for the readers go by the content too; plain text
// added to gzip data, or a gzip member to plain text, would leave a file
// none of them reads. A file that may not be read keeps the name's choice.
void OutputFile::take_content_format() {
#if !defined(_WIN32)
  if (!readable_) return;
  Byte head[6];
  const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(sizeof head, append_start_));
  if (!read_exactly(fd_, head, n, 0)) fail_open("its content could not be read");
  switch (compression_of(head, n)) {
    case Compression::none: compressed_ = false; return;
    case Compression::gzip: compressed_ = true; return;
    case Compression::bzip2: fail_open("the file is bzip2-compressed, and only gzip files take appended records");
    case Compression::xz: fail_open("the file is xz-compressed, and only gzip files take appended records");
  }
#endif
}

// Whether the text of the file (its first append_start_ bytes) ends inside
// a line. A file that may not be read is taken to end its line; one whose
// reading fails is not appended to, for a guess could join two records.
bool OutputFile::ends_inside_line() const {
#if defined(_WIN32)
  return false;
#else
  if (!readable_) return false;
  if (compressed_) return gzip_text_ends_inside_line(fd_, append_start_, check_);
  char last = '\n';
  if (!read_exactly(fd_, &last, 1, append_start_ - 1)) fail_open("its content could not be read");
  return last != '\n';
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
  else if (!write_fully(fd_, bytes, n, -1, check_))
    fail_write();
}

// The held text over the old content, under the lock that keeps other
// quillet writers out meanwhile. Nothing changes before the space for the
// new text is reserved (where the file system can say) and the bytes it
// overwrites are copied; should the overwrite or the cut still fail, the
// copy is written back and the old length restored.
void OutputFile::commit_in_place() {
#if !defined(_WIN32)
  lock();
  FileStatus status;
  if (!read_file_status(fd_, status)) fail_write();
  const std::int64_t old_size = static_cast<std::int64_t>(status.st_size);
  const std::int64_t size = static_cast<std::int64_t>(held_text_.size());
  std::string overwritten;
  if (readable_) {
    overwritten.resize(static_cast<std::size_t>(std::min(old_size, size)));
    if (!read_exactly(fd_, &overwritten[0], overwritten.size(), 0)) fail_write();
  }
  if (!reserve_space(fd_, old_size, size)) fail_write();
  if (write_fully(fd_, held_text_.data(), held_text_.size(), 0, nullptr) && truncate_file(fd_, size)) return;
  // The way back asks no interrupt: stopping it would leave the mix.
  if (readable_ && write_fully(fd_, overwritten.data(), overwritten.size(), 0, nullptr))
    truncate_file(fd_, old_size);
  fail_write();
#endif
}

void OutputFile::commit() {
  if (held_) commit_in_place();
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
