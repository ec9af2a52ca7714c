#include "read/input/window_query.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <utility>

#include "read/parse/grammar.h"
#include "read/parse/long_pass.h"
#include "read/parse/parse.h"

namespace quillet {

namespace {

// The walk down the pointers' paths, all at once. The containers on a path
// are read here, token by token between their values (their punctuation
// and keys, through the grammar's own readers); each value inside them is
// read whole by the grammar: built when a pointer names it, else validated
// only. Which pointers go on through a value is kept a list a level, each
// list's storage reused, so that the walk allocates nothing a member.
class QueryWalk {
 public:
  QueryWalk(FileWindow &window, const std::vector<JsonPointer> &pointers, Arena &arena,
            std::vector<JsonValue> &values)
      : window_(window), source_(window), pointers_(pointers), arena_(arena), values_(values),
        failures_(pointers.size()), keys_(source_, unused_arena_, scratch_),
        skipper_(source_, unused_arena_, scratch_) {
    scratch_.values.reserve(window.capacity() / 8 + 64);
    values_.assign(pointers.size(), JsonValue());
    // A level for each token of the longest pointer, and one for the values
    // they name.
    std::size_t levels = 1;
    for (const JsonPointer &pointer : pointers) levels = std::max(levels, pointer.followed() + 1);
    paths_.resize(levels);
    reached_.assign(levels, std::vector<bool>(pointers.size()));
    for (std::size_t i = 0; i < pointers.size(); ++i) paths_[0].push_back(i);
  }

  WindowRead run() {
    p_ = window_.data();
    end_ = window_.end();
    if (!keys_.skip_space_at(p_, end_)) return window_.bytes_read() > 0 ? WindowRead::no_document : WindowRead::invalid;
    if (!value(0, 0)) return refused_at(window_, p_);
    const WindowRead outcome = check_after_document(window_, p_);
    // A window that held the whole file never moved, and the strings of
    // the values built point into it.
    if (window_.holds_whole_file()) arena_.adopt(window_.release());
    return outcome;
  }

  // The message of the first pointer, in their order, that names nothing.
  std::string failure() const {
    for (const std::string &message : failures_)
      if (!message.empty()) return message;
    return "";
  }

 private:
  // The pointers whose path goes through the value at `level`.
  std::vector<std::size_t> &path(std::size_t level) { return paths_[level]; }

  // The value at p_ (after whitespace), reached through the first `level`
  // tokens of the pointers of path(level), inside `open` containers. False
  // on a syntax error.
  bool value(std::size_t level, unsigned open) {
    std::vector<std::size_t> &here = path(level);
    bool named = false;
    for (std::size_t i : here) named = named || (pointers_[i].followed() == level && !pointers_[i].malformed());
    if (named) return build(level, open);
    // Only malformed pointers can end here; the rest go on.
    bool deeper = false;
    for (std::size_t i : here) {
      if (pointers_[i].followed() == level) {
        failures_[i] = pointers_[i].malformed_message();
      } else {
        deeper = true;
      }
    }
    if (!deeper) return skip(open);
    source_.before_value(p_, end_);
    if (*p_ == '{' || *p_ == '[') {
      if (open == max_json_depth) return false;
      return *p_ == '{' ? object(level, open + 1) : array(level, open + 1);
    }
    for (std::size_t i : here)
      if (pointers_[i].followed() > level) failures_[i] = pointers_[i].not_container_message(level);
    return skip(open);
  }

  // The value a pointer names, built afresh (a later member of the same key
  // replaces an earlier one, as in the document's merge); the pointers that
  // go on inside it are resolved in it.
  bool build(std::size_t level, unsigned open) {
    Grammar<WindowSource> builder(source_, arena_, scratch_);
    builder.set_open_outside(open);
    JsonValue built;
    if (!builder.parse(p_, end_, built)) return false;
    for (std::size_t i : path(level)) {
      try {
        values_[i] = resolve_pointer(built, pointers_[i], level);
        failures_[i].clear();
      } catch (const std::invalid_argument &e) {
        failures_[i] = e.what();
      }
    }
    return true;
  }

