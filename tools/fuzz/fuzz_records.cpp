// libFuzzer target for the record reader: the chunks of whole lines cut from
// a byte input, the gzip input, and the parse of the records on one or more
// threads.
//
// The first three bytes of an input choose the set-up, the rest is the file:
//   byte 0: the chunks' initial size (1 to 64 bytes, so that lines outgrow
//           them and are carried from one to the next all the time) and the
//           size of the pieces the input delivers (1 to 4 bytes, or up to
//           64), with a read that delivers nothing every third call or not;
//   byte 1: how the file is given: as it is; gzip-compressed in one to
//           three members (level and member boundaries from byte 1 and the
//           file's length); those members cut short or with one byte
//           changed; or the file's bytes taken as gzip data themselves;
//   byte 2: whether another thread reads ahead of the chunks (one input in
//           four, as handing blocks between threads is slow), the size of
//           its blocks (1 to 2048 bytes), and whether two parser threads
//           parse the chunks (one input in four, with chunks sixteen times
//           the size).
// The chunks must hold exactly the lines a plain split at line feeds gives
// (no empty line after a final line feed), each followed by a zero byte,
// except that a line which outgrows its chunk holding a zero byte ends them
// as far as it was read.
// Read as the routine reads them, the non-blank lines must give the records
// of their text parse, in order, or the error naming the first invalid one;
// the records are compared once the chunks are gone, so no string may point
// into them. Cut gzip data must fail as truncated unless the cut falls
// between members; changed gzip data must fail or inflate to exactly the
// original file.
//
// Built with -DQUILLET_FUZZ_REPLAY it gets a main that runs the target over
// the files and directories named on the command line instead.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "../common/compare_tree.h"
#include "read/input/gzip_input.h"
#include "read/records/line_chunks.h"
#include "read/records/parallel_records.h"
#include "read/parse/parse.h"
#include "read/input/read_ahead.h"
#include "read/records/record_parse.h"

namespace {

const char *current_input = nullptr;  // the file being replayed, if any

[[noreturn]] void fail(const std::string &problem) {
  std::fprintf(stderr, "fuzz_records: %s%s%s\n", problem.c_str(), current_input ? " in " : "",
               current_input ? current_input : "");
  std::abort();
}

// Bytes handed out in pieces of a fixed size, with reads that deliver
// nothing in between when `stalls` is set.
class PieceInput : public quillet::ByteInput {
 public:
  PieceInput(std::string_view bytes, std::size_t piece, bool stalls)
      : bytes_(bytes), piece_(piece), stalls_(stalls) {}

  std::size_t read(quillet::Byte *into, std::size_t n) override {
    if (stalls_ && ++calls_ % 3 == 0) return 0;
    const std::size_t got = std::min({n, piece_, bytes_.size() - at_});
    std::memcpy(into, bytes_.data() + at_, got);
    at_ += got;
    return got;
  }
  bool at_end() const override { return at_ == bytes_.size(); }

 private:
  std::string_view bytes_;
  std::size_t piece_;
  bool stalls_;
  std::size_t at_ = 0;
  unsigned calls_ = 0;
};

// The lines of `text` split at line feeds, with no empty line after a final
// line feed.
std::vector<std::string> reference_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t feed = text.find('\n', start);
    if (feed == std::string_view::npos) feed = text.size();
    lines.emplace_back(text.substr(start, feed - start));
    start = feed + 1;
  }
  return lines;
}

