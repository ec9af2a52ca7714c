// The full 128-bit product of two 64-bit words, as its high and low words,
// and the sums and differences of such pairs that the shortest number text
// works with. The number conversions and the key hash need them. Compilers
// for 64-bit targets offer a 128-bit integer type (GCC and clang define
// __SIZEOF_INT128__), and one multiply instruction makes the product; for
// the others it is put together from four 32 by 32 bit products.
// QUILLET_NO_INT128 forces the portable path, so that it can be tested on a
// machine that has the type. This header includes no R header.
#pragma once

#include <cstdint>

namespace quillet {

struct Words128 {
  std::uint64_t high, low;
};

#if defined(__SIZEOF_INT128__) && !defined(QUILLET_NO_INT128)

namespace wide_detail {
__extension__ typedef unsigned __int128 uint128;
constexpr uint128 joined(Words128 a) { return static_cast<uint128>(a.high) << 64 | a.low; }
constexpr Words128 split(uint128 a) { return {static_cast<std::uint64_t>(a >> 64), static_cast<std::uint64_t>(a)}; }
}  // namespace wide_detail

constexpr Words128 multiply_wide(std::uint64_t a, std::uint64_t b) {
  using namespace wide_detail;
  return split(static_cast<uint128>(a) * b);
}

// a + b + carry and a - b - borrow, carry and borrow 0 or 1, modulo 2^128.
constexpr Words128 add_wide(Words128 a, Words128 b, std::uint64_t carry) {
  using namespace wide_detail;
  return split(joined(a) + joined(b) + carry);
}
constexpr Words128 subtract_wide(Words128 a, Words128 b, std::uint64_t borrow) {
  using namespace wide_detail;
  return split(joined(a) - joined(b) - borrow);
}

#else

constexpr Words128 multiply_wide(std::uint64_t a, std::uint64_t b) {
  constexpr std::uint64_t half = 0xFFFFFFFFu;
  const std::uint64_t low_low = (a & half) * (b & half);
  const std::uint64_t low_high = (a & half) * (b >> 32);
  const std::uint64_t high_low = (a >> 32) * (b & half);
  const std::uint64_t high_high = (a >> 32) * (b >> 32);
  // Bits 32 to 95 of the product, before their carry into the high word:
  // three numbers below 2^32, so the sum cannot overflow.
  const std::uint64_t middle = (low_low >> 32) + (low_high & half) + (high_low & half);
  return {high_high + (low_high >> 32) + (high_low >> 32) + (middle >> 32),
          (middle << 32) | (low_low & half)};
}

constexpr Words128 add_wide(Words128 a, Words128 b, std::uint64_t carry) {
  const std::uint64_t low = a.low + b.low;
  const std::uint64_t sum = low + carry;
  return {a.high + b.high + (low < a.low) + (sum < low), sum};
}
constexpr Words128 subtract_wide(Words128 a, Words128 b, std::uint64_t borrow) {
  const std::uint64_t low = a.low - b.low;
  return {a.high - b.high - (a.low < b.low) - (low < borrow), low - borrow};
}

#endif

}  // namespace quillet
