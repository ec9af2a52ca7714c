// Reading the records of newline-delimited JSON from a byte input, parsed on
// several threads at once: the input is cut into chunks of whole lines, and
// each chunk is parsed by one of a few parser threads into an arena of its
// own. The records are taken in input order, as many at a time as the
// caller asks for, so that a large input can be converted batch by batch,
// each batch's arenas freed once it is converted. R-free: the threads run
// only the parser, and the caller's thread alone reads the input and is
// asked to poll.
#pragma once

#include <cstddef>
#include <memory>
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
  // Records taken a batch at a time, each batch's memory to be freed once
  // it is converted: every chunk is parsed into an arena of its own. Else
  // the records of all chunks stay until the stream's last is taken, in
  // the parser threads' arenas, which grow into few large blocks.
  bool in_batches = false;
};

class RecordParsers;

class RecordStream {
 public:
  // Reads `input`, which must outlive the stream.
  RecordStream(ByteInput &input, const RecordReading &how);
  // Stops and joins the parser threads.
  ~RecordStream();
  RecordStream(const RecordStream &) = delete;
  RecordStream &operator=(const RecordStream &) = delete;

  // Appends the next records of the input, at most `n`, to `records` in the
  // order of their lines (blank lines are no records), and has `arena` take
  // over what they refer to: it may hold the values of records still to
  // come, so it is freed only once `records` are done with. Fewer than `n`
  // only at the end of the input. Unless read `in_batches`, the records
  // taken live until the end of the input is taken, or the stream ends. The first invalid record fails with
  // invalid_record and its number from the start of the input; when the
  // input carries integrity checks, it is read to its end first, so that
  // damage, rather than the text it inflated to, is what the error names.
  void take(std::size_t n, std::vector<JsonValue> &records, Arena &arena);
  // The records taken so far.
  std::size_t taken() const;

 private:
  bool next_chunk();
  void read_to_end();

  ByteInput &input_;
  const RecordReading how_;
  LineChunks chunks_;
  std::unique_ptr<RecordParsers> parsers_;
  bool input_done_ = false;
  // The chunk whose records are being taken: its arena, the first of its
  // records not yet taken, and the count of the chunks' records before it.
  struct Current;
  std::unique_ptr<Current> current_;
};

// Parses every record of `input` and appends them to `records`, in order;
// `arena` keeps what they refer to. As RecordStream::take, for all of them.
void read_records(ByteInput &input, Arena &arena, std::vector<JsonValue> &records, const RecordReading &how);

}  // namespace quillet
