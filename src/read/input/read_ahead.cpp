#include "read/input/read_ahead.h"

#include <algorithm>
#include <cstring>
#include <system_error>

namespace quillet {

namespace {
constexpr int max_reads_per_block = 4;
}  // namespace

ReadAhead::ReadAhead(std::unique_ptr<ByteInput> input, std::size_t block_size)
    : input_(std::move(input)), block_size_(block_size), checked_(input_->checked()) {
  for (Block &block : ring_) block.bytes.reset(new Byte[block_size_]);
  try {
    thread_ = std::thread([this] { fill_blocks(); });
  } catch (const std::system_error &) {
    // Read directly; thread_ stays not joinable.
  }
}

ReadAhead::~ReadAhead() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  emptied_cv_.notify_all();
  thread_.join();
}

void ReadAhead::fill_blocks() {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      emptied_cv_.wait(lock, [this] { return stop_ || filled_ - consumed_ < blocks; });
      if (stop_) return;
    }
    // The reader never touches a block between its being used up and its
    // being counted as filled again.
    Block &block = ring_[filled_ % blocks];
    block.size = block.taken = 0;
    try {
      // A few reads at most: an input may take many reads to deliver
      // anything, and the reader must not wait long for each block.
      for (int reads = 0; reads < max_reads_per_block && block.size < block_size_ && !input_->at_end() && !stop_;
           ++reads)
        block.size += input_->read(block.bytes.get() + block.size, block_size_ - block.size);
      block.last = input_->at_end();
    } catch (...) {
      block.failure = std::current_exception();
      block.last = true;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++filled_;
    }
    filled_cv_.notify_one();
    if (block.last) return;
  }
}

std::size_t ReadAhead::read(Byte *into, std::size_t n) {
  if (at_end_) return 0;
  if (!thread_.joinable()) {
    const std::size_t got = input_->read(into, n);
    at_end_ = input_->at_end();
    return got;
  }
  {
    std::unique_lock<std::mutex> lock(mutex_);
    filled_cv_.wait(lock, [this] { return filled_ > consumed_; });
  }
  Block &block = ring_[consumed_ % blocks];
  const std::size_t got = std::min(n, block.size - block.taken);
  std::memcpy(into, block.bytes.get() + block.taken, got);
  block.taken += got;
  if (block.taken < block.size) return got;
  if (block.failure) {
    if (got > 0) return got;
    std::rethrow_exception(block.failure);
  }
  if (block.last) {
    at_end_ = true;
    return got;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++consumed_;
  }
  emptied_cv_.notify_one();
  return got;
}

}  // namespace quillet
