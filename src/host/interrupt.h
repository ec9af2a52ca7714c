// Asking R, from long loops, whether the user pressed interrupt.
#pragma once

#include <cstdint>

namespace quillet {

// Callback for R_ToplevelExec; checks for a pending interrupt.
void check_interrupt_fn(void *);

// Throws quillet::interrupted when the user has interrupted.
void raise_if_interrupted();

// One work step: asks R only once per 65536 steps, so the common case is an
// increment and a test of the low bits.
inline void poll_interrupt(std::uint64_t &counter) {
  if ((++counter & 0xFFFFu) == 0) raise_if_interrupted();
}

}  // namespace quillet
