#include "read/parse/block_validate.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "read/parse/bytes.h"
#include "read/parse/long_pass.h"
#include "read/parse/number_read.h"
#include "read/parse/parse.h"

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>

#include "read/parse/utf8_block.h"
#define QUILLET_BLOCKS 1
#endif

namespace quillet {

#if defined(QUILLET_BLOCKS)

namespace {

// The classes of bytes are found with AVX-512 where the processor has it
// (one instruction per class and block), else with AVX2 (two); the rest of
// a block's work is the same either way.
#define QUILLET_AVX2 __attribute__((target("avx2,pclmul,bmi")))
#define QUILLET_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi2,avx2,pclmul,bmi")))
#define QUILLET_INLINE_AVX2 QUILLET_AVX2 __attribute__((always_inline)) inline

using Bits = std::uint64_t;

constexpr std::size_t block_bytes = 64;
// Text classified at a time before its tokens are walked: small enough that
// the token positions stay in the first-level cache.
constexpr std::size_t chunk_bytes = 8192;
// An interrupt check every 512 chunks: every 4 MB, a few a second at worst.
constexpr unsigned chunks_per_check = 512;
constexpr Bits even_bits = 0x5555555555555555ull;

// Whitespace by its low nibble: the one whitespace byte with that nibble,
// zero (which no byte with that nibble equals) for the others.
alignas(16) constexpr Byte space_by_nibble[16] = {' ', 0, 0, 0, 0, 0, 0, 0, 0, '\t', '\n', 0, 0, '\r', 0, 0};
// Punctuation by its low nibble, as it reads with bit 0x20 set, which turns
// '[' and ']' into '{' and '}'. The control bytes 0x0C and 0x1A read so as
// well; they are taken out afterwards.
alignas(16) constexpr Byte punctuation_by_nibble[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, ':', '{', ',', '}', 0, 0};

// A nibble table repeated in each 16-byte lane of a 64-byte vector, as
// byte shuffles look up within their lane.
struct LaneTable {
  alignas(64) Byte bytes[64] = {};
  constexpr explicit LaneTable(const Byte (&t)[16]) {
    for (int i = 0; i < 64; ++i) bytes[i] = t[i % 16];
  }
};
constexpr LaneTable space_lanes(space_by_nibble);
constexpr LaneTable punctuation_lanes(punctuation_by_nibble);
constexpr LaneTable before_high_lanes(utf8_block::before_high);
constexpr LaneTable before_low_lanes(utf8_block::before_low);
constexpr LaneTable own_high_lanes(utf8_block::own_high);

// The bytes of one block by class, bit i for byte i.
struct BlockClasses {
  Bits quote, backslash, space, punctuation, control, non_ascii;
};

// What the classification of one block hands on to the next, and what it
// has found at fault.
struct ScanState {
  Bits escaped_next = 0;    // 1: the next block's first byte is escaped
  Bits inside_string = 0;   // all ones: the next block starts inside a string
  Bits scalar_before = 0;   // 1: the last byte was part of a number or literal
  bool cut_short = false;   // the last bytes begin a UTF-8 sequence not yet ended
  bool faulty = false;
};

// The text, for the escapes, which are checked byte by byte.
struct EscapeCheck {
  const Byte *text;
  std::size_t length;
  std::size_t paired = SIZE_MAX;  // the low half of the last surrogate pair

