#include "read/records/record_file.h"

#include <memory>

#include "host/interrupt.h"
#include "read/input/file_input.h"
#include "read/records/parallel_records.h"

namespace quillet {

void read_record_file(const char *path, unsigned threads, Arena &arena, std::vector<JsonValue> &records) {
  const std::unique_ptr<ByteInput> input = open_record_input(path);
  RecordReading how;
  how.threads = threads;
  how.poll = raise_if_interrupted;
  read_records(*input, arena, records, how);
}

}  // namespace quillet
