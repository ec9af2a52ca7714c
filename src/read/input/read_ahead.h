// Reading ahead of the parser: another thread reads (and inflates) the
// next blocks of an input while the records of the current one are parsed.
//
// The thread runs only the input's own code, which is R-free; it stops
// between two reads of the input once the reader is destroyed, so the
// destructor waits for at most one bounded read. A failure of the input is
// kept with the block it cut short and thrown to the reader after that
// block's bytes, at the point of the data where it happened. Where no thread
// can be started (the process is out of threads or address space), the
// input is read directly instead, as it would be without reading ahead.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "read/input/byte_input.h"

namespace quillet {

class ReadAhead : public ByteInput {
 public:
  static constexpr std::size_t default_block_size = 262144;
  static constexpr std::size_t blocks = 3;

  explicit ReadAhead(std::unique_ptr<ByteInput> input, std::size_t block_size = default_block_size);
  ~ReadAhead() override;
  ReadAhead(const ReadAhead &) = delete;
  ReadAhead &operator=(const ReadAhead &) = delete;

  // Waits for the next block when none is ready; an input step takes a
  // bounded time, so the wait is bounded too.
  std::size_t read(Byte *into, std::size_t n) override;
  bool at_end() const override { return at_end_; }
  bool checked() const override { return checked_; }

 private:
  struct Block {
    std::unique_ptr<Byte[]> bytes;
    std::size_t size = 0;
    std::size_t taken = 0;
    bool last = false;            // the input ends (or failed) with this block
    std::exception_ptr failure;   // how the input failed after these bytes
  };

  void fill_blocks();

  std::unique_ptr<ByteInput> input_;
  const std::size_t block_size_;
  const bool checked_;
  Block ring_[blocks];
  std::mutex mutex_;
  std::condition_variable filled_cv_, emptied_cv_;
  std::size_t filled_ = 0;    // blocks the thread has filled
  std::size_t consumed_ = 0;  // blocks the reader has used up
  std::atomic<bool> stop_{false};
  bool at_end_ = false;
  std::thread thread_;  // last: started once everything above exists; not
                        // joinable when it could not be started
};

}  // namespace quillet
