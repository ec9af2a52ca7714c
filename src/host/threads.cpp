#include "host/threads.h"

#include <Rinternals.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <thread>

namespace quillet {

namespace {
constexpr unsigned default_threads = 4;
constexpr double most_threads = 64;
}  // namespace

unsigned reading_threads() {
  static SEXP option = Rf_install("quillet.threads");
  SEXP value = Rf_GetOption1(option);
  if (value == R_NilValue) return std::max(1u, std::min(default_threads, std::thread::hardware_concurrency()));
  const double n = (TYPEOF(value) == INTSXP || TYPEOF(value) == REALSXP) && XLENGTH(value) == 1
                       ? Rf_asReal(value)
                       : NAN;
  if (!(n >= 1) || n != std::floor(n))
    throw std::invalid_argument("option quillet.threads must be a whole number of at least 1");
  return static_cast<unsigned>(std::min(n, most_threads));
}

}  // namespace quillet
