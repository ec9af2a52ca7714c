// The parsed JSON document: a tree of 16-byte values in arena storage.
//
// Containers keep their children contiguously (arrays by position, objects as
// key/value pairs in insertion order, keys unique), so a document is built
// without one heap allocation per value. Strings that need no unescaping
// point into the parsed text, which must outlive the document; the others
// live in the document's arena. read/parse/parse.h fills documents from texts.
// This header includes no R header.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace quillet {

// The alternatives of a JSON value, in the order the converters switch on.
enum class JsonKind : std::uint8_t {
  null = 0,
  integer = 1,  // signed 64-bit
  real = 2,     // IEEE double
  string = 3,   // decoded UTF-8 bytes, may hold zero bytes
  boolean = 4,
  // An integer that 64 bits do not hold written as plain digits (and
  // perhaps a '-'), or one beyond 2^53 written with a fraction or an
  // exponent (1e23, 1.5e300): its token, as written, which reads as a
  // double in range; that double is stored unaligned in the eight bytes
  // before the token (big_integer_value).
  big_integer = 5,
  array = 6,
  object = 7,
};

struct JsonMember;

struct JsonValue {
  JsonKind kind = JsonKind::null;
  // boolean: its value. string: whether its bytes are known to hold no
  // zero byte, so that making it an R string need not look for one (the
  // parser knows; strings made elsewhere leave it false, to be looked at).
  bool truth = false;
  std::uint32_t size = 0;  // string, big_integer: bytes; array: elements; object: members
  union {
    std::int64_t integer;
    double real;
    const char *chars;
    const JsonValue *elements;
    const JsonMember *members;
  };

  JsonValue() : integer(0) {}

  std::string_view string() const { return {chars, size}; }
  const JsonValue *begin() const { return elements; }  // arrays
  const JsonValue *end() const { return elements + size; }
};

struct JsonMember {
  JsonValue key;  // always a string
  JsonValue value;
};

static_assert(sizeof(JsonValue) == 16, "JsonValue is meant to stay 16 bytes");

// The double nearest a big_integer's value, which the parser stores just
// before its token.
inline double big_integer_value(const JsonValue &value) {
  double x;
  std::memcpy(&x, value.chars - sizeof x, sizeof x);
  return x;
}
static_assert(sizeof(JsonMember) == 32, "JsonMember is two values, unpadded");

// A block of raw storage from take_block(), which knows its size so that
// releasing it can hand it back for reuse.
struct BlockRelease {
  std::size_t size = 0;
  void operator()(unsigned char *block) const;
};
using Block = std::unique_ptr<unsigned char, BlockRelease>;

// A block of `size` bytes aligned to 16, taken from the blocks earlier reads
// released when one of that size is kept, else allocated; throws
// std::bad_alloc on exhaustion. Safe to call from any thread.
Block take_block(std::size_t size);

// Bump allocator in growing blocks; frees everything at once. Values and
// the bytes of copied strings come from separate blocks, so that strings
// pack tightly and values stay aligned.
class Arena {
 public:
  Arena() = default;
  Arena(Arena &&) noexcept = default;
  Arena &operator=(Arena &&) noexcept = default;

  // `bytes` of storage aligned to 8; throws std::bad_alloc on exhaustion.
  void *allocate(std::size_t bytes) { return take(values_, (bytes + 7) & ~std::size_t{7}); }
  // `bytes` of storage for characters, unaligned.
  char *allocate_chars(std::size_t bytes) { return static_cast<char *>(take(chars_, bytes)); }
  // A copy of the `n` bytes at `from` (at least one byte is taken, so that
  // an empty string too has a place of its own). Most copies are keys and
  // short values, which two overlapping moves copy without a call.
  char *copy_chars(const char *from, std::size_t n) {
    char *to = allocate_chars(n == 0 ? 1 : n);
    if (n >= 8 && n <= 16) {
      std::memcpy(to, from, 8);
      std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4 && n < 8) {
      std::memcpy(to, from, 4);
      std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n < 4) {
      for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
    } else {
      std::memcpy(to, from, n);
    }
    return to;
  }

  // Takes ownership of a block filled elsewhere (a file window the
  // document's strings point into), to be released with the arena.
  void adopt(Block block) { blocks_.push_back(std::move(block)); }
  // Takes over every block of `other`, which is left empty: values parsed
  // into it (on another thread) then live as long as this arena.
  void absorb(Arena &&other);

  // A number no other arena of the process has had, so that what refers
  // to the values of one arena can tell it from a later one at its address.
  std::uint64_t id() const { return id_; }

 private:
  struct Cursor {
    unsigned char *next = nullptr;
    std::size_t left = 0;
  };
  void *take(Cursor &cursor, std::size_t bytes) {
    if (bytes > cursor.left) refill(cursor, bytes);
    void *block = cursor.next;
    cursor.next += bytes;
    cursor.left -= bytes;
    return block;
  }
  void refill(Cursor &cursor, std::size_t bytes);

  std::vector<Block> blocks_;
  std::uint64_t id_ = new_id();

  static std::uint64_t new_id() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
  }
  Cursor values_;
  Cursor chars_;
  std::size_t block_size_ = 16 * 1024;
};

// One parsed JSON text: the root value and the storage behind it.
class Document {
 public:
  const JsonValue &root() const { return root_; }
  JsonValue &root() { return root_; }
  Arena &arena() { return arena_; }

 private:
  JsonValue root_;
  Arena arena_;
};

}  // namespace quillet