  // Whether the escapes whose escaped byte (after the backslash) is at the
  // bits of `escapes` in the block at `offset` are valid, as the string
  // reader decides.
  __attribute__((noinline)) bool valid(Bits escapes, std::size_t offset) {
    for (; escapes != 0; escapes &= escapes - 1) {
      const std::size_t at = offset + static_cast<std::size_t>(__builtin_ctzll(escapes));
      if (at == paired) continue;
      const Byte *p = text + at;
      switch (*p) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': continue;
        case 'u': break;
        default: return false;
      }
      // The text holds its zero byte at `length`, where hex4 stops.
      const long code = length - at >= 5 ? hex4(p + 1) : -1;
      if (code < 0 || (code >= 0xDC00 && code <= 0xDFFF)) return false;
      if (code >= 0xD800 && code <= 0xDBFF) {
        const long low = length - at >= 11 && p[5] == '\\' && p[6] == 'u' ? hex4(p + 7) : -1;
        if (low < 0xDC00 || low > 0xDFFF) return false;
        paired = at + 6;
      }
    }
    return true;
  }
};

// Bit i of the result: the parity of bits 0..i of `x`.
QUILLET_INLINE_AVX2 Bits prefix_parity(Bits x) {
  const __m128i product = _mm_clmulepi64_si128(_mm_set_epi64x(0, static_cast<long long>(x)), _mm_set1_epi8(-1), 0);
  return static_cast<Bits>(_mm_cvtsi128_si64(product));
}

// The work on a block both kernels share: checks its strings and returns
// the first byte of each of its tokens as bits. UTF-8 is the kernels' own.
QUILLET_INLINE_AVX2 Bits scan_block(ScanState &s, EscapeCheck &escapes, const BlockClasses &c, std::size_t offset) {
  // A byte is escaped when an odd run of backslashes comes before it. Each
  // run's first backslash, added to the run, carries to the byte after it;
  // the run is odd when that byte and the first differ in parity.
  Bits escaped = s.escaped_next;
  s.escaped_next = 0;
  if (c.backslash != 0) {
    const Bits backslash = c.backslash & ~escaped;  // an escaped backslash escapes nothing
    const Bits starts = backslash & ~(backslash << 1);
    const Bits after_even = (backslash + (starts & even_bits)) & ~backslash;
    Bits after_odd;
    s.escaped_next = __builtin_add_overflow(backslash, starts & ~even_bits, &after_odd);
    after_odd &= ~backslash;
    escaped |= (after_even & ~even_bits) | (after_odd & even_bits);
  }

  // Inside a string: from an opening quote up to, not including, its
  // closing quote.
  const Bits quote = c.quote & ~escaped;
  const Bits inside = prefix_parity(quote) ^ s.inside_string;
  s.inside_string = static_cast<Bits>(static_cast<std::int64_t>(inside) >> 63);
  s.faulty |= (c.control & inside) != 0;
  if (const Bits in_strings = escaped & inside) s.faulty |= !escapes.valid(in_strings, offset);

  // Numbers and literals: runs of bytes outside strings that are neither
  // whitespace, punctuation nor quotes; each token starts one.
  const Bits outside = ~inside;
  const Bits scalar = outside & ~(c.space | c.punctuation | c.quote);
  const Bits scalar_starts = scalar & ~((scalar << 1) | s.scalar_before);
  s.scalar_before = scalar >> 63;
  return (c.punctuation & outside) | (quote & inside) | scalar_starts;
}

// A block of pure ASCII ends any UTF-8 sequence the last one left open.
inline void after_ascii(ScanState &s) {
  s.faulty |= s.cut_short;
  s.cut_short = false;
}

// Classifies `blocks` whole blocks at `data`, the text's bytes from
// `offset` on (with the 64 before them readable unless offset is 0), and
// writes the offsets of their tokens' first bytes at `out`; returns how
// many, and writes up to 16 past them.
using ChunkScanner = std::size_t (*)(ScanState &s, EscapeCheck &escapes, const Byte *data, std::size_t blocks,
                                     std::size_t offset, std::uint32_t *out);

// The AVX2 kernel: each block as two vectors of 32 bytes.

QUILLET_INLINE_AVX2 Bits mask_of(__m256i low, __m256i high) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(low)) |
         static_cast<Bits>(static_cast<std::uint32_t>(_mm256_movemask_epi8(high))) << 32;
}

QUILLET_INLINE_AVX2 __m256i lanes256(const LaneTable &t) {
  return _mm256_load_si256(reinterpret_cast<const __m256i *>(t.bytes));
}

