// libFuzzer target for the conversion of parsed JSON to R values, run in an
// R embedded in the fuzzer and linked with every source of the package, so
// that what runs is the package's own code, routines included.
//
// The first byte of an input chooses the set-up, the rest is the JSON:
//   bits 0-4: the switches simplifyVector, simplifyDataFrame,
//             simplifyMatrix, flatten and bigint_as_char; integer64 is on
//             when bits 3 and 4 differ, so that it meets both settings of
//             each of the other two;
//   bit 5:    the rest is one JSON text (0) or newline-delimited records (1);
//   bits 6-7: for records, the chunk size of the read on two parser threads
//             (16 to 128 bytes, so that records span several chunks); for a
//             text, when both are set, a first conversion under gctorture.
// A text is read by quillet_read from "text", twice, which must give
// identical R values or fail alike, and by the plain quillet_from_json,
// without nested frames, which may fail but not crash. Under gctorture R
// collects at every allocation: a value the conversion leaves unprotected,
// or one it keeps in its cache after dropping every reference to it, is
// then collected and its memory reused while the conversion still runs,
// which the plain conversion after it shows. A collection at every
// allocation is slow, so it is for one text in four.
// Records are parsed by the record reader on the reading thread alone (one
// chunk) and on two parser threads (many small chunks), which must fail
// alike, at the same record, or give records that convert_array turns into
// identical R values; and quillet_read of the same lines from R ("lines")
// must fail where they fail, and otherwise give the same values, when R can
// hold the lines (none holds a zero byte).
// Every value a conversion gives must be well formed (check_value). A
// violation aborts, which libFuzzer reports as a crash.
//
// The package's init (R_init_quillet) is not run, so long parses poll no
// interrupt hook, as in the R-free targets; lazy character vectors, which
// it registers, stay off, as they are unless an option asks for them.
// R keeps much of its memory reachable until it exits, which would bury any
// finding of the leak detector: leak detection is off for this target (here
// and by run.sh's flags). R itself is not built with the sanitizers; only
// the package's code is checked.
//
// Built with -DQUILLET_FUZZ_REPLAY it gets a main that runs the target over
// the files and directories named on the command line instead.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#define R_NO_REMAP
#include <Rembedded.h>
#include <Rinternals.h>
#include <Rinterface.h>

#include "host/call_frame.h"
#include "host/routines.h"
#include "host/unwind.h"
#include "read/convert/convert.h"
#include "read/convert/read_context.h"
#include "read/read_request.h"
#include "read/records/parallel_records.h"

#ifndef QUILLET_R_HOME
#error "QUILLET_R_HOME must name R's home directory (R RHOME)"
#endif

// No leak detection: see above.
extern "C" const char *__asan_default_options() { return "detect_leaks=0"; }

