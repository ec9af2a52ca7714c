// The writer: walks an R value depth-first and streams its JSON text into
// the sink, with no document built in between.
//
// The writer lives in the routine's frame, outside the code that calls R, so
// an R error that jumps out of a write cannot skip its destructor; the
// functions below keep no owning C++ objects in their own frames.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#define R_NO_REMAP
#include <Rinternals.h>

#include "write/classify.h"
#include "write/data_frame.h"
#include "write/escape.h"
#include "write/options.h"
#include "write/sink.h"
#include "write/value_path.h"

namespace quillet {

// Containers that may enclose a value: a value may stand at depth 1000.
constexpr unsigned max_write_depth = 1000;
// Interrupts are asked about once per this many elements of a container.
constexpr std::int64_t interrupt_stride = 65536;

class JsonWriter {
 public:
  JsonWriter(OutputSink &sink, const WriterOptions &options);

  // Any R value at nesting `depth`.
  void write_value(SEXP x, unsigned depth);

  // Element i of a classified vector, bare.
  void write_element(const ClassifiedValue &cv, R_xlen_t i) { write_run(cv, i, 0, 0, 1); }
  // One R string (a CHARSXP, perhaps NA_STRING) as a JSON string.
  void write_string(SEXP s);
  // A line feed and `depth` levels of indentation; nothing when compact.
  void newline_indent(unsigned depth);

  // The records of a batch, from `start` (0-based) to before `end` (all
  // when negative), each followed by a line feed.
  void write_records(SEXP x, std::int64_t start, std::int64_t end);

  OutputSink &sink() { return sink_; }
  const WriterOptions &options() const { return options_; }
  // After a write failed: where in the value it failed.
  const ValuePath &failure_path() const { return failure_path_; }

 private:
  void write_atomic(SEXP x, SEXP klass);
  void write_list(SEXP x, unsigned depth);
  void write_object(SEXP x, SEXP names, unsigned depth);
  void write_array(SEXP x, const WriterAttributes &attributes, unsigned depth);
  void write_dim_array(const ClassifiedValue &cv, const int *dim, std::size_t level, std::int64_t offset,
                       unsigned depth);
  void write_bracketed(const ClassifiedValue &cv);

  // Data frames: inspection returns the position of the shape in the pool.
  std::size_t inspect_data_frame(SEXP df, ProtectedObjects &kept, unsigned depth);
  void write_data_frame(SEXP df, SEXP klass, unsigned depth);
  void write_columns(std::size_t shape, unsigned depth);
  std::int64_t inspect_column(SEXP df, std::size_t j, std::size_t position, SEXP names, ProtectedObjects &kept,
                              unsigned depth);
  void write_row(std::size_t shape, std::int64_t row, unsigned depth);
  void write_cell(const ColumnShape &column, std::int64_t row, unsigned depth);
  void write_row_name(const RowNames &names, std::int64_t row);
  void add_key_text(ColumnShape &column, SEXP name, std::int64_t position);

  // Elements [first, last) of the run whose element h stands at storage
  // position offset + h * stride, each but the run's element 0 preceded by
  // the item separator. The switch on the kind sits outside the loops.
  void write_run(const ClassifiedValue &cv, std::int64_t offset, std::int64_t stride, std::int64_t first,
                 std::int64_t last);
  void write_missing(const char *label);
  // Runs `write`, the write of one part of a container; a failure inside
  // adds the part's step to the failure path on its way out.
  template <typename Write>
  void within(PathStepKind kind, SEXP names, std::int64_t index, Write &&write) {
    try {
      write();
    } catch (...) {
      failure_path_.add(kind, names, index);
      throw;
    }
  }
  // One string of a json_verbatim value: the JSON it holds.
  void write_json_text(SEXP s);
  // A list member's key: its name, or its 1-based position when the name
  // is NA or empty.
  void write_key(SEXP name, std::int64_t position);
  // ", " and ": " when indented, "," and ":" otherwise.
  void item_separator() { separator(','); }
  void key_separator() { separator(':'); }
  void separator(char mark) {
    char *p = sink_.room(2);
    p[0] = mark;
    p[1] = ' ';
    sink_.commit(indented_ ? 2 : 1);
  }

  OutputSink &sink_;
  const WriterOptions &options_;
  std::uint64_t element_count_ = 0;  // nested array elements, for interrupt checks
  std::vector<std::int64_t> strides_;  // of the array being written
  std::vector<ColumnShape> column_pool_;   // of the data frames being written
  std::vector<DataFrameShape> shape_pool_;
  std::string key_text_;
  bool indented_;
  bool native_utf8_;  // the session's encoding, asked once per write
  StringEscaper escaper_;
  ValuePath failure_path_;
};

}  // namespace quillet