QUILLET_INLINE_AVX2 BlockClasses classify_avx2(__m256i v0, __m256i v1) {
  const __m256i quote = _mm256_set1_epi8('"');
  const __m256i backslash = _mm256_set1_epi8('\\');
  const __m256i last_control = _mm256_set1_epi8(0x1F);
  const __m256i bit_20 = _mm256_set1_epi8(0x20);
  const __m256i spaces = lanes256(space_lanes);
  const __m256i punctuation = lanes256(punctuation_lanes);
  BlockClasses c;
  c.quote = mask_of(_mm256_cmpeq_epi8(v0, quote), _mm256_cmpeq_epi8(v1, quote));
  c.backslash = mask_of(_mm256_cmpeq_epi8(v0, backslash), _mm256_cmpeq_epi8(v1, backslash));
  // A byte >= 0x80 looks up zero, which it never equals.
  c.space = mask_of(_mm256_cmpeq_epi8(_mm256_shuffle_epi8(spaces, v0), v0),
                    _mm256_cmpeq_epi8(_mm256_shuffle_epi8(spaces, v1), v1));
  c.control = mask_of(_mm256_cmpeq_epi8(_mm256_min_epu8(v0, last_control), v0),
                      _mm256_cmpeq_epi8(_mm256_min_epu8(v1, last_control), v1));
  c.punctuation = mask_of(_mm256_cmpeq_epi8(_mm256_shuffle_epi8(punctuation, v0), _mm256_or_si256(v0, bit_20)),
                          _mm256_cmpeq_epi8(_mm256_shuffle_epi8(punctuation, v1), _mm256_or_si256(v1, bit_20))) &
                  ~c.control;
  c.non_ascii = mask_of(v0, v1);
  return c;
}

// Writes the offsets of the bits of `structural` eight at a time, without
// a test per position. (The empty asm keeps the compiler from gathering the
// eight stores into vector inserts, which cost more than they save.)
QUILLET_INLINE_AVX2 std::size_t add_positions_avx2(std::uint32_t *out, Bits structural, std::size_t offset) {
  const std::uint32_t base = static_cast<std::uint32_t>(offset);
  const int n = __builtin_popcountll(structural);
  int i = 0;
  do {
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
      std::uint32_t at = base + static_cast<std::uint32_t>(_tzcnt_u64(structural));
      __asm__("" : "+r"(at));
      out[i + k] = at;
      structural = _blsr_u64(structural);
    }
    i += 8;
  } while (i < n);
  return static_cast<std::size_t>(n);
}

QUILLET_AVX2 std::size_t scan_chunk_avx2(ScanState &state, EscapeCheck &escapes, const Byte *data,
                                         std::size_t blocks, std::size_t offset, std::uint32_t *out) {
  ScanState s = state;  // in registers for the loop
  __m256i utf8_faults = _mm256_setzero_si256();
  std::size_t n = 0;
  for (std::size_t b = 0; b < blocks; ++b, data += block_bytes, offset += block_bytes) {
    const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(data));
    const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(data + 32));
    const BlockClasses c = classify_avx2(v0, v1);
    if (c.non_ascii != 0) {
      const __m256i before =
          offset == 0 ? _mm256_setzero_si256() : _mm256_loadu_si256(reinterpret_cast<const __m256i *>(data - 32));
      utf8_faults = _mm256_or_si256(utf8_faults,
                                    _mm256_or_si256(utf8_block::faults(v0, before), utf8_block::faults(v1, v0)));
      const __m256i cut = utf8_block::cut_short(v1);
      s.cut_short = _mm256_testz_si256(cut, cut) == 0;
    } else {
      after_ascii(s);
    }
    n += add_positions_avx2(out + n, scan_block(s, escapes, c, offset), offset);
  }
  s.faulty |= _mm256_testz_si256(utf8_faults, utf8_faults) == 0;
  state = s;
  return n;
}

// The AVX-512 kernel: each block as one vector.

#define QUILLET_INLINE_AVX512 QUILLET_AVX512 __attribute__((always_inline)) inline

QUILLET_INLINE_AVX512 __m512i lanes512(const LaneTable &t) { return _mm512_load_si512(t.bytes); }

