// The file a write goes to, and how it is made final or undone, so that a
// write that fails leaves the file as it found it. This header includes no
// R header.
//
// Replacing: a regular file (or a name not yet taken) is written under a
// short temporary name in its directory, created exclusively (never through
// a link), given the old file's owner, group and mode, and renamed over it
// once complete. Where no such file can be made (a directory that takes no
// new files, a file system out of inodes, an owner that cannot be kept), the
// whole text is held in memory and written over the old content in place
// only once it is complete: the space for it is reserved first where the
// file system can, and the old bytes it overwrites are kept and written
// back should the overwrite fail (a file that may be written but not read
// is overwritten without that copy).
//
// Anything else that exists (a pipe, a device, a terminal) is written
// directly, opened write-only and non-blocking: a pipe that no process
// reads fails to open, and a write that would block waits in poll(), where
// `check` is asked, so that an interrupt ends it. A reader that goes away
// fails the write (EPIPE) instead of raising SIGPIPE.
//
// Appending: the file is locked for the whole write (an exclusive advisory
// lock, which quillet's writers in every process take, so their records
// never interleave and a failed write cuts off only its own), a last line
// that lacks its line feed is told to the writer (take_line_feed_due), and
// a failed write cuts the file back to its length before the write, or
// removes it when it was new. A non-empty file's own content decides
// whether the text goes in compressed (gzip content) or plain; one that is
// compressed otherwise (bzip2, xz) is refused, unchanged.
// Writers that take no lock are not kept out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "write/output_error.h"

namespace quillet {

class OutputFile {
 public:
  enum class Mode { replace, append };
  // `check` is called while waiting for another writer's lock or for a
  // pipe to take bytes, and may throw to give up the wait. `compressed`:
  // the text goes into the file compressed, so its last byte is not a line
  // end to check; when appending to a file with content, that content
  // decides instead (compressed()).
  // Fails with open_failure before anything changes.
  OutputFile(const char *path, Mode mode, bool compressed, void (*check)());
  // Undoes a write that was not committed.
  ~OutputFile();
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;

  // Whether the text is to be written gzip-compressed.
  bool compressed() const { return compressed_; }

  // Fails with "error writing JSON file".
  void write(const char *bytes, std::size_t n);
  // Appending: whether the file's text ends inside a line, so that a line
  // feed is due before the first new byte; true once only.
  bool take_line_feed_due() {
    const bool due = line_feed_due_;
    line_feed_due_ = false;
    return due;
  }
  // Makes the write final; fails with "error finishing JSON file" (or
  // "error writing JSON file" for text held until now), the old file then
  // kept.
  void commit();

 private:
  void open_replacing(const char *path);
  void open_appending(const char *path);
  bool make_temporary(const std::string &target, const void *old_status);
  void lock();
  void take_content_format();
  bool ends_inside_line() const;
  void commit_in_place();

  void (*check_)();
  bool compressed_;
  int fd_ = -1;
  bool readable_ = false;          // `fd_` was opened for reading too
  bool committed_ = false;
  bool created_ = false;           // the target did not exist before
  std::string path_;               // the target, links resolved when replacing
  std::string temp_path_;          // replacing: the file being written
  bool held_ = false;              // replacing in place: the text is in `held_text_`
  std::string held_text_;
  std::int64_t append_start_ = -1;  // appending to a regular file: its length before
  bool line_feed_due_ = false;      // appending: the text's last line lacks its line feed
};

// Low-level file calls shared by the output file and its gzip probe.
// Reads exactly `n` bytes at `offset` of `fd`, retrying interrupted reads;
// false on failure or at the end of the file.
bool read_exactly(int fd, void *into, std::size_t n, std::int64_t offset);

}  // namespace quillet
