// The writing routines. Each checks its arguments in a fixed order, owns the
// sink and writer in its own frame, and runs the part that touches R values
// under unwind protection, so an R error cannot skip their destructors.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

#include "host/call_frame.h"
#include "host/connection_output.h"
#include "host/handles.h"
#include "host/interrupt.h"
#include "host/r_args.h"
#include "host/r_strings.h"
#include "host/routines.h"
#include "host/unwind.h"
#include "write/options.h"
#include "write/output_error.h"
#include "write/sink.h"
#include "write/writer.h"

namespace {

constexpr const char *out_of_memory_message = "out of memory while writing JSON";

// How a routine tells a value it cannot write: with the plain message
// alone, as the routines of the fixed set do, or described, as the
// package's own do for its R functions.
enum class Messages { plain, described };

// The type as typeof() names it, and what it is when that does not say.
std::string type_description(int type) {
  std::string name = Rf_type2char(static_cast<SEXPTYPE>(type));
  if (type == CLOSXP || type == BUILTINSXP || type == SPECIALSXP) name += " (a function)";
  return name;
}

// Runs `work`, a write by `writer` of the value the user passed as `x`. With
// described messages, a failure of the value itself (an unsupported type or
// class, a bad factor, ...) names the type where it is unsupported and says
// where in `x` the value stands: "unsupported R type: closure (a function)
// at x$b". Other failures (of the file, of memory, an interrupt) say
// nothing of where the walk stood.
template <typename Work>
SEXP told(Messages messages, const quillet::JsonWriter &writer, Work &&work) {
  if (messages == Messages::plain) return work();
  try {
    return work();
  } catch (const std::invalid_argument &e) {
    std::string message = e.what();
    if (const auto *unsupported = dynamic_cast<const quillet::unsupported_type *>(&e))
      message += ": " + type_description(unsupported->type());
    if (!writer.failure_path().empty()) message += " at " + writer.failure_path().text("x");
    throw std::invalid_argument(message);
  }
}

SEXP json_text(SEXP x, SEXP options, Messages messages) {
  using namespace quillet;
  const WriterOptions settings = read_writer_options(options);
  OutputSink sink;
  JsonWriter writer(sink, settings);
  return told(messages, writer, [&] {
    return with_r_unwind([&] {
      writer.write_value(x, 0);
      const std::string_view text = sink.text();
      return make_r_text(text.data(), text.size());
    });
  });
}

}  // namespace

extern "C" SEXP quillet_to_json(SEXP x, SEXP options) {
  return run_guarded(out_of_memory_message, [&] { return json_text(x, options, Messages::plain); });
}

extern "C" SEXP quillet_json_text(SEXP x, SEXP options) {
  return run_guarded(out_of_memory_message, [&] { return json_text(x, options, Messages::described); });
}

