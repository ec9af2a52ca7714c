#include "read/input/window_query.h"

#include <cstdint>
#include <utility>

#include "read/parse/grammar.h"
#include "read/parse/long_pass.h"
#include "read/parse/parse.h"

namespace quillet {

namespace {

// The walk down the pointer's path. The containers on the path are read
// here, token by token between their values (their punctuation and keys,
// through the grammar's own readers); each value inside them is read whole
// by the grammar: built when it is the one named, else validated only.
class QueryWalk {
 public:
  QueryWalk(FileWindow &window, const JsonPointer &pointer, Document &doc, std::string &failure)
      : window_(window), source_(window), pointer_(pointer), doc_(doc), failure_(failure),
        keys_(source_, unused_arena_, scratch_), skipper_(source_, unused_arena_, scratch_) {
    scratch_.values.reserve(window.capacity() / 8 + 64);
  }

  WindowRead run() {
    p_ = window_.data();
    end_ = window_.end();
    if (!keys_.skip_space_at(p_, end_)) return window_.bytes_read() > 0 ? WindowRead::no_document : WindowRead::invalid;
    if (!value(0, 0)) return refused_at(window_, p_);
    const WindowRead outcome = check_after_document(window_, p_);
    // A window that held the whole file never moved, and the strings of
    // the value built point into it.
    if (window_.holds_whole_file()) doc_.arena().adopt(window_.release());
    return outcome;
  }

 private:
  // The value at p_ (after whitespace), reached through the first `level`
  // tokens, inside `open` containers. False on a syntax error.
  bool value(std::size_t level, unsigned open) {
    if (level == pointer_.followed()) {
      if (pointer_.malformed()) {
        failure_ = pointer_.malformed_message();
        return skip(open);
      }
      return build(open);
    }
    source_.before_value(p_, end_);
    if (*p_ == '{' || *p_ == '[') {
      if (open == max_json_depth) return false;
      return *p_ == '{' ? object(level, open + 1) : array(level, open + 1);
    }
    failure_ = pointer_.not_container_message(level);
    return skip(open);
  }

  // The named value, built afresh: a later member of the same key replaces
  // an earlier one, as in the document's merge.
  bool build(unsigned open) {
    failure_.clear();
    doc_ = Document();
    Grammar<WindowSource> builder(source_, doc_.arena(), scratch_);
    builder.set_open_outside(open);
    return builder.parse(p_, end_, doc_.root());
  }

  bool skip(unsigned open) {
    skipper_.set_open_outside(open);
    JsonValue unused;
    return skipper_.parse(p_, end_, unused);
  }

  // A member or element of a container on the path at `level`: followed
  // when it is `wanted` (on the path), else skipped.
  bool inner(bool wanted, std::size_t level, unsigned open) { return wanted ? value(level + 1, open) : skip(open); }

  // After a member or element: true with `more` at a ',' (passed, with the
  // whitespace after it), or without past the container's `close`.
  bool next(Byte close, bool &more) {
    long_pass_step(steps_);
    source_.after_value(p_, end_);
    if (!keys_.skip_space_at(p_, end_)) return false;
    more = *p_ == ',';
    if (!more) return *p_++ == close;
    ++p_;
    return keys_.skip_space_at(p_, end_);
  }

  // An object on the path, at its '{'.
  bool object(std::size_t level, unsigned open) {
    ++p_;
    if (!keys_.skip_space_at(p_, end_)) return false;
    bool matched = false;
    if (*p_ != '}') {
      const std::string &token = pointer_.token(level);
      for (bool more = true; more;) {
        source_.before_value(p_, end_);
        std::string_view key;
        if (*p_ != '"' || !keys_.read_key_at(p_, end_, key)) return false;
        const bool wanted = key == token;
        if (!keys_.skip_space_at(p_, end_) || *p_ != ':') return false;
        ++p_;
        if (!keys_.skip_space_at(p_, end_)) return false;
        matched = matched || wanted;
        if (!inner(wanted, level, open) || !next('}', more)) return false;
      }
    } else {
      ++p_;
    }
    if (!matched) failure_ = pointer_.no_member_message(level);
    return true;
  }

  // An array on the path, at its '['.
  bool array(std::size_t level, unsigned open) {
    ++p_;
    if (!keys_.skip_space_at(p_, end_)) return false;
    const std::size_t index = pointer_.index(level);
    std::size_t count = 0;
    if (*p_ != ']') {
      for (bool more = true; more; ++count) {
        if (!inner(count == index, level, open) || !next(']', more)) return false;
      }
    } else {
      ++p_;
    }
    if (index >= count) failure_ = pointer_.no_element_message(level, count);
    return true;
  }

  FileWindow &window_;
  WindowSource source_;
  const JsonPointer &pointer_;
  Document &doc_;
  std::string &failure_;
  Arena unused_arena_;
  ParseScratch scratch_;
  Grammar<WindowSource> keys_;
  Grammar<WindowSource, Pass::validate> skipper_;
  const Byte *p_ = nullptr;
  const Byte *end_ = nullptr;
  std::uint32_t steps_ = 0;
};

}  // namespace

WindowRead read_window_query(FileWindow &window, const JsonPointer &pointer, Document &doc,
                             std::string &failure) {
  failure.clear();
  QueryWalk walk(window, pointer, doc, failure);
  return walk.run();
}

}  // namespace quillet