QUILLET_INLINE_AVX512 BlockClasses classify_avx512(__m512i v) {
  BlockClasses c;
  c.quote = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('"'));
  c.backslash = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\\'));
  c.space = _mm512_cmpeq_epi8_mask(_mm512_shuffle_epi8(lanes512(space_lanes), v), v);
  c.control = _mm512_cmple_epu8_mask(v, _mm512_set1_epi8(0x1F));
  c.punctuation = _mm512_cmpeq_epi8_mask(_mm512_shuffle_epi8(lanes512(punctuation_lanes), v),
                                         _mm512_or_si512(v, _mm512_set1_epi8(0x20))) &
                  ~c.control;
  c.non_ascii = _mm512_movepi8_mask(v);
  return c;
}

// The UTF-8 check of read/parse/utf8_block.h on 64 bytes at once, given the 64
// before them.
QUILLET_INLINE_AVX512 __m512i utf8_faults_avx512(__m512i v, __m512i before) {
  // The 16 bytes before each lane: the last of `before`, then the first three of `v`.
  const __m512i joined = _mm512_permutex2var_epi64(before, _mm512_setr_epi64(6, 7, 8, 9, 10, 11, 12, 13), v);
  const __m512i prev1 = _mm512_alignr_epi8(v, joined, 15);
  const __m512i prev2 = _mm512_alignr_epi8(v, joined, 14);
  const __m512i prev3 = _mm512_alignr_epi8(v, joined, 13);
  const __m512i nibble = _mm512_set1_epi8(0x0F);
  const __m512i pair = _mm512_and_si512(
      _mm512_and_si512(
          _mm512_shuffle_epi8(lanes512(before_high_lanes), _mm512_and_si512(_mm512_srli_epi16(prev1, 4), nibble)),
          _mm512_shuffle_epi8(lanes512(before_low_lanes), _mm512_and_si512(prev1, nibble))),
      _mm512_shuffle_epi8(lanes512(own_high_lanes), _mm512_and_si512(_mm512_srli_epi16(v, 4), nibble)));
  const __m512i later = _mm512_or_si512(_mm512_subs_epu8(prev2, _mm512_set1_epi8(static_cast<char>(0xDF))),
                                        _mm512_subs_epu8(prev3, _mm512_set1_epi8(static_cast<char>(0xEF))));
  const __m512i expected = _mm512_maskz_mov_epi8(_mm512_test_epi8_mask(later, later),
                                                 _mm512_set1_epi8(static_cast<char>(utf8_block::two_continuations)));
  return _mm512_xor_si512(pair, expected);
}

// Whether the last three bytes of `v` begin a sequence that goes on beyond.
QUILLET_INLINE_AVX512 bool cut_short_avx512(__m512i v) {
  const __mmask64 last_three = 0x7ull << 61;
  const __m512i leads = _mm512_set_epi64(static_cast<long long>(0xBFDFEFFFFFFFFFFFull), -1, -1, -1, -1, -1, -1, -1);
  return _mm512_mask_cmpgt_epu8_mask(last_three, v, leads) != 0;
}

// Stores the 16 byte offsets of quarter `Q` of `packed`, plus `base`, as
// 32-bit offsets.
template <int Q>
QUILLET_INLINE_AVX512 void widen_quarter(std::uint32_t *out, __m512i packed, __m512i base) {
  const __m128i sixteen = _mm512_maskz_extracti32x4_epi32(0xF, packed, Q);
  _mm512_storeu_si512(out + 16 * Q, _mm512_add_epi32(base, _mm512_maskz_cvtepu8_epi32(0xFFFF, sixteen)));
}

// Writes the offsets of the bits of `structural`: the byte offsets of the
// block compressed to its set bits at once, then widened sixteen at a time.
// (The zero-masked forms are the plain ones, spelled so that GCC's headers
// raise no false warning about an undefined vector.)
QUILLET_INLINE_AVX512 std::size_t add_positions_avx512(std::uint32_t *out, Bits structural, std::size_t offset) {
  const __m512i bytes = _mm512_set_epi8(63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45,
                                        44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26,
                                        25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5,
                                        4, 3, 2, 1, 0);
  const __m512i packed = _mm512_maskz_compress_epi8(structural, bytes);
  const __m512i base = _mm512_set1_epi32(static_cast<int>(offset));
  const std::size_t n = static_cast<std::size_t>(__builtin_popcountll(structural));
  widen_quarter<0>(out, packed, base);
  if (__builtin_expect(n > 16, 0)) {
    widen_quarter<1>(out, packed, base);
    widen_quarter<2>(out, packed, base);
    widen_quarter<3>(out, packed, base);
  }
  return n;
}

