#include "read/records/record_file.h"

#include <cstdint>

#include "host/interrupt.h"
#include "read/input/file_input.h"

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

RecordFile::RecordFile(const char *path, unsigned threads, bool in_batches)
    : input_(open_record_input(path)),
      stream_(std::make_unique<RecordStream>(*input_, reading(threads, in_batches))) {}

void read_record_file(const char *path, unsigned threads, Arena &arena, std::vector<JsonValue> &records) {
  RecordFile file(path, threads, false);
  file.take(SIZE_MAX, records, arena);
}

}  // namespace quillet
