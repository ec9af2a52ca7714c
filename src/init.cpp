// The package entry point: R calls R_init_quillet when it loads the library.
// It sits at the top of src/, where R's tools look for a package's sources.
#include <R_ext/Rdynload.h>
#include <R_ext/Visibility.h>

#include "host/lazy_strings.h"
#include "host/routines.h"

namespace {

const R_CallMethodDef routine_table[] = {
    {"quillet_to_json", reinterpret_cast<DL_FUNC>(&quillet_to_json), 2},
    {"quillet_write_json", reinterpret_cast<DL_FUNC>(&quillet_write_json), 3},
    {"quillet_stream_batch", reinterpret_cast<DL_FUNC>(&quillet_stream_batch), 4},
    {"quillet_from_json", reinterpret_cast<DL_FUNC>(&quillet_from_json), 4},
    {"quillet_from_ndjson", reinterpret_cast<DL_FUNC>(&quillet_from_ndjson), 4},
    {"quillet_read_json", reinterpret_cast<DL_FUNC>(&quillet_read_json), 4},
    {"quillet_validate", reinterpret_cast<DL_FUNC>(&quillet_validate), 1},
    {"quillet_minify", reinterpret_cast<DL_FUNC>(&quillet_minify), 1},
    {"quillet_prettify", reinterpret_cast<DL_FUNC>(&quillet_prettify), 2},
    {"quillet_read_ndjson", reinterpret_cast<DL_FUNC>(&quillet_read_ndjson), 4},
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
  quillet::register_lazy_strings(dll);
}
