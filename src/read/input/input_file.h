// A JSON file opened for reading, the test of whether it changed while it
// was read, and the file as the input stream the window reads.
#pragma once

#include <cstddef>
#include <istream>
#include <stdexcept>
#include <streambuf>

#include "common/file_status.h"
#include "read/parse/bytes.h"

namespace quillet {

// A file that cannot be opened for reading: "cannot open JSON file", which
// names no reason, for the caller to tell with the reason the path's kind
// gives (read/diagnose_input.h).
class open_error : public std::runtime_error {
 public:
  open_error() : std::runtime_error("cannot open JSON file") {}
};

class InputFile {
 public:
  // A second descriptor of an open file, for reading the same file again
  // from its start: a file renamed over its path since it was opened is
  // not the one read. Closed unless taken by an InputFile.
  class Again {
   public:
    Again(Again &&other) noexcept : fd_(other.fd_), opened_(other.opened_), regular_(other.regular_) {
      other.fd_ = -1;
    }
    Again &operator=(Again &&) = delete;
    ~Again();

   private:
    friend class InputFile;
    Again(int fd, const FileStatus &opened, bool regular) : fd_(fd), opened_(opened), regular_(regular) {}
    int fd_;
    FileStatus opened_;
    bool regular_;
  };

  // Throws open_error when the file cannot be opened for reading.
  explicit InputFile(const char *path);
  // The file of `again`, from its start, judged by require_unchanged()
  // against its status when it was first opened, so that a change between
  // the two reads is seen too. The file it was taken from shares the
  // descriptor's position: it must not be read any more. Throws
  // open_error when the descriptor cannot be made or rewound.
  explicit InputFile(Again &&again);
  ~InputFile();
  InputFile(const InputFile &) = delete;
  InputFile &operator=(const InputFile &) = delete;

  Again again() const;

  // Reads until `n` bytes have come or the file ends, and returns how many
  // came. A failed read ends the input as the end of the file does, and is
  // noted. Each call reads at most `n` bytes: a file that answers only its
  // first read (a kernel setting under /proc/sys) is read whole when that
  // read asks for enough.
  std::size_t read(Byte *into, std::size_t n);
  // Whether a read failed (a directory, a failing disk).
  bool read_failed() const { return read_failed_; }

  // Throws "JSON file changed while it was read" when the file's size or
  // modification time now differ from when it was opened: another process
  // wrote to it, cut it or extended it, so what was read may mix old and
  // new content, or stop short. Only regular files are judged; pipes and
  // devices have no size to compare. A change that keeps the size, made
  // within the file system's time resolution of the file's last change
  // before the opening, cannot be seen.
  void require_unchanged() const;

 private:
  int fd_;
  FileStatus opened_;
  bool regular_;
  bool read_failed_ = false;
};

// An input stream's buffer that hands its reads straight to `fetch`,
// unbuffered: the window's reads of up to its capacity go straight to the
// source.
class DirectReader : public std::streambuf {
 protected:
  // Stores up to `n` bytes at `into` and returns how many; 0 at the end.
  virtual std::size_t fetch(Byte *into, std::size_t n) = 0;
  std::streamsize xsgetn(char *into, std::streamsize n) override;
  int_type underflow() override;

 private:
  char last_ = 0;  // the byte underflow() hands out
};

// The file as an input stream.
class FileStream : public std::istream {
 public:
  explicit FileStream(InputFile &file) : std::istream(&reader_), reader_(file) {}

 private:
  class Reader : public DirectReader {
   public:
    explicit Reader(InputFile &file) : file_(file) {}

   protected:
    std::size_t fetch(Byte *into, std::size_t n) override { return file_.read(into, n); }

   private:
    InputFile &file_;
  };

  Reader reader_;
};

}  // namespace quillet
