#include "read/records/parallel_records.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "read/parse/long_pass.h"
#include "read/records/record_parse.h"

namespace quillet {

namespace {

constexpr auto poll_interval = std::chrono::milliseconds(20);

// What parsing one chunk gave: its records, and when read in batches the
// arena they live in.
struct ChunkRecords {
  Arena arena;
  std::vector<JsonValue> records;
  bool invalid = false;        // stopped at an invalid record, after `records`
  std::exception_ptr failure;  // the parse threw: memory ran out, say
  bool done = false;           // parsed (or passed over, after a failure)
};

// Parses the lines of `chunk` into `arena` until one is invalid.
void parse_chunk(LineChunk &chunk, RecordParser &parser, Arena &arena, ChunkRecords &out) {
  parser.use(arena);
  Byte *at = chunk.bytes.get();
  Byte *const end = at + chunk.size;
  std::string_view line;
  while (next_line(at, end, line)) {
    if (is_blank(line)) continue;
    JsonValue record;
    if (!parser.parse(line, record)) {
      out.invalid = true;
      return;
    }
    out.records.push_back(record);
  }
}

}  // namespace

// The chunks of one input, parsed on the caller's thread while there is
// only one, and by parser threads once a second one shows that the input
// is worth them. Results are kept by chunk, to be taken in input order.
class RecordParsers {
 public:
  explicit RecordParsers(const RecordReading &how) : how_(how) {}
  ~RecordParsers() { stop(); }
  RecordParsers(const RecordParsers &) = delete;
  RecordParsers &operator=(const RecordParsers &) = delete;

  // Takes the next chunk; waits, polling, while the parser threads have as
  // many queued as they can use.
  void submit(LineChunk chunk);
  // No chunk is to come: one held back is parsed here.
  void end_of_input();
  // Chunks handed over and not yet taken.
  std::size_t in_flight() const { return results_.size() + (first_ ? 1 : 0); }
  // Whether some chunk handed over so far holds an invalid record or failed.
  bool failed();
  // The oldest chunk not yet taken, once parsed (waiting, polling).
  ChunkRecords take();
  // Stops the threads, and has `arena` take over the arenas that the
  // records of all chunks live in, when not read in batches.
  void give_arenas(Arena &arena);

 private:
  // A parser thread's own state; unless read in batches, its records go
  // into its own arena, which grows into few large blocks.
  struct Parser {
    Arena arena;
    RecordParser parser;
    std::thread thread;
  };
  // Where the records of a chunk go: an arena of its own, freed with its
  // batch, or the parser's.
  Arena &arena_for(ChunkRecords &result, Arena &parser_arena) {
    return how_.in_batches ? result.arena : parser_arena;
  }
  struct Job {
    std::size_t index;
    LineChunk chunk;
  };

  void hand_over(LineChunk chunk);
  void start_threads();
  void work(Parser &parser);
  template <class Ready>
  void wait_until(std::unique_lock<std::mutex> &lock, Ready ready);
  void stop();

  Arena own_arena_;
  RecordParser own_;
  const RecordReading &how_;
  std::optional<LineChunk> first_;  // held until a second chunk comes
  std::vector<std::unique_ptr<Parser>> parsers_;
  std::mutex mutex_;
  std::condition_variable work_cv_, done_cv_;
  std::deque<Job> queue_;
  // Results of the chunks from number `taken_` on, in input order.
  std::deque<ChunkRecords> results_;
  std::size_t taken_ = 0;
  std::size_t first_failure_ = SIZE_MAX;
  std::atomic<bool> stop_{false};
};

void RecordParsers::submit(LineChunk chunk) {
  if (results_.empty() && !first_ && taken_ == 0) {
    first_.emplace(std::move(chunk));
    return;
  }
  if (first_) {
    if (how_.threads > 1) start_threads();
    hand_over(std::move(*first_));
    first_.reset();
  }
  hand_over(std::move(chunk));
}

void RecordParsers::end_of_input() {
  if (!first_) return;
  hand_over(std::move(*first_));
  first_.reset();
}

// To the parser threads, or parsed here when there are none.
void RecordParsers::hand_over(LineChunk chunk) {
  std::unique_lock<std::mutex> lock(mutex_);
  const std::size_t index = taken_ + results_.size();
  if (parsers_.empty()) {
    lock.unlock();
    ChunkRecords result;
    parse_chunk(chunk, own_, arena_for(result, own_arena_), result);
    result.done = true;
    lock.lock();
    if (result.invalid) first_failure_ = std::min(first_failure_, index);
    results_.push_back(std::move(result));
    return;
  }
  // Two chunks a thread keep every thread busy, and bound what waits.
  const std::size_t most_queued = 2 * parsers_.size();
  wait_until(lock, [&] { return queue_.size() < most_queued; });
  results_.emplace_back();
  queue_.push_back({index, std::move(chunk)});
  lock.unlock();
  work_cv_.notify_one();
}

void RecordParsers::start_threads() {
  parsers_.reserve(how_.threads);
  for (unsigned i = 0; i < how_.threads; ++i) {
    auto parser = std::make_unique<Parser>();
    try {
      parser->thread = std::thread([this, own = parser.get()] { work(*own); });
    } catch (const std::system_error &) {
      // Out of threads: those started do the work, or this thread alone.
      break;
    }
    parsers_.push_back(std::move(parser));  // no reallocation: reserved
  }
}

void RecordParsers::work(Parser &parser) {
  // A record of a great many values checks for cancellation as it goes,
  // instead of asking the host, which only its own thread may do.
  long_pass_cancel = &stop_;
  for (;;) {
    Job job;
    bool wanted;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      work_cv_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      if (stop_) return;
      job = std::move(queue_.front());
      queue_.pop_front();
      // Chunks after an invalid one will not be used.
      wanted = job.index < first_failure_;
    }
    done_cv_.notify_all();
    ChunkRecords result;
    if (wanted) {
      try {
        parse_chunk(job.chunk, parser.parser, arena_for(result, parser.arena), result);
      } catch (...) {
        result.failure = std::current_exception();
      }
    }
    job.chunk.bytes.reset();
    result.done = true;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (result.invalid || result.failure) first_failure_ = std::min(first_failure_, job.index);
      // The chunks before this one are not all taken yet: its result's
      // place is still in the queue of results.
      results_[job.index - taken_] = std::move(result);
    }
    done_cv_.notify_all();
  }
}