QUILLET_AVX512 std::size_t scan_chunk_avx512(ScanState &state, EscapeCheck &escapes, const Byte *data,
                                             std::size_t blocks, std::size_t offset, std::uint32_t *out) {
  ScanState s = state;
  __m512i utf8_faults = _mm512_setzero_si512();
  std::size_t n = 0;
  for (std::size_t b = 0; b < blocks; ++b, data += block_bytes, offset += block_bytes) {
    const __m512i v = _mm512_loadu_si512(data);
    const BlockClasses c = classify_avx512(v);
    if (c.non_ascii != 0) {
      const __m512i before = offset == 0 ? _mm512_setzero_si512() : _mm512_loadu_si512(data - 64);
      utf8_faults = _mm512_or_si512(utf8_faults, utf8_faults_avx512(v, before));
      s.cut_short = cut_short_avx512(v);
    } else {
      after_ascii(s);
    }
    n += add_positions_avx512(out + n, scan_block(s, escapes, c, offset), offset);
  }
  s.faulty |= _mm512_test_epi8_mask(utf8_faults, utf8_faults) != 0;
  state = s;
  return n;
}

bool supports(BlockKernel kernel) {
  __builtin_cpu_init();
  const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("bmi");
  if (kernel == BlockKernel::avx2) return avx2;
  return avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vbmi2");
}

ChunkScanner scanner_of(BlockKernel kernel) {
  return kernel == BlockKernel::avx512 ? scan_chunk_avx512 : scan_chunk_avx2;
}

const bool has_avx2_kernel = supports(BlockKernel::avx2);
const BlockKernel best_kernel = supports(BlockKernel::avx512) ? BlockKernel::avx512 : BlockKernel::avx2;

// The bytes that may follow a number or a literal: whitespace and
// punctuation. (The end of the text may too.)
struct Terminators {
  bool is[256] = {};
  constexpr Terminators() {
    for (Byte c : {' ', '\t', '\n', '\r', ',', ':', '[', ']', '{', '}'}) is[c] = true;
  }
};
constexpr Terminators terminators;

class BlockValidator {
 public:
  BlockValidator(std::string_view text, ChunkScanner scan_chunk)
      : scan_chunk_(scan_chunk),
        text_(reinterpret_cast<const Byte *>(text.data())),
        end_(text_ + text.size()),
        blocks_end_(text.size() - text.size() % block_bytes) {
    escapes_.text = text_;
    escapes_.length = text.size();
  }

  // The grammar over the tokens' first bytes.
  bool run() {
    bool object[max_json_depth];
    unsigned depth = 0;
    const Byte *p = next();
  value:
    switch (*p) {
      case '"': goto after_value;  // its contents are checked with its block
      case '[':
      case '{': {
        const bool is_object = *p == '{';
        if (depth == max_json_depth) return false;
        object[depth++] = is_object;
        p = next();
        if (*p == (is_object ? '}' : ']')) {
          --depth;
          goto after_value;
        }
        if (is_object) goto key;
        goto value;
      }
      case 't':
        if (!literal(p, "true", 4)) return false;
        goto after_value;
      case 'f':
        if (!literal(p, "false", 5)) return false;
        goto after_value;
      case 'n':
        if (!literal(p, "null", 4)) return false;
        goto after_value;
      default:
        if (!number(p)) return false;
        goto after_value;
    }
  key:
    if (*p != '"') return false;
    p = next();
    if (*p != ':') return false;
    p = next();
    goto value;
  after_value:
    p = next();
    if (depth == 0) return p == end_ && !state_.faulty;
    if (*p == ',') {
      p = next();
      if (object[depth - 1]) goto key;
      goto value;
    }
    if (*p != (object[depth - 1] ? '}' : ']')) return false;
    --depth;
    goto after_value;
  }