// One gzip member holding `text`, compressed at `level`.
std::string gzip_member(std::string_view text, int level) {
  z_stream stream{};
  if (deflateInit2(&stream, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) fail("deflateInit2");
  std::string out(deflateBound(&stream, text.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef *>(&out[0]);
  stream.avail_out = static_cast<uInt>(out.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) fail("deflate did not finish");
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// What reading an input gave: every line, and the failure, if any.
struct Outcome {
  std::vector<std::string> lines;
  std::string error;
};

// How the file is read: the set-up bytes that are not the input's own.
struct Setup {
  std::size_t chunk;       // the chunks' initial size
  std::size_t read_ahead;  // the read-ahead block size, or 0 for none
  unsigned threads;        // parser threads
};

using MakeInput = std::function<std::unique_ptr<quillet::ByteInput>()>;

// The input `make` gives, read ahead when the set-up says so.
std::unique_ptr<quillet::ByteInput> open_input(const MakeInput &make, Setup setup) {
  std::unique_ptr<quillet::ByteInput> input = make();
  if (setup.read_ahead != 0) input = std::make_unique<quillet::ReadAhead>(std::move(input), setup.read_ahead);
  return input;
}

// The lines of the input's chunks, each chunk checked: whole lines, a line
// feed at the end of every chunk but the last, a zero byte after it.
Outcome chunk_lines(const MakeInput &make, Setup setup) {
  using namespace quillet;
  Outcome outcome;
  try {
    const std::unique_ptr<ByteInput> input = open_input(make, setup);
    LineChunks chunks(*input, setup.chunk);
    LineChunk chunk;
    bool last_ended = true;
    for (;;) {
      const LineChunks::Step step = chunks.next(chunk);
      if (step == LineChunks::Step::end) break;
      if (step == LineChunks::Step::pending) continue;
      if (chunk.size == 0) fail("an empty chunk");
      if (!last_ended) fail("a chunk without a final line feed is followed by another");
      if (chunk.bytes.get()[chunk.size] != 0) fail("a chunk is not followed by a zero byte");
      last_ended = chunk.bytes.get()[chunk.size - 1] == '\n';
      Byte *at = chunk.bytes.get();
      std::string_view line;
      while (next_line(at, chunk.bytes.get() + chunk.size, line)) {
        if (line.data()[line.size()] != 0) fail("a line is not followed by a zero byte");
        outcome.lines.emplace_back(line);
      }
    }
    // As the reader does once the chunks end early: the checks of the rest
    // decide whether the lines were what the input held.
    if (input->checked())
      while (chunks.discard()) {
      }
  } catch (const std::runtime_error &e) {
    outcome.error = e.what();
  }
  return outcome;
}

// Reads the input again as the batch reader does, a few records at a time,
// each batch's arena freed once its records are compared with `expected`,
// so that a record left pointing into an arena freed too early is read
// after its release (which the sanitizers report).
void check_batches(const MakeInput &make, Setup setup, const std::vector<quillet::JsonValue> &expected) {
  using namespace quillet;
  const std::unique_ptr<ByteInput> input = open_input(make, setup);
  RecordReading how;
  how.threads = setup.threads;
  how.chunk_size = setup.chunk;
  how.in_batches = true;
  RecordStream stream(*input, how);
  const std::size_t batch = 1 + expected.size() % 5;
  std::size_t at = 0;
  for (;;) {
    Arena arena;
    std::vector<JsonValue> taken;
    stream.take(batch, taken, arena);
    for (const JsonValue &record : taken) {
      if (at == expected.size() || !quillet_tools::same_tree(record, expected[at]))
        fail("a record taken in batches differs from the text parse of its line");
      ++at;
    }
    if (taken.size() < batch) break;
  }
  if (at != expected.size()) fail("records taken in batches are missing");
}

// Reads the input as the routine does, on the set-up's threads, and checks
// the records against the text parse of the lines of `expected` (what the
// chunks gave): the same records, or the error for the first invalid one.
// The chunks are gone by then, so no string may point into them.
void check_records(const MakeInput &make, Setup setup, const Outcome &expected) {
  using namespace quillet;
  Arena arena;
  std::vector<JsonValue> records;
  std::string error;
  try {
    const std::unique_ptr<ByteInput> input = open_input(make, setup);
    RecordReading how;
    how.threads = setup.threads;
    how.chunk_size = setup.chunk;
    read_records(*input, arena, records, how);
  } catch (const std::runtime_error &e) {
    error = e.what();
  } catch (const std::invalid_argument &e) {
    error = e.what();
  }
  if (!expected.error.empty()) {
    if (error != expected.error) fail("the records fail otherwise than the lines: " + error);
    return;
  }
  // The text parse of every non-blank line, up to the first invalid one.
  ParseScratch scratch;
  Arena text_arena;
  std::vector<JsonValue> text_records;
  for (const std::string &line : expected.lines) {
    if (is_blank(line)) continue;
    JsonValue text_record;
    if (!parse_text(line, text_arena, scratch, text_record)) {
      // A read that fails keeps no record.
      if (error != invalid_record(text_records.size() + 1).what())
        fail("an invalid record is not the one reported: " + error);
      return;
    }
    text_records.push_back(text_record);
  }
  if (!error.empty()) fail("valid records failed: " + error);
  if (records.size() != text_records.size()) fail("other records than lines");
  for (std::size_t i = 0; i < records.size(); ++i)
    if (!quillet_tools::same_tree(records[i], text_records[i])) fail("a record differs from the text parse of its line");
  check_batches(make, setup, text_records);
}

// Reads the input both ways; returns what the chunks gave.
Outcome read_file(const MakeInput &make, Setup setup) {
  const Outcome outcome = chunk_lines(make, setup);
  check_records(make, setup, outcome);
  return outcome;
}

// The gzip data `bytes` inflated, handed out in pieces.
std::unique_ptr<quillet::ByteInput> gzip_of(std::string_view bytes, std::size_t piece, bool stalls) {
  return std::make_unique<quillet::GzipInput>(std::make_unique<PieceInput>(bytes, piece, stalls));
}

MakeInput plain(std::string_view bytes, std::size_t piece, bool stalls) {
  return [=] { return std::unique_ptr<quillet::ByteInput>(std::make_unique<PieceInput>(bytes, piece, stalls)); };
}

MakeInput gzip(std::string_view bytes, std::size_t piece, bool stalls) {
  return [=] { return gzip_of(bytes, piece, stalls); };
}

// Whether the chunks gave the lines `expected`: all of them, or those before
// a line that outgrew its chunk holding a zero byte, then as much of that
// line as was read, zero byte included, and nothing after it.
bool same_lines(const std::vector<std::string> &lines, const std::vector<std::string> &expected) {
  if (lines == expected) return true;
  if (lines.empty() || lines.size() > expected.size()) return false;
  const std::size_t last = lines.size() - 1;
  const std::string &cut = lines[last];
  return std::equal(lines.begin(), lines.begin() + last, expected.begin()) &&
         cut.find('\0') != std::string::npos && expected[last].compare(0, cut.size(), cut) == 0;
}

void expect_lines(const Outcome &outcome, const std::vector<std::string> &expected, const char *what) {
  if (!outcome.error.empty()) fail(std::string(what) + " failed: " + outcome.error);
  if (!same_lines(outcome.lines, expected)) fail(std::string(what) + " gave other lines than a plain split");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 3) return 0;
  const unsigned setup = data[0], form = data[1], ahead = data[2];
  const std::string text(reinterpret_cast<const char *>(data) + 3, size - 3);
  // Handing chunks to parser threads is slow too: they get one input in
  // four, with chunks sixteen times the size.
  const unsigned threads = (ahead >> 6) == 3 ? 2 : 1;
  const Setup how{(1 + setup % 64) * (threads == 1 ? 1 : 16), ahead % 4 ? 0 : std::size_t{1} << (ahead / 4 % 12),
                  threads};
  const std::size_t piece = (setup & 64) ? 1 + (setup >> 4) % 4 : 1 + setup % 64;
  const bool stalls = (setup & 128) != 0;
  const std::vector<std::string> lines = reference_lines(text);

  if (form % 4 == 0) {
    expect_lines(read_file(plain(text, piece, stalls), how), lines, "the plain file");
    return 0;
  }
  if (form % 4 == 3) {
    // The bytes as gzip data: anything may happen but a crash or a hang.
    read_file(gzip(text, piece, stalls), how);
    return 0;
  }

  // One to three members, split at points taken from the file's length.
  const int level = static_cast<int>((form >> 2) % 10);
  const std::size_t members = 1 + (form >> 6) % 3;
  std::string packed;
  std::vector<std::size_t> boundaries{0};
  for (std::size_t m = 0; m < members; ++m) {
    const std::size_t from = text.size() * m / members, to = text.size() * (m + 1) / members;
    packed += gzip_member(std::string_view(text).substr(from, to - from), level);
    boundaries.push_back(packed.size());
  }
  if (form % 4 == 1) {
    expect_lines(read_file(gzip(packed, piece, stalls), how), lines, "the gzip file");
    return 0;
  }

  // Damage at a position taken from the set-up byte and the file's length.
  const std::size_t at = (setup * 2654435761u + text.size()) % packed.size();
  std::string cut = packed.substr(0, at);
  const bool between = std::find(boundaries.begin(), boundaries.end(), at) != boundaries.end();
  const Outcome cut_outcome = read_file(gzip(cut, piece, stalls), how);
  if (!between && cut_outcome.error != "gzip data is truncated") fail("cut gzip data is not refused as truncated");
  if (between) {
    const std::size_t whole = std::find(boundaries.begin(), boundaries.end(), at) - boundaries.begin();
    expect_lines(cut_outcome, reference_lines(std::string_view(text).substr(0, text.size() * whole / members)),
                 "gzip data cut between members");
  }

  std::string changed = packed;
  changed[at] = static_cast<char>(changed[at] ^ (1 + (form >> 2) % 255));
  const Outcome changed_outcome = read_file(gzip(changed, piece, stalls), how);
  if (changed_outcome.error.empty() && !same_lines(changed_outcome.lines, lines))
    fail("changed gzip data inflates to another file without an error");
  return 0;
}

#ifdef QUILLET_FUZZ_REPLAY
#include "replay.h"

int main(int argc, char **argv) { return replay_main(argc, argv, "fuzz_records", current_input); }
#endif
