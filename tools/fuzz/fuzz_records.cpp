// libFuzzer target for the record reader: the line window over a byte input,
// the gzip input, and the parse of each record into one shared arena.
//
// The first three bytes of an input choose the set-up, the rest is the file:
//   byte 0: the window's initial capacity (1 to 64 bytes, so that lines
//           outgrow it and move in it all the time) and the size of the
//           pieces the input delivers (1 to 4 bytes, or up to 64), with a
//           read that delivers nothing every third call or not;
//   byte 1: how the file is given: as it is; gzip-compressed in one to
//           three members (level and member boundaries from byte 1 and the
//           file's length); those members cut short or with one byte
//           changed; or the file's bytes taken as gzip data themselves;
//   byte 2: whether another thread reads ahead of the window (one input in
//           four, as handing blocks between threads is slow), and the size
//           of its blocks (1 to 2048 bytes).
// The window must hand out exactly the lines a plain split at line feeds
// gives (no empty line after a final line feed), each followed by a zero
// byte. Every non-blank line is parsed as a record into one arena, as the
// routine does, and must get the text parse's verdict; once the window is
// gone, every record must still equal the text parse of its line, so no
// string may point into the window. Cut gzip data must fail as truncated
// unless the cut falls between members; changed gzip data must fail or
// inflate to exactly the original file.
//
// Built with -DQUILLET_FUZZ_REPLAY it gets a main that runs the target over
// the files and directories named on the command line instead.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "../common/compare_tree.h"
#include "read/gzip_input.h"
#include "read/line_window.h"
#include "read/parse.h"
#include "read/read_ahead.h"
#include "read/record_parse.h"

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

// What reading an input through the window gave: every line, and the
// failure, if any.
struct Outcome {
  std::vector<std::string> lines;
  std::string error;
};

// How the file reaches the window: the set-up bytes that are not the
// input's own.
struct Setup {
  std::size_t capacity;    // the window's initial capacity
  std::size_t read_ahead;  // the read-ahead block size, or 0 for none
};

// Reads `input` line by line as the routine does, parsing every non-blank
// line into one arena, and checks each record against the text parse once
// the window is gone.
Outcome read_records(std::unique_ptr<quillet::ByteInput> input, Setup setup) {
  using namespace quillet;
  if (setup.read_ahead != 0) input = std::make_unique<ReadAhead>(std::move(input), setup.read_ahead);
  Outcome outcome;
  Arena arena;
  RecordParser parser(arena);
  ParseScratch scratch;
  std::vector<JsonValue> records;
  std::vector<std::size_t> record_lines;
  try {
    LineWindow window(*input, setup.capacity);
    std::string_view line;
    for (;;) {
      const LineWindow::Step step = window.next(line);
      if (step == LineWindow::Step::end) break;
      if (step == LineWindow::Step::pending) continue;
      if (line.data()[line.size()] != 0) fail("a line is not followed by a zero byte");
      outcome.lines.emplace_back(line);
      if (is_blank(line)) continue;
      JsonValue record;
      const bool ok = parser.parse(line, record);
      Arena text_arena;
      JsonValue text_record;
      if (ok != parse_text(outcome.lines.back(), text_arena, scratch, text_record))
        fail("a record and the text of its line get different verdicts");
      if (ok) {
        records.push_back(record);
        record_lines.push_back(outcome.lines.size() - 1);
      }
    }
  } catch (const std::runtime_error &e) {
    outcome.error = e.what();
  }
  for (std::size_t i = 0; i < records.size(); ++i) {
    Arena text_arena;
    JsonValue text_record;
    parse_text(outcome.lines[record_lines[i]], text_arena, scratch, text_record);
    if (!quillet_tools::same_tree(records[i], text_record))
      fail("a record changed once the window moved on");
  }
  return outcome;
}

// The gzip data `bytes` inflated, handed out in pieces.
std::unique_ptr<quillet::ByteInput> gzip_of(std::string_view bytes, std::size_t piece, bool stalls) {
  return std::make_unique<quillet::GzipInput>(std::make_unique<PieceInput>(bytes, piece, stalls));
}

void expect_lines(const Outcome &outcome, const std::vector<std::string> &expected, const char *what) {
  if (!outcome.error.empty()) fail(std::string(what) + " failed: " + outcome.error);
  if (outcome.lines != expected) fail(std::string(what) + " gave other lines than a plain split");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 3) return 0;
  const unsigned setup = data[0], form = data[1], ahead = data[2];
  const std::string text(reinterpret_cast<const char *>(data) + 3, size - 3);
  const Setup window{1 + setup % 64, ahead % 4 ? 0 : std::size_t{1} << (ahead / 4 % 12)};
  const std::size_t piece = (setup & 64) ? 1 + (setup >> 4) % 4 : 1 + setup % 64;
  const bool stalls = (setup & 128) != 0;
  const std::vector<std::string> lines = reference_lines(text);

  if (form % 4 == 0) {
    expect_lines(read_records(std::make_unique<PieceInput>(text, piece, stalls), window), lines, "the plain file");
    return 0;
  }
  if (form % 4 == 3) {
    // The bytes as gzip data: anything may happen but a crash or a hang.
    read_records(gzip_of(text, piece, stalls), window);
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
    expect_lines(read_records(gzip_of(packed, piece, stalls), window), lines, "the gzip file");
    return 0;
  }

  // Damage at a position taken from the set-up byte and the file's length.
  const std::size_t at = (setup * 2654435761u + text.size()) % packed.size();
  std::string cut = packed.substr(0, at);
  const bool between = std::find(boundaries.begin(), boundaries.end(), at) != boundaries.end();
  const Outcome cut_outcome = read_records(gzip_of(cut, piece, stalls), window);
  if (!between && cut_outcome.error != "gzip data is truncated") fail("cut gzip data is not refused as truncated");
  if (between) {
    const std::size_t whole = std::find(boundaries.begin(), boundaries.end(), at) - boundaries.begin();
    expect_lines(cut_outcome, reference_lines(std::string_view(text).substr(0, text.size() * whole / members)),
                 "gzip data cut between members");
  }

  std::string changed = packed;
  changed[at] = static_cast<char>(changed[at] ^ (1 + (form >> 2) % 255));
  const Outcome changed_outcome = read_records(gzip_of(changed, piece, stalls), window);
  if (changed_outcome.error.empty() && changed_outcome.lines != lines)
    fail("changed gzip data inflates to another file without an error");
  return 0;
}

#ifdef QUILLET_FUZZ_REPLAY
#include "replay.h"

int main(int argc, char **argv) { return replay_main(argc, argv, "fuzz_records", current_input); }
#endif
