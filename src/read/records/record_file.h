// The records of a newline-delimited JSON file, plain or gzip, parsed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "read/input/byte_input.h"
#include "read/input/file_input.h"
#include "read/parse/document.h"
#include "read/records/parallel_records.h"

namespace quillet {

// A file's records taken a batch at a time (RecordStream), parsed on up to
// `threads` threads, each batch's memory its own when `in_batches`; the
// calling thread polls for interrupts.
class RecordFile {
 public:
  // Throws when the file cannot be opened.
  RecordFile(const char *path, unsigned threads, bool in_batches);
  // The records of `input` (an R connection's bytes, say), which is no file
  // to check for changes.
  RecordFile(std::unique_ptr<ByteInput> input, unsigned threads, bool in_batches);
  // The file of `again` read again from its start (InputFile(Again &&)),
  // failing as take() does when it changed since it was first opened.
  RecordFile(InputFile::Again &&again, unsigned threads, bool in_batches);
  // As RecordStream::take; fails with "JSON file changed while it was
  // read" when the file changed since it was opened.
  void take(std::size_t n, std::vector<JsonValue> &records, Arena &arena);
  // Takes and drops `n` records, a batch's worth at a time, so that passing
  // over many holds no more than one batch.
  void pass_over(std::size_t n);
  std::size_t taken() const { return stream_->taken(); }
  // The bytes of the file read so far, compressed as they are stored; 0 for
  // an input that is no file.
  std::uint64_t bytes_read() const { return file_ != nullptr ? file_->bytes_read() : 0; }
  // Whether the file's bytes are inflated on the way (gzip), so that the
  // bytes read tell little of the records' size.
  bool inflated() const { return file_ != nullptr && file_->compression() != Compression::none; }
  // For reading the file again (InputFile::again()); the input must be a
  // file.
  InputFile::Again again() const { return file_->again(); }

 private:
  const FileInput *file_ = nullptr;  // the file beneath the input
  std::unique_ptr<ByteInput> input_;
  std::unique_ptr<RecordStream> stream_;
};

// Parses every record of the file at `path` into `arena`, appending them to
// `records`, as from_ndjson parses its lines: every record before any is
// converted, with the same errors. Throws on failure.
void read_record_file(const char *path, unsigned threads, Arena &arena, std::vector<JsonValue> &records);

}  // namespace quillet
