// The writing routines. Each checks its arguments in a fixed order, owns the
// sink and writer in its own frame, and runs the part that touches R values
// under unwind protection, so an R error cannot skip their destructors.
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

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

namespace {

struct RecordRange {
  std::int64_t start = 0;  // 0-based
  std::int64_t end = -1;   // after the last record; negative: all of them
};

// 1-based record numbers, both included, truncated toward zero; numbers
// beyond any index select nothing (start) or everything (end).
RecordRange read_record_range(SEXP range) {
  RecordRange r;
  if (range == R_NilValue) return r;
  if (TYPEOF(range) != REALSXP || XLENGTH(range) != 2) throw std::invalid_argument("invalid record range");
  const double first = REAL_ELT(range, 0);
  const double last = REAL_ELT(range, 1);
  if (!(first >= 1) || !(last >= 0)) throw std::invalid_argument("invalid record range");
  constexpr double beyond = 9223372036854775808.0;  // 2^63
  r.start = first >= beyond ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(first) - 1;
  r.end = last >= beyond ? -1 : static_cast<std::int64_t>(last);
  return r;
}

}  // namespace

extern "C" SEXP quillet_stream_batch(SEXP x, SEXP path, SEXP options, SEXP range) {
  return run_guarded([&] {
    using namespace quillet;
    const WriterOptions settings = read_writer_options(options);
    const RecordRange records = read_record_range(range);
    if (path == R_NilValue) {
      OutputSink sink;
      JsonWriter writer(sink, settings);
      return with_r_unwind([&] {
        writer.write_records(x, records.start, records.end);
        const std::string_view text = sink.text();
        return make_r_text(text.data(), text.size());
      });
    }
    const char *file_name = require_path(path);
    // Appending: a batch that fails leaves the file as it found it.
    OutputSink sink(file_name, OutputSink::FileMode::append);
    JsonWriter writer(sink, settings);
    with_r_unwind([&] {
      writer.write_records(x, records.start, records.end);
      return R_NilValue;
    });
    sink.finish();
    return R_NilValue;
  });
}
