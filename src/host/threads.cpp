#include "host/threads.h"

#include <Rinternals.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace quillet {

namespace {
constexpr unsigned default_threads = 4;
constexpr double most_threads = 64;

// R CMD check asks packages, through this variable, to use at most two
// cores.
bool cores_limited() {
  const char *limit = std::getenv("_R_CHECK_LIMIT_CORES_");
  return limit != nullptr && *limit != 0 && std::strcmp(limit, "false") != 0 && std::strcmp(limit, "FALSE") != 0;
}

// The cores this process may run on: its CPU affinity mask where the system
// has one (so that taskset, cpusets and container limits count), else every
// core of the machine; 0 when unknown.
unsigned usable_cores() {
#if defined(__linux__)
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) return static_cast<unsigned>(CPU_COUNT(&allowed));
#endif
  return std::thread::hardware_concurrency();
}

unsigned default_reading_threads() {
  const unsigned most = cores_limited() ? 2 : default_threads;
  return std::max(1u, std::min(most, usable_cores()));
}

}  // namespace

unsigned reading_threads() {
  static SEXP option = Rf_install("quillet.threads");
  SEXP value = Rf_GetOption1(option);
  if (value == R_NilValue) return default_reading_threads();
  const double n = (TYPEOF(value) == INTSXP || TYPEOF(value) == REALSXP) && XLENGTH(value) == 1
                       ? Rf_asReal(value)
                       : NAN;
  // Written as !(n >= 1) so that NaN fails too, which is what a wrong type, a wrong length or NA
  // becomes.
  if (!(n >= 1) || !std::isfinite(n) || n != std::floor(n))
    throw std::invalid_argument("option quillet.threads must be a whole number of at least 1");
  // Capped before the cast, so 1000 gives 64.
  return static_cast<unsigned>(std::min(n, most_threads));
}

}  // namespace quillet
