#include "read/input/element_stream.h"

#include <chrono>
#include <utility>

#include "read/parse/long_pass.h"

namespace quillet {

namespace {

// One batch queued while the caller converts the one before: parsing is
// faster than converting, so one ahead keeps the caller from waiting, and
// the parsed elements held stay at three batches (the one converted, the
// one queued, the one being parsed).
constexpr std::size_t most_queued = 1;
constexpr std::chrono::milliseconds poll_interval(20);

}  // namespace

ElementStream::ElementStream(ByteInput &input, std::size_t batch, void (*poll)())
    : input_(input), batch_(batch), poll_(poll), thread_([this] { walk(); }) {}

ElementStream::~ElementStream() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  room_cv_.notify_all();
  thread_.join();
}

void ElementStream::walk() {
  // A window's refill checks for cancellation instead of asking the host,
  // which only its own thread may do.
  long_pass_cancel = &stop_;
  ElementWalk outcome = ElementWalk::stopped;
  std::exception_ptr failure;
  try {
    stream_ = std::make_unique<ByteStream>(input_);
    window_ = std::make_unique<FileWindow>(*stream_);
    outcome = walk_window_elements(*window_, batch_, [this](ElementBatch &batch) {
      std::unique_lock<std::mutex> lock(mutex_);
      room_cv_.wait(lock, [this] { return stop_ || queue_.size() < most_queued; });
      if (stop_) return false;
      queue_.push_back(std::move(batch));
      lock.unlock();
      ready_cv_.notify_one();
      return true;
    });
  } catch (const pass_cancelled &) {
  } catch (...) {
    failure = std::current_exception();
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    outcome_ = outcome;
    failure_ = failure;
    finished_ = true;
  }
  ready_cv_.notify_one();
}

bool ElementStream::next(ElementBatch &batch) {
  ElementBatch taken;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    while (queue_.empty() && !finished_) {
      if (ready_cv_.wait_for(lock, poll_interval) == std::cv_status::timeout && poll_ != nullptr) {
        lock.unlock();
        poll_();
        lock.lock();
      }
    }
    if (queue_.empty()) {
      if (failure_) std::rethrow_exception(failure_);
      return false;
    }
    taken = std::move(queue_.front());
    queue_.pop_front();
  }
  room_cv_.notify_one();
  batch = std::move(taken);
  return true;
}

}  // namespace quillet
