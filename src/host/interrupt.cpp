#include "host/interrupt.h"

#include <R_ext/Utils.h>

#include "host/call_frame.h"

namespace quillet {

void check_interrupt_fn(void *) { R_CheckUserInterrupt(); }

void raise_if_interrupted() {
  // R_ToplevelExec catches the interrupt's jump in its own context, so R
  // never long-jumps across our frames; we report it as an exception.
  if (!R_ToplevelExec(check_interrupt_fn, nullptr)) throw interrupted();
}

}  // namespace quillet
