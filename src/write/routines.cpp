// The writing routines. Each checks its arguments in a fixed order, owns the
// sink and writer in its own frame, and runs the part that touches R values
// under unwind protection, so an R error cannot skip their destructors.
#include "host/call_frame.h"
#include "host/r_args.h"
#include "host/r_strings.h"
#include "host/routines.h"
#include "host/unwind.h"
#include "write/options.h"
#include "write/sink.h"
#include "write/writer.h"

extern "C" SEXP quillet_to_json(SEXP x, SEXP options) {
  return run_guarded([&] {
    using namespace quillet;
    const WriterOptions settings = read_writer_options(options);
    OutputSink sink;
    JsonWriter writer(sink, settings);
    return with_r_unwind([&] {
      writer.write_value(x, 0);
      const std::string_view text = sink.text();
      return make_r_text(text.data(), text.size());
    });
  });
}

extern "C" SEXP quillet_write_json(SEXP x, SEXP path, SEXP options) {
  return run_guarded([&] {
    using namespace quillet;
    const WriterOptions settings = read_writer_options(options);
    const char *file_name = require_path(path);
    OutputSink sink(file_name, OutputSink::FileMode::replace);
    JsonWriter writer(sink, settings);
    with_r_unwind([&] {
      writer.write_value(x, 0);
      // Indented text ends with a line break, as text files do.
      if (settings.indent >= 0) sink.put('\n');
      return R_NilValue;
    });
    sink.finish();
    return R_NilValue;
  });
}
