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
  if (fd < 0) throw std::runtime_error("cannot open JSON file");
  return fd;
}

}  // namespace

InputFile::InputFile(const char *path)
    : fd_(open_for_reading(path)), buffer_(fd_), stream_(&buffer_) {
  regular_ = read_file_status(fd_, opened_) && is_regular_file(opened_);
}

InputFile::~InputFile() { ::close(fd_); }

bool InputFile::changed_since_open() const {
  if (!regular_) return false;
  FileStatus now;
  return !read_file_status(fd_, now) || !same_size_and_time(now, opened_);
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