 private:
  // The first byte of the next token; the zero byte after the text once
  // all are read, or as soon as the text is found at fault.
  const Byte *next() {
    if (__builtin_expect(taken_ == count_, 0)) refill();
    return text_ + positions_[taken_++];
  }

  bool ends_token(const Byte *p) const { return p == end_ || terminators.is[*p]; }

  bool literal(const Byte *p, const char *word, std::size_t n) const {
    return static_cast<std::size_t>(end_ - p) >= n && std::memcmp(p, word, n) == 0 && ends_token(p + n);
  }

  bool number(const Byte *p) const {
    Number unused;
    return read_number_token<false>(p, end_, unused) && ends_token(p);
  }

  // Classifies the next chunk of the text, until it gives at least one
  // token; at the end of the text, or at the first fault, it gives the zero
  // byte after the text, where every state of the grammar ends or fails.
  __attribute__((noinline)) void refill() {
    count_ = 0;
    taken_ = 0;
    while (count_ == 0 && !finished_) {
      const std::size_t blocks = std::min(chunk_bytes, blocks_end_ - scanned_) / block_bytes;
      count_ = scan_chunk_(state_, escapes_, text_ + scanned_, blocks, scanned_, positions_);
      scanned_ += blocks * block_bytes;
      if (scanned_ == blocks_end_) {
        scan_last_block();
        state_.faulty |= state_.inside_string != 0 || state_.cut_short;
        finished_ = true;
      }
      if (state_.faulty) {
        finished_ = true;
        count_ = 0;
      }
      if (++chunks_ % chunks_per_check == 0) call_long_pass_hook();
    }
    if (finished_) positions_[count_++] = static_cast<std::uint32_t>(end_ - text_);
  }

  // The bytes after the last whole block, padded with spaces: these end no
  // token and begin none, and end an open string or sequence as the end of
  // the text does. The block before them comes along for the UTF-8 check.
  void scan_last_block() {
    const std::size_t rest = static_cast<std::size_t>(end_ - text_) - blocks_end_;
    if (rest == 0) return;
    alignas(64) Byte last[2 * block_bytes];
    std::memset(last, ' ', sizeof last);
    if (blocks_end_ != 0) std::memcpy(last, text_ + blocks_end_ - block_bytes, block_bytes);
    std::memcpy(last + block_bytes, text_ + blocks_end_, rest);
    count_ += scan_chunk_(state_, escapes_, last + block_bytes, 1, blocks_end_, positions_ + count_);
  }

  const ChunkScanner scan_chunk_;
  const Byte *const text_;
  const Byte *const end_;
  const std::size_t blocks_end_;  // where the last whole block ends
  ScanState state_;
  EscapeCheck escapes_;
  std::size_t scanned_ = 0;  // text classified so far
  bool finished_ = false;    // the whole text is classified
  unsigned chunks_ = 0;

  // The offsets of the chunk's tokens' first bytes, with room for the most
  // a chunk and the last block can give and the positions written past.
  std::uint32_t positions_[chunk_bytes + block_bytes + 64];
  std::size_t count_ = 0;
  std::size_t taken_ = 0;
};

}  // namespace

bool can_validate_blocks(BlockKernel kernel) { return supports(kernel); }

bool can_validate_blocks() { return has_avx2_kernel; }

bool validate_blocks(std::string_view text, BlockKernel kernel) {
  BlockValidator validator(text, scanner_of(kernel));
  return validator.run();
}

bool validate_blocks(std::string_view text) { return validate_blocks(text, best_kernel); }

#else

bool can_validate_blocks(BlockKernel) { return false; }
bool can_validate_blocks() { return false; }

// Never called: can_validate_blocks() is false.
bool validate_blocks(std::string_view text, BlockKernel) { return is_valid_text_by_grammar(text); }
bool validate_blocks(std::string_view text) { return is_valid_text_by_grammar(text); }

#endif

}  // namespace quillet
