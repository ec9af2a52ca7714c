/*
 * Reads a file through a descriptor it owns, and lets a stream buffer fetch bytes straight into
 * its caller's memory. The status recorded at opening travels with a duplicated descriptor, so a
 * second pass is still compared with the file as first opened.
 */
#include "read/input/input_file.h"

#include <fcntl.h>
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <stdexcept>

#include "common/open_file.h"

namespace quillet {

namespace {

int open_for_reading(const char *path) {
  const int fd = open_file(path, O_RDONLY);
  if (fd < 0) throw open_error();
  return fd;
}

}  // namespace

InputFile::InputFile(const char *path) : fd_(open_for_reading(path)) {
  regular_ = read_file_status(fd_, opened_) && is_regular_file(opened_);
}

InputFile::InputFile(Again &&again) : fd_(again.fd_), opened_(again.opened_), regular_(again.regular_) {
  // Ownership has moved here, so the source's destructor must not close the descriptor too.
  again.fd_ = -1;
  if (fd_ < 0 || ::lseek(fd_, 0, SEEK_SET) != 0) {
    if (fd_ >= 0) ::close(fd_);
    throw open_error();
  }
}

// The duplicate shares its file offset with the original, so rewinding it for a second pass moves
// this object's position as well. A failed duplication gives -1, which surfaces as open_error when
// an InputFile is made from the result.
InputFile::Again InputFile::again() const {
#if defined(_WIN32)
  const int fd = ::_dup(fd_);
#else
  const int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
#endif
  return Again(fd, opened_, regular_);
}

InputFile::Again::~Again() {
  if (fd_ >= 0) ::close(fd_);
}

InputFile::~InputFile() { ::close(fd_); }

std::size_t InputFile::read(Byte *into, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const auto r = ::read(fd_, into + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) read_failed_ = true;
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  return got;
}

void InputFile::require_unchanged() const {
  if (!regular_) return;
  FileStatus now;
  if (!read_file_status(fd_, now) || !same_size_and_time(now, opened_))
    throw std::runtime_error("JSON file changed while it was read");
}

// Hands over the byte underflow() may be holding, then makes a single fetch for the rest. After a
// peek, a request for 10 copies 1 held byte and fetches up to 9.
std::streamsize DirectReader::xsgetn(char *into, std::streamsize n) {
  std::streamsize got = 0;
  if (n > 0 && gptr() < egptr()) {
    *into = *gptr();
    gbump(1);
    got = 1;
  }
  if (got < n)
    got += static_cast<std::streamsize>(
        fetch(reinterpret_cast<Byte *>(into + got), static_cast<std::size_t>(n - got)));
  return got;
}

DirectReader::int_type DirectReader::underflow() {
  if (xsgetn(&last_, 1) != 1) return traits_type::eof();
  setg(&last_, &last_, &last_ + 1);
  return traits_type::to_int_type(last_);
}

}  // namespace quillet
