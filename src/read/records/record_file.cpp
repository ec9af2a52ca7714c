#include "read/records/record_file.h"

#include <memory>
#include <stdexcept>

#include "host/interrupt.h"
#include "read/input/file_input.h"
#include "read/records/parallel_records.h"

namespace quillet {

void read_record_file(const char *path, unsigned threads, Arena &arena, std::vector<JsonValue> &records) {
  const FileInput *file = nullptr;
  const std::unique_ptr<ByteInput> input = open_record_input(path, file);
  RecordReading how;
  how.threads = threads;
  how.poll = raise_if_interrupted;
  try {
    read_records(*input, arena, records, how);
  } catch (const std::invalid_argument &) {
    // An invalid record may be one that a change cut or mixed.
    file->require_unchanged();
    throw;
  }
  // Records that parsed may still mix what the file held before and after.
  file->require_unchanged();
}

}  // namespace quillet
