// A file's bytes, and the input its records are read from.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "read/input/byte_input.h"
#include "read/input/compression.h"
#include "read/input/input_file.h"

namespace quillet {

class FileInput : public ByteInput {
 public:
  // The first read asks for this much: it may be the only one a file
  // answers, and it shows whether the file is compressed.
  static constexpr std::size_t first_block_size = 65536;

  // Throws open_error when the file cannot be opened for
  // reading or its first read fails (a directory).
  explicit FileInput(const char *path);
  // The file of `again` read again from its start (InputFile(Again &&)).
  explicit FileInput(InputFile::Again &&again);

  InputFile::Again again() const { return file_.again(); }

  // The compression whose magic bytes the file begins with.
  Compression compression() const { return compression_; }
  // See InputFile::require_unchanged().
  void require_unchanged() const { file_.require_unchanged(); }

  // The file's bytes read so far (as stored, before any inflating); may be
  // asked on another thread than the one that reads.
  std::uint64_t bytes_read() const { return bytes_read_.load(std::memory_order_relaxed); }

  std::size_t read(Byte *into, std::size_t n) override;
  bool at_end() const override { return at_end_ && first_from_ == first_size_; }

 private:
  // Reads the first block.
  void start();

  InputFile file_;
  // The first block, read at once to recognise compression and delivered
  // first: the file may be a pipe, which cannot be rewound.
  std::unique_ptr<Byte[]> first_;
  std::size_t first_size_ = 0;
  std::size_t first_from_ = 0;
  Compression compression_;
  bool at_end_ = false;
  std::atomic<std::uint64_t> bytes_read_{0};
};

// The bytes of the records in the file at `path`: its contents inflated when
// they are gzip data (recognised by the magic bytes, not by the file's
// name), otherwise the file as it is; read ahead on another thread. Fails
// for files compressed otherwise, saying so. `file` is left pointing at the
// file itself, for the test of whether it changed.
std::unique_ptr<ByteInput> open_record_input(const char *path, const FileInput *&file);
// The same of the file of `again`, read again from its start.
std::unique_ptr<ByteInput> open_record_input(InputFile::Again &&again, const FileInput *&file);
// The same of the file `input` opened, its compression known.
std::unique_ptr<ByteInput> open_record_input(std::unique_ptr<FileInput> input, const FileInput *&file);

}  // namespace quillet
