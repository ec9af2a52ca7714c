// Reading the records of newline-delimited JSON from a byte input, parsed on
// several threads at once: the input is cut into chunks of whole lines, and
// each chunk is parsed by one of a few parser threads into an arena of that
// thread's own. R-free: the threads run only the parser, and the caller's
// thread alone reads the input and is asked to poll.
#pragma once

#include <cstddef>
#include <vector>

#include "read/input/byte_input.h"
#include "read/parse/document.h"
#include "read/records/line_chunks.h"

namespace quillet {

struct RecordReading {
  // The most threads that parse at once; with 1, or for an input of one
  // chunk, the caller's thread parses alone.
  unsigned threads = 1;
  std::size_t chunk_size = LineChunks::default_target;
  // Called on the caller's thread at least every few tens of milliseconds
  // while it reads or waits, to let the host stop the read by throwing.
  void (*poll)() = nullptr;
};

// Parses every non-blank line of `input` as one record and appends the
// records to `records` in the order of their lines; the arena keeps what
// they refer to. The first invalid record fails with invalid_record and its
// number, as for lines parsed one after another; when the input carries
// integrity checks, it is read to its end first, so that damage, rather than
// the text it inflated to, is what the error names.
void read_records(ByteInput &input, Arena &arena, std::vector<JsonValue> &records, const RecordReading &how);

}  // namespace quillet