namespace {

const char *current_input = nullptr;  // the file being replayed, if any

[[noreturn]] void fail(const std::string &problem) {
  std::fprintf(stderr, "fuzz_convert: %s%s%s\n", problem.c_str(), current_input ? " in " : "",
               current_input ? current_input : "");
  std::abort();
}

// The R values of the input being run, kept from the collector in one list
// that lives as long as the session and is emptied after each input.
SEXP kept = nullptr;
R_xlen_t kept_count = 0;
constexpr R_xlen_t most_kept = 8;
// Constants of the session: quillet_read's sources, and FALSE and TRUE.
SEXP source_text = nullptr, source_lines = nullptr;
SEXP flags[2] = {nullptr, nullptr};
SEXP torture_calls[2] = {nullptr, nullptr};  // gctorture(FALSE), gctorture(TRUE)

// What a call into R gave: its value, kept, or R's message for its error.
struct Outcome {
  bool ok = false;
  SEXP value = nullptr;
  std::string error;
};

// Runs `work` (returning SEXP) in a top-level context of R's, so that an R
// error in it ends the call rather than jumping out of the fuzzer. An error
// leaves `work` by a long jump, so it must own nothing that needs
// destroying; what it uses is owned here, outside.
template <typename Work>
Outcome in_r(Work &&work) {
  if (kept_count == most_kept) fail("more R values for one input than the kept list holds");
  struct Call {
    std::remove_reference_t<Work> *work;
    R_xlen_t slot;
  } call{&work, kept_count++};
  Outcome outcome;
  outcome.ok = R_ToplevelExec(
      [](void *data) {
        Call *c = static_cast<Call *>(data);
        SET_VECTOR_ELT(kept, c->slot, (*c->work)());
      },
      &call);
  if (outcome.ok)
    outcome.value = VECTOR_ELT(kept, call.slot);
  else
    outcome.error = R_curErrorBuf();
  return outcome;
}

// Whether the failed `outcome` reports `message`: R puts its own words
// before it and a line feed after it.
bool says(const Outcome &outcome, const std::string &message) {
  const std::string &error = outcome.error;
  const std::string end = " " + message + "\n";
  if (error.size() >= end.size() && error.compare(error.size() - end.size(), end.size(), end) == 0) return true;
  // The reading routine of our own adds where and why after a syntax
  // error's message.
  return error.find(" " + message + " at line ") != std::string::npos;
}

// Values that ought to be the same must be so bit for bit, attributes in
// the same order, as the same code made them from the same records.
constexpr int identical_flags = IDENT_NUM_AS_BITS | IDENT_NA_AS_BITS | IDENT_ATTR_BY_ORDER;

void expect_same(const Outcome &a, const Outcome &b, const std::string &what) {
  if (a.ok != b.ok) fail(what + ": one succeeds, the other fails with " + (a.ok ? b.error : a.error));
  if (!a.ok && a.error != b.error) fail(what + " fail otherwise: " + a.error + " / " + b.error);
  if (a.ok && !R_compute_identical(a.value, b.value, identical_flags)) fail(what + " give different R values");
}

// The rows of a data frame from its row names, which the converter gives
// in R's compact form c(NA, -rows).
R_xlen_t frame_rows(SEXP row_names) {
  if (TYPEOF(row_names) != INTSXP || XLENGTH(row_names) != 2 || INTEGER(row_names)[0] != NA_INTEGER ||
      INTEGER(row_names)[1] > 0)
    fail("a data frame's row names are not c(NA, -rows)");
  return -static_cast<R_xlen_t>(INTEGER(row_names)[1]);
}

// The attribute `name` of `x` as stored, without the expansion of compact
// row names that Rf_getAttrib makes (an allocation, outside any R call).
SEXP stored_attribute(SEXP x, SEXP name) {
  for (SEXP a = ATTRIB(x); a != R_NilValue; a = CDR(a))
    if (TAG(a) == name) return CAR(a);
  return R_NilValue;
}

// Whether `x` has exactly the one class `name`.
bool has_class(SEXP x, const char *name) {
  const SEXP value = stored_attribute(x, R_ClassSymbol);
  return TYPEOF(value) == STRSXP && XLENGTH(value) == 1 && std::strcmp(CHAR(STRING_ELT(value, 0)), name) == 0;
}

bool is_frame(SEXP x) { return has_class(x, "data.frame"); }

// Fails unless `x` is a value the converter makes: NULL; a logical,
// integer, double or character vector, or a list of such values; with
// names, one per element; with dimensions, which multiply to its length;
// a double vector of class "integer64", perhaps with dimensions too;
// or a data frame (class "data.frame"), a named list whose columns are as
// long as it has rows, or are data frames of as many rows, and none of
// them a data frame when `flatten` splices those into their parent.
void check_value(SEXP x, bool flatten) {
  switch (TYPEOF(x)) {
    case NILSXP:
      return;
    case LGLSXP:
    case INTSXP:
    case REALSXP:
      break;
    case STRSXP:
      for (R_xlen_t i = 0; i < XLENGTH(x); ++i)
        if (TYPEOF(STRING_ELT(x, i)) != CHARSXP) fail("a character vector holds something else than strings");
      break;
    case VECSXP:
      for (R_xlen_t i = 0; i < XLENGTH(x); ++i) check_value(VECTOR_ELT(x, i), flatten);
      break;
    default:
      fail(std::string("a conversion gives an R value of type ") + Rf_type2char(TYPEOF(x)));
  }
  for (SEXP a = ATTRIB(x); a != R_NilValue; a = CDR(a)) {
    const SEXP name = TAG(a), value = CAR(a);
    if (name == R_NamesSymbol) {
      if (TYPEOF(value) != STRSXP || XLENGTH(value) != XLENGTH(x)) fail("names not one per element");
    } else if (name == R_DimSymbol) {
      if (TYPEOF(value) != INTSXP || (stored_attribute(x, R_ClassSymbol) != R_NilValue && !has_class(x, "integer64")))
        fail("bad dimensions");
      R_xlen_t cells = 1;
      for (R_xlen_t k = 0; k < XLENGTH(value); ++k) cells *= INTEGER(value)[k];
      if (cells != XLENGTH(x)) fail("dimensions that do not multiply to the length");
    } else if (name == R_ClassSymbol) {
      if (!(TYPEOF(x) == VECSXP && is_frame(x)) && !(TYPEOF(x) == REALSXP && has_class(x, "integer64")))
        fail("a class other than data.frame, or integer64 on other than doubles");
    } else if (name != R_RowNamesSymbol) {
      fail(std::string("an unexpected attribute ") + CHAR(PRINTNAME(name)));
    }
  }
  const SEXP row_names = stored_attribute(x, R_RowNamesSymbol);
  if (is_frame(x) != (row_names != R_NilValue)) fail("row names without a data frame class or the other way round");
  if (row_names == R_NilValue) return;
  if (TYPEOF(x) != VECSXP || stored_attribute(x, R_NamesSymbol) == R_NilValue) fail("a data frame that is no named list");
  const R_xlen_t rows = frame_rows(row_names);
  for (R_xlen_t q = 0; q < XLENGTH(x); ++q) {
    const SEXP column = VECTOR_ELT(x, q);
    if (is_frame(column) && flatten) fail("a data frame column left in a flattened frame");
    const R_xlen_t length = is_frame(column) ? frame_rows(stored_attribute(column, R_RowNamesSymbol)) : XLENGTH(column);
    if (TYPEOF(column) == NILSXP || length != rows) fail("a data frame column not as long as the frame");
  }
}

// The switches of the first byte.
struct Switches {
  bool vector, data_frame, matrix, flatten, bigint_as_char, integer64;
};

// quillet_read's list of options for `s`.
SEXP read_options(const Switches &s) {
  const char *names[] = {"simplifyVector", "simplifyDataFrame", "simplifyMatrix",
                         "flatten",        "bigint_as_char",    "integer64"};
  const bool values[] = {s.vector, s.data_frame, s.matrix, s.flatten, s.bigint_as_char, s.integer64};
  const R_xlen_t n = sizeof values / sizeof values[0];
  SEXP options = PROTECT(Rf_allocVector(VECSXP, n));
  SEXP option_names = PROTECT(Rf_allocVector(STRSXP, n));
  for (R_xlen_t i = 0; i < n; ++i) {
    SET_VECTOR_ELT(options, i, Rf_ScalarLogical(values[i]));
    SET_STRING_ELT(option_names, i, Rf_mkChar(names[i]));
  }
  Rf_setAttrib(options, R_NamesSymbol, option_names);
  UNPROTECT(2);
  return options;
}

// What quillet_read makes of those options, for the C++ conversion: the
// routines' own reading of them, so that the two cannot drift apart.
quillet::Simplify read_simplify(const Switches &s) {
  const Outcome options = in_r([&] { return read_options(s); });
  if (!options.ok) fail("making the options failed: " + options.error);
  return quillet::require_read_options(options.value);
}

// `file` split at line feeds (no empty line after a final one) as a
// character vector marked UTF-8; an R error for a line that holds a zero
// byte. It owns nothing, as an R error leaves it by a long jump.
SEXP r_lines(std::string_view file) {
  R_xlen_t n = 0;
  for (std::size_t start = 0; start < file.size(); ++n) {
    const std::size_t feed = file.find('\n', start);
    start = feed == std::string_view::npos ? file.size() : feed + 1;
  }
  SEXP lines = PROTECT(Rf_allocVector(STRSXP, n));
  std::size_t start = 0;
  for (R_xlen_t i = 0; i < n; ++i) {
    std::size_t feed = file.find('\n', start);
    if (feed == std::string_view::npos) feed = file.size();
    SET_STRING_ELT(lines, i, Rf_mkCharLenCE(file.data() + start, static_cast<int>(feed - start), CE_UTF8));
    start = feed + 1;
  }
  UNPROTECT(1);
  return lines;
}

void set_gc_torture(bool on) {
  int error = 0;
  R_tryEval(torture_calls[on], R_GlobalEnv, &error);
  if (error) fail("gctorture failed");
}

void run_text(std::string_view text, const Switches &s, bool torture) {
  const Outcome txt = in_r([&] {
    return Rf_ScalarString(Rf_mkCharLenCE(text.data(), static_cast<int>(text.size()), CE_UTF8));
  });
  // R holds no string with a zero byte, and no valid JSON text has one.
  if (!txt.ok) return;
  const Outcome options = in_r([&] { return read_options(s); });
  if (!options.ok) fail("making the options failed: " + options.error);

  const auto read = [&] { return quillet_read(txt.value, source_text, options.value); };
  // The tortured conversion comes first: values of an earlier conversion
  // would keep the strings it uses alive.
  if (torture) set_gc_torture(true);
  const Outcome first = in_r(read);
  if (torture) set_gc_torture(false);
  const Outcome second = in_r(read);
  expect_same(first, second, torture ? "a conversion under gctorture and a plain one" : "two conversions of one text");
  if (first.ok) check_value(first.value, s.flatten);

  const Outcome plain = in_r([&] {
    return quillet_from_json(txt.value, flags[s.vector], flags[s.data_frame], flags[s.matrix]);
  });
  if (plain.ok) check_value(plain.value, false);
}

// The bytes of a file, all handed out at once.
class BytesInput : public quillet::ByteInput {
 public:
  explicit BytesInput(std::string_view bytes) : bytes_(bytes) {}
  std::size_t read(quillet::Byte *into, std::size_t n) override {
    const std::size_t got = std::min(n, bytes_.size() - at_);
    std::memcpy(into, bytes_.data() + at_, got);
    at_ += got;
    return got;
  }
  bool at_end() const override { return at_ == bytes_.size(); }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

// Reads the records of `file` on up to `threads` parser threads in chunks
// of `chunk_size` bytes; returns the error, or "" when there is none.
std::string parse_records(std::string_view file, unsigned threads, std::size_t chunk_size, quillet::Arena &arena,
                          std::vector<quillet::JsonValue> &records) {
  BytesInput input(file);
  quillet::RecordReading how;
  how.threads = threads;
  how.chunk_size = chunk_size;
  try {
    quillet::read_records(input, arena, records, how);
  } catch (const std::exception &e) {
    return e.what();
  }
  return "";
}

// The records converted as the routines convert them: one array, NULL when
// there are none. The context is owned here, outside the call into R.
Outcome convert_records(const std::vector<quillet::JsonValue> &records, const Switches &s) {
  quillet::ReadContext ctx(read_simplify(s));
  return in_r([&] {
    return run_guarded([&]() -> SEXP {
      if (records.empty()) return R_NilValue;
      return quillet::with_r_unwind([&] { return quillet::convert_array(ctx, records.data(), records.size(), 0); });
    });
  });
}

void run_records(std::string_view file, const Switches &s, std::size_t chunk_size) {
  quillet::Arena one_arena, two_arena;
  std::vector<quillet::JsonValue> one, two;
  const std::string one_error = parse_records(file, 1, quillet::LineChunks::default_target, one_arena, one);
  const std::string two_error = parse_records(file, 2, chunk_size, two_arena, two);
  if (one_error != two_error) fail("one and two parser threads fail otherwise: " + one_error + " / " + two_error);

  const Outcome lines = in_r([&] { return r_lines(file); });
  Outcome by_lines;
  if (lines.ok) {
    const Outcome options = in_r([&] { return read_options(s); });
    if (!options.ok) fail("making the options failed: " + options.error);
    by_lines = in_r([&] { return quillet_read(lines.value, source_lines, options.value); });
  }
  if (!one_error.empty()) {
    if (lines.ok && (by_lines.ok || !says(by_lines, one_error)))
      fail("the lines do not fail as the records do (" + one_error + "): " + by_lines.error);
    return;
  }

  const Outcome one_value = convert_records(one, s), two_value = convert_records(two, s);
  expect_same(one_value, two_value, "the records of one and of two parser threads");
  if (one_value.ok) check_value(one_value.value, s.flatten);
  if (lines.ok) expect_same(one_value, by_lines, "the records and the lines read by quillet_read");
}

void start_r() {
  // The R whose headers and library this was built with, unless the
  // environment names another.
  setenv("R_HOME", QUILLET_R_HOME, 0);
  // The base package alone: a session as small as the routines need.
  setenv("R_DEFAULT_PACKAGES", "NULL", 1);
  // R's handlers of SIGSEGV and the like would take crashes from the
  // sanitizers and libFuzzer, which then could not report them.
  R_SignalHandlers = 0;
  char name[] = "fuzz_convert", vanilla[] = "--vanilla", silent[] = "--silent", no_echo[] = "--no-echo";
  char *argv[] = {name, vanilla, silent, no_echo};
  Rf_initEmbeddedR(4, argv);
  std::atexit(R_CleanTempDir);

  const auto preserved = [](SEXP x) {
    R_PreserveObject(x);
    return x;
  };
  kept = preserved(Rf_allocVector(VECSXP, most_kept));
  source_text = preserved(Rf_mkString("text"));
  source_lines = preserved(Rf_mkString("lines"));
  flags[0] = preserved(Rf_ScalarLogical(0));
  flags[1] = preserved(Rf_ScalarLogical(1));
  for (int on = 0; on < 2; ++on) torture_calls[on] = preserved(Rf_lang2(Rf_install("gctorture"), flags[on]));
  // The inputs' R errors are expected; their messages are compared, not
  // printed.
  SEXP quiet = PROTECT(Rf_lang2(Rf_install("options"), flags[0]));
  SET_TAG(CDR(quiet), Rf_install("show.error.messages"));
  int error = 0;
  R_tryEval(quiet, R_GlobalEnv, &error);
  UNPROTECT(1);
  if (error) fail("options(show.error.messages = FALSE) failed");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  start_r();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned setup = data[0];
  const Switches s{(setup & 1) != 0, (setup & 2) != 0, (setup & 4) != 0,
                   (setup & 8) != 0, (setup & 16) != 0, ((setup >> 3) & 1) != ((setup >> 4) & 1)};
  const std::string_view rest(reinterpret_cast<const char *>(data) + 1, size - 1);
  if (setup & 32)
    run_records(rest, s, std::size_t{16} << (setup >> 6));
  else
    run_text(rest, s, (setup >> 6) == 3);

  for (R_xlen_t i = 0; i < kept_count; ++i) SET_VECTOR_ELT(kept, i, R_NilValue);
  kept_count = 0;
  // R collects once its heap is full, which the largest inputs grow; a
  // collection every so many inputs gives that memory back.
  static unsigned runs = 0;
  if (++runs % 1024 == 0) R_gc();
  return 0;
}

#ifdef QUILLET_FUZZ_REPLAY
#include "replay.h"

int main(int argc, char **argv) {
  start_r();
  return replay_main(argc, argv, "fuzz_convert", current_input);
}
#endif
