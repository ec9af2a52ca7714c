/*
 * Walks a top-level array with one cursor, p_ and end_, which the punctuation reader and the
 * element parser both advance and which moves whenever the window is topped up. Elements gather in
 * the current batch until it is full or the array closes, and then go to the callback. Batches are
 * handed over before the rest of the file is checked, so a walk that ends as invalid may already
 * have delivered elements.
 */
#include "read/input/window_elements.h"

#include <cstdint>
#include <memory>

#include "read/parse/grammar.h"
#include "read/parse/long_pass.h"
#include "read/parse/parse.h"

namespace quillet {

namespace {

// The array's punctuation is read here, through the grammar's own readers;
// each element is parsed whole by the grammar into the batch's arena.
class ElementWalker {
 public:
  ElementWalker(FileWindow &window, std::size_t batch, const std::function<bool(ElementBatch &)> &take)
      : window_(window), source_(window), batch_(batch), take_(take), punctuation_(source_, unused_arena_, scratch_) {
    scratch_.values.reserve(window.capacity() / 8 + 64);
  }

  ElementWalk run() {
    p_ = window_.data();
    end_ = window_.end();
    if (!punctuation_.skip_space_at(p_, end_)) return ElementWalk::invalid;
    if (*p_ != '[') return ElementWalk::not_array;
    ++p_;
    if (!punctuation_.skip_space_at(p_, end_)) return ElementWalk::invalid;
    if (*p_ == ']') {
      ++p_;
    } else {
      start_batch();
      for (bool more = true; more;) {
        if (!element() || !next(more)) return ElementWalk::invalid;
        // With a batch of 2, five elements go out as 2, 2 and 1; four go out as 2 and 2, and the
        // emptiness test after the loop prevents a third, empty batch.
        if (batch_now_.elements.size() == batch_ && !hand_over()) return ElementWalk::stopped;
      }
      if (!batch_now_.elements.empty() && !hand_over()) return ElementWalk::stopped;
    }
    return check_after_document(window_, p_) == WindowRead::ok ? ElementWalk::done : ElementWalk::invalid;
  }

 private:
  void start_batch() {
    batch_now_.elements.clear();
    batch_now_.elements.reserve(batch_);
    batch_now_.arena = std::make_unique<Arena>();
    builder_ = std::make_unique<Grammar<WindowSource>>(source_, *batch_now_.arena, scratch_);
    // The array's '[' was read outside this grammar, so it is counted here towards the nesting
    // depth.
    builder_->set_open_outside(1);
  }

  bool hand_over() {
    const bool go_on = take_(batch_now_);
    // The callback may have moved the batch away, and the builder refers to its arena, so both are
    // made anew.
    start_batch();
    return go_on;
  }

  bool element() {
    source_.before_value(p_, end_);
    batch_now_.elements.emplace_back();
    return builder_->parse(p_, end_, batch_now_.elements.back());
  }

  // After an element: true with `more` at a ',' (passed, with the
  // whitespace after it), or without past the closing ']'.
  bool next(bool &more) {
    long_pass_step(steps_);
    source_.after_value(p_, end_);
    if (!punctuation_.skip_space_at(p_, end_)) return false;
    more = *p_ == ',';
    if (!more) return *p_++ == ']';
    ++p_;
    return punctuation_.skip_space_at(p_, end_);
  }

  FileWindow &window_;
  WindowSource source_;
  const std::size_t batch_;
  const std::function<bool(ElementBatch &)> &take_;
  Arena unused_arena_;
  ParseScratch scratch_;
  // Declared after the source, arena and scratch its constructor takes, since members are
  // initialised in declaration order.
  Grammar<WindowSource> punctuation_;
  ElementBatch batch_now_;
  std::unique_ptr<Grammar<WindowSource>> builder_;
  const Byte *p_ = nullptr;
  const Byte *end_ = nullptr;
  std::uint32_t steps_ = 0;
};

}  // namespace

ElementWalk walk_window_elements(FileWindow &window, std::size_t batch,
                                 const std::function<bool(ElementBatch &)> &take) {
  ElementWalker walker(window, batch, take);
  return walker.run();
}

}  // namespace quillet
