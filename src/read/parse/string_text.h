// Skipping the text of a JSON string up to the next byte that needs the
// string reader: a quote, a backslash or a control byte.
//
// Non-ASCII text comes in runs (a name, a sentence), which are checked as
// UTF-8 a whole block at a time where the processor has AVX2, and one
// sequence at a time otherwise. Both answer the same for every input; the
// fuzzer holds them to it. This header includes no R header.
#pragma once

#include "read/parse/bytes.h"

namespace quillet {

// From `p` (inside a string), past plain bytes and well-formed UTF-8
// sequences, to the first '"', '\\' or control byte: the zero byte at `end`
// is one. nullptr when an ill-formed sequence comes first.
using StringTextScanner = const Byte *(*)(const Byte *p, const Byte *end);

// The fastest of the scanners below that this processor runs, chosen once.
extern const StringTextScanner skip_string_text;

const Byte *skip_string_text_scalar(const Byte *p, const Byte *end);

// Whether this processor runs skip_string_text_avx2.
bool has_avx2();
const Byte *skip_string_text_avx2(const Byte *p, const Byte *end);

}  // namespace quillet
