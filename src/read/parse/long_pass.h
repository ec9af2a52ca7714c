// How the R-free passes over a text let their host stop them.
//
// A parse, a validation or a layout of a large text, or a file read through
// the window, can run for seconds. Each counts its steps (values read,
// tokens laid out) and, once per long_pass_interval steps, calls the hook the
// host installed; the window calls it at every refill. The hook may
// throw to end the pass; every pass owns its memory through objects that
// unwind cleanly, so a throw there loses nothing. The R package installs its
// interrupt check when it loads; the native tests, fuzzers and benchmarks
// install nothing. This header includes no R header.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>

namespace quillet {

using LongPassHook = void (*)();

// Set once, when the library loads; null where there is no host to ask.
inline LongPassHook long_pass_hook = nullptr;

// At a few hundred megabytes a second a check every 2^18 steps comes well
// under a second apart, and its cost (a context switch into R) is lost in
// the work between.
constexpr std::uint32_t long_pass_interval = std::uint32_t{1} << 18;

// Thrown into a pass on a thread of its own when its owner cancels it.
class pass_cancelled : public std::exception {
 public:
  const char *what() const noexcept override { return "JSON pass cancelled"; }
};

// On a thread other than the host's, the flag its owner sets to cancel the
// passes run there; such a thread never calls the hook, as only the host's
// own thread may ask the host.
inline thread_local const std::atomic<bool> *long_pass_cancel = nullptr;

// Calls the hook, if any, or checks the thread's cancellation flag: once per
// long_pass_interval steps, or directly from work whose every step is large
// (a file window's refill, about half a megabyte). Kept out of line so that
// long_pass_step stays small.
[[gnu::cold, gnu::noinline]] inline void call_long_pass_hook() {
  if (long_pass_cancel != nullptr) {
    if (long_pass_cancel->load(std::memory_order_relaxed)) throw pass_cancelled();
  } else if (long_pass_hook != nullptr) {
    long_pass_hook();
  }
}

// One step of a long pass: an increment and a test of the low bits.
inline void long_pass_step(std::uint32_t &steps) {
  if (__builtin_expect((++steps & (long_pass_interval - 1)) == 0, 0)) call_long_pass_hook();
}

}  // namespace quillet
