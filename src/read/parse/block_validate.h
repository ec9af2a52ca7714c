// Validating a whole text by blocks of 64 bytes.
//
// The grammar reads a text token by token and branches at each token and at
// each run of whitespace; on indented text those branches, hard to predict,
// take most of a validation's time. This validator classifies the text 64
// bytes at a time into bit masks (quotes, backslashes, whitespace,
// punctuation, control and non-ASCII bytes). Arithmetic on the masks finds
// the escaped bytes, the bytes inside strings and the first byte of every
// token. The contents of strings (control bytes, escapes, UTF-8) are checked
// on the masks; only the first bytes of tokens go through the grammar's
// states, and only numbers and literals are read byte by byte.
//
// It decides exactly as the grammar does. It needs AVX2, PCLMUL and BMI1
// and finds the classes with AVX-512 (BW and VBMI2) where the processor has
// them too; is_valid_text (read/parse/parse.h) uses the grammar on processors
// without. This header includes no R header.
#pragma once

#include <string_view>

namespace quillet {

// The ways of classifying a block: two vectors of 32 bytes, or one of 64.
enum class BlockKernel { avx2, avx512 };

// Whether this processor runs validate_blocks, with any kernel or with
// `kernel`.
bool can_validate_blocks();
bool can_validate_blocks(BlockKernel kernel);

// Whether `text`, followed by a readable zero byte and shorter than 4 GiB,
// is one valid value with only whitespace around it: with the fastest
// kernel this processor runs, or with `kernel`. All kernels decide alike.
bool validate_blocks(std::string_view text);
bool validate_blocks(std::string_view text, BlockKernel kernel);

}  // namespace quillet
