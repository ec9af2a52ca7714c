// The package entry point: R calls R_init_quillet when it loads the library.
// It sits at the top of src/, where R's tools look for a package's sources.
#include <R_ext/Rdynload.h>
#include <R_ext/Visibility.h>

#include "host/interrupt.h"
#include "host/lazy_strings.h"
#include "host/routines.h"
#include "read/parse/long_pass.h"

namespace {

// One entry of the routine table, its argument count taken from the
// routine's type. R keeps every routine as a DL_FUNC and calls it with the
// registered number of arguments; the cast goes through void (*)(), the
// function pointer type that compilers accept as a stand-in for any other.
template <typename... Args>
R_CallMethodDef routine(const char *name, SEXP (*function)(Args...)) {
  return {name, reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)()>(function)),
          static_cast<int>(sizeof...(Args))};
}

const R_CallMethodDef routine_table[] = {
    routine("quillet_to_json", &quillet_to_json),
    routine("quillet_write_json", &quillet_write_json),
    routine("quillet_stream_batch", &quillet_stream_batch),
    routine("quillet_from_json", &quillet_from_json),
    routine("quillet_from_ndjson", &quillet_from_ndjson),
    routine("quillet_read_json", &quillet_read_json),
    routine("quillet_validate", &quillet_validate),
    routine("quillet_minify", &quillet_minify),
    routine("quillet_prettify", &quillet_prettify),
    routine("quillet_read_ndjson", &quillet_read_ndjson),
    routine("quillet_read", &quillet_read),
    routine("quillet_output_open", &quillet_output_open),
    routine("quillet_output_records", &quillet_output_records),
    routine("quillet_output_close", &quillet_output_close),
    routine("quillet_records_open", &quillet_records_open),
    routine("quillet_records_take", &quillet_records_take),
    routine("quillet_records_close", &quillet_records_close),
    routine("quillet_diagnose", &quillet_diagnose),
    routine("quillet_whole_open", &quillet_whole_open),
    routine("quillet_whole_step", &quillet_whole_step),
    routine("quillet_whole_finish", &quillet_whole_finish),
    routine("quillet_whole_close", &quillet_whole_close),
    routine("quillet_json_text", &quillet_json_text),
    routine("quillet_output_connection", &quillet_output_connection),
    routine("quillet_output_value", &quillet_output_value),
    routine("quillet_columns_open", &quillet_columns_open),
    routine("quillet_columns_step", &quillet_columns_step),
    routine("quillet_columns_finish", &quillet_columns_finish),
    routine("quillet_columns_close", &quillet_columns_close),
    routine("quillet_array_frame", &quillet_array_frame),
    {nullptr, nullptr, 0}};

}  // namespace

extern "C" attribute_visible void R_init_quillet(DllInfo *dll) {
  R_registerRoutines(dll, nullptr, routine_table, nullptr, nullptr);
  // Only the registered routines can be found: no lookup in the library's
  // own symbol table. Lookup by name is left on so that
  // getNativeSymbolInfo("quillet_from_json", "quillet") answers; the
  // package's own R code calls through the registered symbol objects.
  R_useDynamicSymbols(dll, FALSE);
  R_forceSymbols(dll, FALSE);
  // Long parses and layouts, which run outside R, ask R about interrupts.
  quillet::long_pass_hook = quillet::raise_if_interrupted;
  quillet::register_lazy_strings(dll);
}