extern "C" SEXP quillet_write_json(SEXP x, SEXP path, SEXP options) {
  return run_guarded(out_of_memory_message, [&] {
    using namespace quillet;
    const WriterOptions settings = read_writer_options(options);
    const char *file_name = require_path(path);
    OutputSink sink(file_name, OutputSink::FileMode::replace, raise_if_interrupted);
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

// Writes the records of `x` in `records` into `sink`.
void write_batch(quillet::OutputSink &sink, SEXP x, const quillet::WriterOptions &settings, RecordRange records,
                 Messages messages) {
  quillet::JsonWriter writer(sink, settings);
  told(messages, writer, [&] {
    return quillet::with_r_unwind([&] {
      writer.write_records(x, records.start, records.end);
      return R_NilValue;
    });
  });
}

}  // namespace

extern "C" SEXP quillet_stream_batch(SEXP x, SEXP path, SEXP options, SEXP range) {
  return run_guarded(out_of_memory_message, [&] {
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
    OutputSink sink(file_name, OutputSink::FileMode::append, raise_if_interrupted);
    write_batch(sink, x, settings, records, Messages::plain);
    sink.finish();
    return R_NilValue;
  });
}

// An output file kept open across calls, for writes made of several batches
// (write_ndjson), owned by a handle: a sink that is dropped without being
// closed (an error, an interrupt, R's exit) undoes the write, as any
// unfinished file write does.
namespace {

SEXP output_tag() {
  static SEXP tag = Rf_install("quillet_output");
  return tag;
}

quillet::OutputSink *output_of(SEXP handle) {
  return quillet::handle_object<quillet::OutputSink>(handle, output_tag(), "`handle` is not an output file");
}

quillet::OutputSink &open_output(SEXP handle) {
  quillet::OutputSink *sink = output_of(handle);
  if (sink == nullptr) throw std::invalid_argument("the output file is closed");
  return *sink;
}

// `cannot open output file "out/x.json": No such file or directory`.
std::string open_failure_message(const char *path, const quillet::open_failure &e) {
  std::string message = std::string(e.what()) + " \"" + path + "\"";
  const std::string why = e.reason();
  if (!why.empty()) message += ": " + why;
  return message;
}

}  // namespace

extern "C" SEXP quillet_output_open(SEXP path, SEXP append, SEXP gzip) {
  return run_guarded(out_of_memory_message, [&] {
    using namespace quillet;
    if (path == R_NilValue) return make_handle<OutputSink>(output_tag(), [] { return new OutputSink(); });
    const char *file_name = require_path(path);
    const bool appending = require_flag(append, "append");
    const bool compressed = require_flag(gzip, "gzip");
    const auto mode = appending ? OutputSink::FileMode::append : OutputSink::FileMode::replace;
    return make_handle<OutputSink>(output_tag(), [&] {
      try {
        return new OutputSink(file_name, mode, raise_if_interrupted, compressed);
      } catch (const open_failure &e) {
        throw std::runtime_error(open_failure_message(file_name, e));
      }
    });
  });
}

extern "C" SEXP quillet_output_connection(SEXP connection, SEXP text) {
  return run_guarded(out_of_memory_message, [&] {
    using namespace quillet;
    if (!Rf_inherits(connection, "connection")) throw std::invalid_argument("`connection` is not a connection");
    const auto mode = require_flag(text, "text") ? ConnectionOutput::Mode::text : ConnectionOutput::Mode::binary;
    return make_handle<OutputSink>(
        output_tag(),
        [&] { return new OutputSink(std::unique_ptr<ByteOutput>(new ConnectionOutput(connection, mode))); },
        connection);
  });
}

extern "C" SEXP quillet_output_value(SEXP handle, SEXP x, SEXP options) {
  return run_guarded(out_of_memory_message, [&] {
    using namespace quillet;
    OutputSink &sink = open_output(handle);
    const WriterOptions settings = read_writer_options(options);
    JsonWriter writer(sink, settings);
    return told(Messages::described, writer, [&] {
      return with_r_unwind([&] {
        writer.write_value(x, 0);
        // Indented text ends with a line break, as text files do.
        if (settings.indent >= 0) sink.put('\n');
        return R_NilValue;
      });
    });
  });
}

extern "C" SEXP quillet_output_records(SEXP handle, SEXP x, SEXP options, SEXP range) {
  return run_guarded(out_of_memory_message, [&] {
    using namespace quillet;
    OutputSink &sink = open_output(handle);
    write_batch(sink, x, read_writer_options(options), read_record_range(range), Messages::described);
    return R_NilValue;
  });
}

extern "C" SEXP quillet_output_close(SEXP handle, SEXP commit) {
  return run_guarded(out_of_memory_message, [&] {
    using namespace quillet;
    const bool committing = require_flag(commit, "commit");
    // Undoing is asked for on every way out, also after a commit.
    if (!committing && output_of(handle) == nullptr) return R_NilValue;
    OutputSink &sink = open_output(handle);
    SEXP result = R_NilValue;
    if (committing) {
      // A failure to finish drops the sink too: the file stays as it was.
      try {
        if (sink.in_memory())
          result = with_r_unwind([&] {
            const std::string_view text = sink.text();
            return make_r_text(text.data(), text.size());
          });
        else
          sink.finish();
      } catch (...) {
        delete_handle_object<OutputSink>(handle);
        throw;
      }
    }
    // Unprotected: dropping the sink allocates nothing in R.
    delete_handle_object<OutputSink>(handle);
    return result;
  });
}
