#!/usr/bin/env python3
"""Writes src/common/pow10_table.h, the powers of ten that format_shortest
scales a double by, after checking with exact integer arithmetic every fact
its code takes on trust:

  * the floor-of-logarithm formulas (multiply and shift) equal the exact
    floors over the exponents they are used for;
  * for every binary exponent, multiplying by the table entry and keeping
    the integer part, with the low bit set when the next 64 bits of the
    fraction are not all zero, is the exact scaled value rounded to odd.

The second fact is what lets three products decide the shortest digits.
The table entry g for 10^n is 10^n scaled into [2^127, 2^128) and rounded
up. The code multiplies it by x, the scaled interval end shifted to leave
68 bits of the product below the integer part (the top 64 bits of x * g,
the last 4 of them fraction, and the next 64 bits of fraction); a product
overshoots the exact value by less than x / 2^132 < 2^-69 there. Rounding to
odd then comes out right as long as no exact value that is not an integer
has a fraction below 2^-68 or within the overshoot of 1 (an integer's
overshoot never reaches the 68 fraction bits looked at). Only exponents
whose scaled value has a denominator above 2^68 can come that close, and
for those the smallest and largest fractions over all significands come
from the continued-fraction walk in smallest_residues, itself checked here
against a direct search. (64 fraction bits are not enough: at q = 664 the
significand 8887055249355788 leaves a fraction of 2^-65.4.)

Run with no arguments from anywhere; it rewrites the header and exits
non-zero, writing nothing, if a check fails.
"""
import math
import os
import random
import sys
from fractions import Fraction

# Binary exponents q of a double c * 2^q: subnormals and the smallest
# normals have q = -1074, the largest normals q = 971.
Q_MIN, Q_MAX = -1074, 971
SIGNIFICAND_BITS = 52
C_MIN = 1 << SIGNIFICAND_BITS  # the hidden bit


def fail(message):
    sys.stderr.write("pow10_table.py: " + message + "\n")
    sys.exit(1)


def floor_log10(value):
    """floor(log10(value)) for a positive Fraction, exactly."""
    k = math.floor(math.log10(value.numerator) - math.log10(value.denominator))
    while Fraction(10) ** k > value:
        k -= 1
    while Fraction(10) ** (k + 1) <= value:
        k += 1
    return k


def floor_log2(value):
    """floor(log2(value)) for a positive Fraction, exactly."""
    b = value.numerator.bit_length() - value.denominator.bit_length()
    while Fraction(2) ** b > value:
        b -= 1
    while Fraction(2) ** (b + 1) <= value:
        b += 1
    return b


def shift_formula(exact, lo, hi, ratio, offset=None):
    """The smallest shift s, with multiplier m = round(ratio * 2^s) and an
    additive constant a (zero without an offset, else near offset * 2^s),
    such that (x * m + a) >> s equals exact(x) for every x in [lo, hi]."""
    table = {x: exact(x) for x in range(lo, hi + 1)}
    for s in range(8, 40):
        m = round(ratio * 2 ** s)
        if offset is None:
            tries = [0]
        else:
            base = round(offset * 2 ** s)
            tries = sorted(range(base - 64, base + 65), key=lambda v: abs(v - base))
        for a in tries:
            if all((x * m + a) >> s == k for x, k in table.items()):
                return m, a, s
    fail("no multiply-and-shift formula found")


