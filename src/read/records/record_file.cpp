/*
 * Joins a byte input to a RecordStream and checks the file beneath it for changes around each
 * take. Skipping and whole-file reading both go through RecordFile::take, so they get the same
 * check.
 */
#include "read/records/record_file.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <utility>

#include "host/interrupt.h"

namespace quillet {

namespace {

RecordReading reading(unsigned threads, bool in_batches) {
  RecordReading how;
  how.threads = threads;
  how.poll = raise_if_interrupted;
  how.in_batches = in_batches;
  return how;
}

}  // namespace

// `file_` is declared before `input_`, so its null default is set before open_record_input
// receives it; the stream comes last because it reads `*input_`.
RecordFile::RecordFile(const char *path, unsigned threads, bool in_batches)
    : input_(open_record_input(path, file_)),
      stream_(std::make_unique<RecordStream>(*input_, reading(threads, in_batches))) {}

RecordFile::RecordFile(InputFile::Again &&again, unsigned threads, bool in_batches)
    : input_(open_record_input(std::move(again), file_)),
      stream_(std::make_unique<RecordStream>(*input_, reading(threads, in_batches))) {}

// `file_` stays null here, which turns the change checks in take() off.
RecordFile::RecordFile(std::unique_ptr<ByteInput> input, unsigned threads, bool in_batches)
    : input_(std::move(input)), stream_(std::make_unique<RecordStream>(*input_, reading(threads, in_batches))) {}

// Passing over 150000 records takes 65536, 65536 and then 18928, each round into a fresh arena.
void RecordFile::pass_over(std::size_t n) {
  constexpr std::size_t batch = 65536;
  std::vector<JsonValue> records;
  while (n > 0) {
    Arena arena;
    records.clear();
    const std::size_t want = std::min(n, batch);
    take(want, records, arena);
    // A short batch means the input has ended, so `n` may exceed what is left.
    if (records.size() < want) return;
    n -= want;
  }
}

void RecordFile::take(std::size_t n, std::vector<JsonValue> &records, Arena &arena) {
  try {
    stream_->take(n, records, arena);
  } catch (const std::invalid_argument &) {
    // An invalid record may be one that a change cut or mixed.
    if (file_ != nullptr) file_->require_unchanged();
    throw;
  }
  // Records that parsed may still mix what the file held before and after.
  if (file_ != nullptr) file_->require_unchanged();
}

void read_record_file(const char *path, unsigned threads, Arena &arena, std::vector<JsonValue> &records) {
  RecordFile file(path, threads, false);
  // SIZE_MAX runs the stream to its end, where the parsers' arenas move into `arena`; the records
  // thus outlive `file`.
  file.take(SIZE_MAX, records, arena);
}

}  // namespace quillet