template <class Ready>
void RecordParsers::wait_until(std::unique_lock<std::mutex> &lock, Ready ready) {
  while (!ready()) {
    if (done_cv_.wait_for(lock, poll_interval) == std::cv_status::timeout && how_.poll != nullptr) {
      lock.unlock();
      how_.poll();
      lock.lock();
    }
  }
}

bool RecordParsers::failed() {
  std::lock_guard<std::mutex> lock(mutex_);
  return first_failure_ != SIZE_MAX;
}

ChunkRecords RecordParsers::take() {
  std::unique_lock<std::mutex> lock(mutex_);
  wait_until(lock, [&] { return results_.front().done; });
  ChunkRecords result = std::move(results_.front());
  results_.pop_front();
  ++taken_;
  return result;
}

void RecordParsers::give_arenas(Arena &arena) {
  stop();
  arena.absorb(std::move(own_arena_));
  for (auto &parser : parsers_) arena.absorb(std::move(parser->arena));
}

void RecordParsers::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  work_cv_.notify_all();
  for (auto &parser : parsers_)
    if (parser->thread.joinable()) parser->thread.join();
}

struct RecordStream::Current {
  ChunkRecords chunk;
  std::size_t next = 0;    // the first record not yet taken
  std::size_t before = 0;  // records of the chunks before
};

RecordStream::RecordStream(ByteInput &input, const RecordReading &how)
    : input_(input), how_(how), chunks_(input, how.chunk_size), parsers_(std::make_unique<RecordParsers>(how_)),
      current_(std::make_unique<Current>()) {
  current_->chunk.done = true;
}

RecordStream::~RecordStream() = default;

// Moves on to the next chunk, reading ahead while the threads can parse
// more meanwhile; false once every chunk has been taken.
bool RecordStream::next_chunk() {
  // Chunks read ahead of the one taken: enough to keep every thread busy,
  // few enough to bound what a read through many batches holds.
  const std::size_t ahead = 2 * std::max(how_.threads, 1u) + 2;
  while (!input_done_ && parsers_->in_flight() < ahead && !parsers_->failed()) {
    LineChunk chunk;
    const LineChunks::Step step = chunks_.next(chunk);
    // Each step reads up to a chunk's worth of bytes, or hands one over.
    if (how_.poll != nullptr) how_.poll();
    if (step == LineChunks::Step::end) {
      input_done_ = true;
      parsers_->end_of_input();
    } else if (step == LineChunks::Step::chunk) {
      parsers_->submit(std::move(chunk));
    }
  }
  if (parsers_->in_flight() == 0) return false;
  current_->before += current_->chunk.records.size();
  current_->chunk = parsers_->take();
  current_->next = 0;
  if (current_->chunk.failure) std::rethrow_exception(current_->chunk.failure);
  return true;
}

// Reading stops early at an invalid record, and at a line that can be no
// record. Damaged gzip data can inflate to invalid text before its checks
// fail: the rest is read first, so that the damage is what the error names.
void RecordStream::read_to_end() {
  if (!input_.checked()) return;
  while (chunks_.discard())
    if (how_.poll != nullptr) how_.poll();
}

void RecordStream::take(std::size_t n, std::vector<JsonValue> &records, Arena &arena) {
  while (n > 0) {
    Current &current = *current_;
    if (current.next == current.chunk.records.size()) {
      if (current.chunk.invalid) {
        read_to_end();
        throw invalid_record(current.before + current.chunk.records.size() + 1);
      }
      arena.absorb(std::move(current.chunk.arena));
      if (!next_chunk()) {
        read_to_end();
        parsers_->give_arenas(arena);
        return;
      }
      continue;
    }
    const std::size_t k = std::min(n, current.chunk.records.size() - current.next);
    const JsonValue *from = current.chunk.records.data() + current.next;
    records.insert(records.end(), from, from + k);
    current.next += k;
    n -= k;
  }
}

std::size_t RecordStream::taken() const { return current_->before + current_->next; }

void read_records(ByteInput &input, Arena &arena, std::vector<JsonValue> &records, const RecordReading &how) {
  RecordStream stream(input, how);
  stream.take(SIZE_MAX, records, arena);
}

}  // namespace quillet