  bool skip(unsigned open) {
    skipper_.set_open_outside(open);
    JsonValue unused;
    return skipper_.parse(p_, end_, unused);
  }

  // A member or element of a container on the path at `level`: followed
  // by the pointers path(level + 1) holds, if any, else skipped.
  bool inner(std::size_t level, unsigned open) {
    return path(level + 1).empty() ? skip(open) : value(level + 1, open);
  }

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

  // Notes which pointers of path(level) go on through the member or element
  // that `wanted` tells, in path(level + 1).
  template <class Wanted>
  void select(std::size_t level, Wanted wanted) {
    std::vector<std::size_t> &inside = paths_[level + 1];
    inside.clear();
    for (std::size_t i : paths_[level]) {
      if (pointers_[i].followed() > level && wanted(pointers_[i])) {
        inside.push_back(i);
        reached_[level][i] = true;
      }
    }
  }

  // The pointers of path(level) that go on into the container there, once
  // it has been read and none of its members or elements was theirs, fail
  // with `message`.
  template <class Message>
  void unreached(std::size_t level, Message message) {
    for (std::size_t i : paths_[level])
      if (pointers_[i].followed() > level && !reached_[level][i]) failures_[i] = message(pointers_[i]);
  }

  void start_container(std::size_t level) {
    for (std::size_t i : paths_[level]) reached_[level][i] = false;
  }

  // An object on the path, at its '{'.
  bool object(std::size_t level, unsigned open) {
    ++p_;
    start_container(level);
    if (!keys_.skip_space_at(p_, end_)) return false;
    if (*p_ != '}') {
      for (bool more = true; more;) {
        source_.before_value(p_, end_);
        std::string_view key;
        if (*p_ != '"' || !keys_.read_key_at(p_, end_, key)) return false;
        select(level, [&](const JsonPointer &pointer) { return key == pointer.token(level); });
        if (!keys_.skip_space_at(p_, end_) || *p_ != ':') return false;
        ++p_;
        if (!keys_.skip_space_at(p_, end_)) return false;
        if (!inner(level, open) || !next('}', more)) return false;
      }
    } else {
      ++p_;
    }
    unreached(level, [&](const JsonPointer &pointer) { return pointer.no_member_message(level); });
    return true;
  }

  // An array on the path, at its '['.
  bool array(std::size_t level, unsigned open) {
    ++p_;
    start_container(level);
    if (!keys_.skip_space_at(p_, end_)) return false;
    std::size_t count = 0;
    if (*p_ != ']') {
      for (bool more = true; more; ++count) {
        select(level, [&](const JsonPointer &pointer) { return pointer.index(level) == count; });
        if (!inner(level, open) || !next(']', more)) return false;
      }
    } else {
      ++p_;
    }
    unreached(level, [&](const JsonPointer &pointer) { return pointer.no_element_message(level, count); });
    return true;
  }

  FileWindow &window_;
  WindowSource source_;
  const std::vector<JsonPointer> &pointers_;
  Arena &arena_;
  std::vector<JsonValue> &values_;
  std::vector<std::string> failures_;
  // Whether each pointer found its member or element in the container on
  // its path being read at each level.
  std::vector<std::vector<bool>> reached_;
  // path(level): the pointers going through the value being read there.
  std::vector<std::vector<std::size_t>> paths_;
  Arena unused_arena_;
  ParseScratch scratch_;
  Grammar<WindowSource> keys_;
  Grammar<WindowSource, Pass::validate> skipper_;
  const Byte *p_ = nullptr;
  const Byte *end_ = nullptr;
  std::uint32_t steps_ = 0;
};

}  // namespace

WindowRead read_window_query(FileWindow &window, const std::vector<JsonPointer> &pointers, Arena &arena,
                             std::vector<JsonValue> &values, std::string &failure) {
  QueryWalk walk(window, pointers, arena, values);
  const WindowRead outcome = walk.run();
  failure = walk.failure();
  return outcome;
}

}  // namespace quillet
