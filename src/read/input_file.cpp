/*
 * Opens a file and streams it through a nested buffer that reads the descriptor directly. The
 * status recorded at opening is what changed_since_open() later compares with a fresh one.
 */
#include "read/input_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace quillet {

namespace {

int open_for_reading(const char *path) {
  int fd;
  // An open interrupted by a signal is tried again, and close-on-exec keeps the descriptor out of
  // programs this process executes.
  do fd = ::open(path, O_RDONLY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) throw std::runtime_error("cannot open JSON file");
  return fd;
}

bool same_time(const struct stat &a, const struct stat &b) {
#if defined(__APPLE__)
  return a.st_mtimespec.tv_sec == b.st_mtimespec.tv_sec && a.st_mtimespec.tv_nsec == b.st_mtimespec.tv_nsec;
#else
  return a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
#endif
}

}  // namespace

InputFile::InputFile(const char *path)
    : fd_(open_for_reading(path)), buffer_(fd_), stream_(&buffer_) {
  regular_ = ::fstat(fd_, &opened_) == 0 && S_ISREG(opened_.st_mode);
}

InputFile::~InputFile() { ::close(fd_); }

bool InputFile::changed_since_open() const {
  if (!regular_) return false;
  struct stat now;
  // A status that can no longer be read counts as a change, since nothing shows the file stayed
  // the same.
  if (::fstat(fd_, &now) != 0) return true;
  return now.st_size != opened_.st_size || !same_time(now, opened_);
}

std::streamsize InputFile::Descriptor::xsgetn(char *into, std::streamsize n) {
  std::streamsize got = 0;
  if (n > 0 && gptr() < egptr()) {
    *into = *gptr();
    gbump(1);
    got = 1;
  }
  while (got < n) {
    const ssize_t r = ::read(fd_, into + got, static_cast<std::size_t>(n - got));
    // The bytes already stored are kept: with 3 of 10 in place, the next request is for 7.
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += r;
  }
  return got;
}

InputFile::Descriptor::int_type InputFile::Descriptor::underflow() {
  if (xsgetn(&last_, 1) != 1) return traits_type::eof();
  setg(&last_, &last_, &last_ + 1);
  return traits_type::to_int_type(last_);
}

}  // namespace quillet