def smallest_residues(a, m, n):
    """For 0 < a < m coprime and 1 <= n < m: the least of a*x mod m and of
    -a*x mod m over 1 <= x <= n. The two running records are lattice points
    x with a*x = +r1 and -r2 (mod m); each step subtracts the smaller
    residue from the larger as often as it stays positive and x stays
    within n, which visits the one-sided best approximations of a/m in
    order of growing x (the convergents and the fractions between them)."""
    x1, r1 = 1, a
    x2, r2 = 1, m - a
    while True:
        if r1 > r2:
            t = min((r1 - 1) // r2, (n - x1) // x2)
            if t == 0:
                return r1, r2
            x1, r1 = x1 + t * x2, r1 - t * r2
        else:
            t = min((r2 - 1) // r1, (n - x2) // x1)
            if t == 0:
                return r1, r2
            x2, r2 = x2 + t * x1, r2 - t * r1


def check_smallest_residues():
    rng = random.Random(20240611)
    for _ in range(20000):
        m = rng.randint(2, 3000)
        a = rng.randint(1, m - 1)
        if math.gcd(a, m) != 1:
            continue
        n = rng.randint(1, m - 1)
        want = (min(a * x % m for x in range(1, n + 1)),
                min(-a * x % m for x in range(1, n + 1)))
        if smallest_residues(a, m, n) != want:
            fail("smallest_residues(%d, %d, %d) is wrong" % (a, m, n))


def main():
    root = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
    target = os.path.join(root, "src", "write", "pow10_table.h")

    log10_2 = Fraction(30102999566398119521, 10 ** 20)
    log2_10 = Fraction(33219280948873623479, 10 ** 19)
    log10_3_4 = Fraction(-12493873660829995313, 10 ** 20)

    # k for the interval of a double: 10^k <= 2^q (c - 1/2 to c + 1/2 wide),
    # or 10^k <= 3/4 2^q when c is the smallest significand of a binade above
    # the lowest (the interval c - 1/4 to c + 1/2).
    m1, a1, s1 = shift_formula(lambda q: floor_log10(Fraction(2) ** q), Q_MIN, Q_MAX, log10_2)
    m2, a2, s2 = shift_formula(lambda q: floor_log10(Fraction(3, 4) * Fraction(2) ** q),
                               Q_MIN + 1, Q_MAX, log10_2, log10_3_4)
    k_regular = {q: (q * m1 + a1) >> s1 for q in range(Q_MIN, Q_MAX + 1)}
    k_boundary = {q: (q * m2 + a2) >> s2 for q in range(Q_MIN + 1, Q_MAX + 1)}
    n_min = -max(max(k_regular.values()), max(k_boundary.values()))
    n_max = -min(min(k_regular.values()), min(k_boundary.values()))
    m3, a3, s3 = shift_formula(lambda n: floor_log2(Fraction(10) ** n), n_min, n_max, log2_10)

    # g(n): 10^n times 2^(127 - floor(log2 10^n)), rounded up.
    table = {}
    for n in range(n_min, n_max + 1):
        beta = floor_log2(Fraction(10) ** n)
        exact = Fraction(10) ** n * Fraction(2) ** (127 - beta)
        g = -((-exact.numerator) // exact.denominator)
        if not (1 << 127) <= g < (1 << 128):
            fail("entry for 10^%d out of range" % n)
        table[n] = (g, exact, beta)

    check_smallest_residues()

    def rounded_to_odd(value):
        whole = value.numerator // value.denominator
        return whole | (1 if value != whole else 0)

    def computed(g, x):
        # As the code: 64 bits of product above bit 128 (4 of them fraction)
        # and the 64 below, the lowest 64 bits of x * g dropped.
        product = (x * g) >> 64
        whole = product >> 64
        return (whole >> 4) | (1 if (whole & 15) or (product & ((1 << 64) - 1)) else 0)

    rng = random.Random(7)
    for q in range(Q_MIN, Q_MAX + 1):
        # Scaled by 4: the ends c -/+ 1/2 (or c - 1/4) become 4c -/+ 2 (4c - 1).
        c_lo = 1 if q == Q_MIN else C_MIN
        c_hi = 2 * C_MIN - 1
        cases = [(k_regular[q], 4 * c_lo - 2, 4 * c_hi + 2, None)]
        if q > Q_MIN:
            cases.append((k_boundary[q], 4 * C_MIN - 1, 4 * C_MIN + 2,
                          [4 * C_MIN - 1, 4 * C_MIN, 4 * C_MIN + 2]))
        for k, cp_lo, cp_hi, only in cases:
            g, exact, beta = table[-k]
            # The shift that lines x * g up as computed() reads it.
            h = q + ((-k * m3 + a3) >> s3) + 5
            if not 4 <= h <= 8 or (cp_hi << h) >= (1 << 64):
                fail("shift out of range at q = %d" % q)
            scale = Fraction(2) ** q / Fraction(10) ** k  # X = cp * scale
            # The code's product is exactly cp * scale in the units used.
            overshoot = Fraction(cp_hi << h) * (g - exact) / Fraction(2) ** 132
            if overshoot >= Fraction(1, 2 ** 68):
                fail("overshoot too large at q = %d" % q)
            if only is not None:
                for cp in only:
                    if computed(g, cp << h) != rounded_to_odd(cp * scale):
                        fail("boundary case wrong at q = %d" % q)
                continue
            a, m = scale.numerator, scale.denominator
            if m > 1 << 68:
                # No cp below m makes cp * a a multiple of m, so every X
                # here has a fraction; its extremes must keep clear.
                low, high = smallest_residues(a % m, m, cp_hi)
                if Fraction(low, m) < Fraction(1, 2 ** 68) or Fraction(high, m) <= overshoot:
                    fail("fractions come too close to an integer at q = %d" % q)
            # else: fractions are multiples of 1/m >= 2^-68, and 1 - fraction
            # >= 1/m exceeds the overshoot (checked above below 2^-68).
            for _ in range(4):
                cp = rng.randint(cp_lo, cp_hi)
                if computed(g, cp << h) != rounded_to_odd(cp * scale):
                    fail("sample wrong at q = %d" % q)

    lines = [
        "// Generated by tools/number_format_test/pow10_table.py, which also checks",
        "// the facts format_shortest relies on; edit that script, not this file.",
        "//",
        "// For n from %d to %d, 10^n scaled into [2^127, 2^128) and rounded up:" % (n_min, n_max),
        "// 10^n ~ (high * 2^64 + low) * 2^(floor(log2 10^n) - 127).",
        "#pragma once",
        "",
        "#include <cstdint>",
        "",
        "namespace quillet {",
        "namespace pow10 {",
        "",
        "struct Entry {",
        "  std::uint64_t high, low;",
        "};",
        "",
        "constexpr int smallest = %d;" % n_min,
        "constexpr int largest = %d;" % n_max,
        "",
        "// floor(q log10 2) for q from %d to %d." % (Q_MIN, Q_MAX),
        "constexpr int floor_log10_pow2(int q) { return (q * %d) >> %d; }" % (m1, s1),
        "// floor(log10(3/4 2^q)) for q from %d to %d." % (Q_MIN + 1, Q_MAX),
        "constexpr int floor_log10_three_quarters_pow2(int q) { return (q * %d %s %d) >> %d; }"
        % (m2, "-" if a2 < 0 else "+", abs(a2), s2),
        "// floor(n log2 10) for n from %d to %d." % (n_min, n_max),
        "constexpr int floor_log2_pow10(int n) { return (n * %d) >> %d; }" % (m3, s3),
        "",
        "constexpr Entry table[] = {",
    ]
    for n in range(n_min, n_max + 1):
        g = table[n][0]
        lines.append("    {0x%016xULL, 0x%016xULL},  // 10^%d" % (g >> 64, g & ((1 << 64) - 1), n))
    lines += [
        "};",
        "static_assert(sizeof table / sizeof table[0] == largest - smallest + 1, \"one entry per power\");",
        "",
        "}  // namespace pow10",
        "}  // namespace quillet",
        "",
    ]
    with open(target, "w") as f:
        f.write("\n".join(lines))
    print("wrote %s: 10^%d to 10^%d" % (os.path.relpath(target, root), n_min, n_max))


if __name__ == "__main__":
    main()
