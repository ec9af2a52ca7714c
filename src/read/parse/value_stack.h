// The parser's stack of finished values whose container is still open.
//
// A closing container moves its children off the top of the stack into the
// document's arena. For a large container that move is what sets the peak
// memory of a parse: the children would exist twice, once here and once in
// the arena. So the stack hands back the pages it has moved out as it goes,
// and a value costs its 16 bytes once at any moment. Growth goes through
// realloc, which the C library turns into a remapping for large blocks, so a
// growing stack is not copied either. This header includes no R header.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

#include "read/parse/document.h"

namespace quillet {

class ValueStack {
 public:
  ValueStack() = default;
  ValueStack(const ValueStack &) = delete;
  ValueStack &operator=(const ValueStack &) = delete;
  ~ValueStack() { std::free(data_); }

  std::size_t size() const { return size_; }
  JsonValue *data() { return data_; }
  JsonValue &back() { return data_[size_ - 1]; }
  void clear() { size_ = 0; }
  // Drops the values above `n`.
  void shrink_to(std::size_t n) { size_ = n; }
  void reserve(std::size_t n) {
    if (n > capacity_) grow_to(n);
  }

  // A fresh value on top, of kind null.
  JsonValue &push() {
    if (size_ == capacity_) grow_to(capacity_ < 64 ? 64 : 2 * capacity_);
    JsonValue &v = data_[size_++];
    v = JsonValue();
    return v;
  }

  // Copies the values from `from` to the top into `to`, then drops them,
  // returning the stack's pages behind the copy to the system when there are
  // many. Many containers hold one or two values (a pair of coordinates, an
  // object of one member), and for them a call to memcpy costs more than
  // the copy.
  void move_out(std::size_t from, JsonValue *to) {
    const std::size_t count = size_ - from;
    if (count > 2) return move_out_large(from, to);
    if (count != 0) to[0] = data_[from];
    if (count == 2) to[1] = data_[from + 1];
    size_ = from;
  }

 private:
  void move_out_large(std::size_t from, JsonValue *to);

  void grow_to(std::size_t n) {
    void *grown = std::realloc(data_, n * sizeof(JsonValue));
    if (grown == nullptr) throw std::bad_alloc();
    data_ = static_cast<JsonValue *>(grown);
    capacity_ = n;
  }

  JsonValue *data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace quillet
