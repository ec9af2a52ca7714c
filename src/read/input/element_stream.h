// The elements of a document that is one array, walked through a file
// window on a thread of its own, a few batches ahead of the caller, so that
// parsing them overlaps the caller's work on the batches before. R-free:
// the thread runs only the window and the parser, and the caller's thread
// alone is asked to poll.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "read/input/byte_input.h"
#include "read/input/byte_stream.h"
#include "read/input/window.h"
#include "read/input/window_elements.h"

namespace quillet {

class ElementStream {
 public:
  // Starts walking `input`, which must outlive the stream, `batch` elements
  // at a time. `poll` is called on the caller's thread at least every few
  // tens of milliseconds while it waits, to let the host stop the read by
  // throwing. Throws std::system_error when no thread can be started.
  ElementStream(ByteInput &input, std::size_t batch, void (*poll)());
  // Stops the walk and joins its thread.
  ~ElementStream();
  ElementStream(const ElementStream &) = delete;
  ElementStream &operator=(const ElementStream &) = delete;

  // The next batch, in the array's order, into `batch` (whose earlier
  // elements go); false once every batch has been taken, and then
  // outcome() says how the walk ended. A failure to read the input is
  // thrown here, after the batches before it.
  bool next(ElementBatch &batch);
  ElementWalk outcome() const { return outcome_; }

 private:
  void walk();

  ByteInput &input_;
  const std::size_t batch_;
  void (*const poll_)();
  // Made and read on the walk's thread, and kept until the stream ends: the
  // strings of a file the window took in whole point into it.
  std::unique_ptr<ByteStream> stream_;
  std::unique_ptr<FileWindow> window_;
  std::mutex mutex_;
  std::condition_variable ready_cv_;  // a batch queued, or the walk ended
  std::condition_variable room_cv_;   // a batch taken, or the stream stopped
  std::deque<ElementBatch> queue_;
  std::atomic<bool> stop_{false};
  bool finished_ = false;
  std::exception_ptr failure_;
  ElementWalk outcome_ = ElementWalk::stopped;
  std::thread thread_;  // last: started once the rest is made
};

}  // namespace quillet
