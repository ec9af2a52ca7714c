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

constexpr std::size_t no_chunk = SIZE_MAX;
constexpr auto poll_interval = std::chrono::milliseconds(20);

// What parsing one chunk gave.
struct ChunkRecords {
  std::vector<JsonValue> records;
  bool invalid = false;        // stopped at an invalid record, after `records`
  std::exception_ptr failure;  // the parse threw: memory ran out, say
};

// Parses the lines of `chunk` until one is invalid.
void parse_chunk(LineChunk &chunk, RecordParser &parser, ChunkRecords &out) {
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

// The chunks of one input, parsed on the caller's thread while there is
// only one, and by parser threads once a second one shows that the input
// is worth them. Results are kept by chunk, to be taken in input order.
class RecordParsers {
 public:
  RecordParsers(Arena &arena, const RecordReading &how) : own_(arena), how_(how) {}
  ~RecordParsers() { stop(); }
  RecordParsers(const RecordParsers &) = delete;
  RecordParsers &operator=(const RecordParsers &) = delete;

  // Takes the next chunk; waits, polling, while the parser threads have as
  // many queued as they can use.
  void submit(LineChunk chunk);
  // Whether some chunk handed over so far holds an invalid record or failed.
  bool failed();
  // Waits for every chunk, then appends their records in order to
  // `records`, or throws for the first chunk that failed, and has `arena`
  // take over what the threads' records refer to.
  void finish(Arena &arena, std::vector<JsonValue> &records);

 private:
  // A parser thread's own state: its records go into its own arena.
  struct Parser {
    Arena arena;
    RecordParser parser{arena};
    std::thread thread;
  };
  struct Job {
    std::size_t index;
    LineChunk chunk;
  };

  void hand_over(LineChunk chunk);
  void parse_here(LineChunk &chunk);
  void start_threads();
  void queue(LineChunk chunk);
  void work(Parser &parser);
  template <class Ready>
  void wait_until(std::unique_lock<std::mutex> &lock, Ready ready);
  void stop();

  RecordParser own_;
  const RecordReading &how_;
  std::optional<LineChunk> first_;  // held until a second chunk comes
  std::vector<std::unique_ptr<Parser>> parsers_;
  std::mutex mutex_;
  std::condition_variable work_cv_, done_cv_;
  std::deque<Job> queue_;
  std::vector<ChunkRecords> results_;
  std::size_t finished_ = 0;
  std::size_t first_failure_ = no_chunk;
  std::atomic<bool> stop_{false};
};

void RecordParsers::submit(LineChunk chunk) {
  if (results_.empty() && !first_) {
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

// To the parser threads, or parsed here when there are none.
void RecordParsers::hand_over(LineChunk chunk) {
  if (parsers_.empty())
    parse_here(chunk);
  else
    queue(std::move(chunk));
}

void RecordParsers::parse_here(LineChunk &chunk) {
  results_.emplace_back();
  ChunkRecords &result = results_.back();
  parse_chunk(chunk, own_, result);
  ++finished_;
  if (result.invalid) first_failure_ = std::min(first_failure_, results_.size() - 1);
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

void RecordParsers::queue(LineChunk chunk) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Two chunks a thread keep every thread busy, and bound what waits.
  const std::size_t most_queued = 2 * parsers_.size();
  wait_until(lock, [&] { return queue_.size() < most_queued; });
  results_.emplace_back();
  queue_.push_back({results_.size() - 1, std::move(chunk)});
  lock.unlock();
  work_cv_.notify_one();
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
        parse_chunk(job.chunk, parser.parser, result);
      } catch (...) {
        result.failure = std::current_exception();
      }
    }
    job.chunk.bytes.reset();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (result.invalid || result.failure) first_failure_ = std::min(first_failure_, job.index);
      results_[job.index] = std::move(result);
      ++finished_;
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
  return first_failure_ != no_chunk;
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

void RecordParsers::finish(Arena &arena, std::vector<JsonValue> &records) {
  if (first_) {
    parse_here(*first_);
    first_.reset();
  }
  {
    std::unique_lock<std::mutex> lock(mutex_);
    wait_until(lock, [&] { return finished_ == results_.size(); });
  }
  stop();
  std::size_t total = 0;
  for (const ChunkRecords &result : results_) {
    if (result.failure) std::rethrow_exception(result.failure);
    if (result.invalid) throw invalid_record(records.size() + total + result.records.size() + 1);
    total += result.records.size();
  }
  records.reserve(records.size() + total);
  for (ChunkRecords &result : results_) {
    records.insert(records.end(), result.records.begin(), result.records.end());
    result.records = std::vector<JsonValue>();
  }
  for (auto &parser : parsers_) arena.absorb(std::move(parser->arena));
}

}  // namespace

void read_records(ByteInput &input, Arena &arena, std::vector<JsonValue> &records, const RecordReading &how) {
  const auto poll = [&how] {
    if (how.poll != nullptr) how.poll();
  };
  LineChunks chunks(input, how.chunk_size);
  RecordParsers parsers(arena, how);
  LineChunk chunk;
  for (;;) {
    const LineChunks::Step step = chunks.next(chunk);
    if (step == LineChunks::Step::end) break;
    // Each step reads up to a chunk's worth of bytes, or hands one over.
    poll();
    if (step == LineChunks::Step::pending) continue;
    parsers.submit(std::move(chunk));
    if (parsers.failed()) break;
  }
  // Reading stops early at an invalid record. Damaged gzip data can inflate
  // to invalid text before its checks fail: the rest is read first, so that
  // the damage is what the error names.
  if (input.checked())
    while (chunks.discard()) poll();
  parsers.finish(arena, records);
}

}  // namespace quillet
