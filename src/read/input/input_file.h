// A JSON file opened for reading, as the input stream the window reads, and
// the test of whether the file changed while it was read.
#pragma once

#include <istream>
#include <streambuf>

#include "common/file_status.h"

namespace quillet {

class InputFile {
 public:
  // Throws "cannot open JSON file" when the file cannot be opened for reading.
  explicit InputFile(const char *path);
  ~InputFile();
  InputFile(const InputFile &) = delete;
  InputFile &operator=(const InputFile &) = delete;

  std::istream &stream() { return stream_; }

  // Whether the file's size or modification time now differ from when it
  // was opened: another process wrote to it, cut it or extended it, so what
  // was read may mix old and new content, or stop short. Only regular files
  // are judged; pipes and devices have no size to compare. A change that
  // keeps the size, made within the file system's time resolution of the
  // file's last change before the opening, cannot be seen.
  bool changed_since_open() const;

 private:
  // Unbuffered: the window's reads of up to its capacity go straight to the
  // file. A failed read ends the input, as the end of the file does.
  class Descriptor : public std::streambuf {
   public:
    explicit Descriptor(int fd) : fd_(fd) {}

   protected:
    std::streamsize xsgetn(char *into, std::streamsize n) override;
    int_type underflow() override;

   private:
    int fd_;
    char last_ = 0;  // the byte underflow() hands out
  };

  int fd_;
  FileStatus opened_;
  bool regular_;
  Descriptor buffer_;
  std::istream stream_;
};

}  // namespace quillet
