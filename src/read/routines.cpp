// The reading routines: JSON text, record lines and files to R values, and
// the text tools (validation, minify, prettify).
//
// Every routine has the same shape, inside run_reading, which turns any
// failure into one R error:
//   1. The arguments are checked in their fixed order, each failure with its
//      own message: which check fails first, and how it says so, are part
//      of each R function's interface.
//   2. The C++ state (document, parse scratch, conversion context, output
//      text) is owned here, in the routine's frame, and the work that needs
//      no R runs as plain C++; its failures are exceptions.
//   3. The body that makes R values runs under with_r_unwind, so that an R
//      error in it (memory exhaustion, say) leaves through the destructors
//      of that state instead of jumping over them.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/call_frame.h"
#include "host/connection_input.h"
#include "host/handles.h"
#include "host/interrupt.h"
#include "host/lazy_strings.h"
#include "host/r_args.h"
#include "host/r_strings.h"
#include "host/routines.h"
#include "host/threads.h"
#include "host/unwind.h"
#include "common/path_kind.h"
#include "read/convert/convert.h"
#include "read/convert/batch_frame.h"
#include "read/convert/join_frames.h"
#include "read/input/compression.h"
#include "read/input/input_file.h"
#include "read/parse/json_pointer.h"
#include "read/parse/long_pass.h"
#include "read/parse/parse.h"
#include "read/convert/read_context.h"
#include "read/input/byte_stream.h"
#include "read/input/file_input.h"
#include "read/input/gzip_input.h"
#include "read/input/window_query.h"
#include "read/parse/diagnose.h"
#include "read/records/record_file.h"
#include "read/records/record_parse.h"
#include "read/records/select_columns.h"
#include "read/text/relayout.h"
#include "read/input/window.h"

namespace quillet {

namespace {

constexpr int max_indent = 64;

// The block in which bytes are read only to be passed over.
constexpr std::size_t diagnose_chunk = 65536;

// run_guarded for the reading routines, with their message for exhausted
// memory (the document, the parse scratch, a laid-out text).
template <typename Work>
SEXP run_reading(Work &&work) {
  return run_guarded("out of memory while reading JSON", std::forward<Work>(work));
}

// The three switches as the readers apply them, and the session's choice of
// lazy character vectors.
Simplify switches(bool vector, bool data_frame, bool matrix) {
  Simplify simplify;
  simplify.vector = vector;
  simplify.data_frame = data_frame && vector;
  simplify.matrix = matrix && vector;
  simplify.lazy_strings = lazy_strings_enabled();
  return simplify;
}

// The switches of the plain reading routines, checked in their fixed order.
Simplify require_switches(SEXP simplifyVector, SEXP simplifyDataFrame, SEXP simplifyMatrix) {
  const bool matrix = require_flag(simplifyMatrix, "simplifyMatrix");
  const bool data_frame = require_flag(simplifyDataFrame, "simplifyDataFrame");
  return switches(require_flag(simplifyVector, "simplifyVector"), data_frame, matrix);
}

// An R integer of length 1 from 0 to 64; doubles are refused even when whole
// (the R function converts those), and NA_integer_ is below 0.
int require_indent(SEXP indent) {
  if (TYPEOF(indent) != INTSXP || XLENGTH(indent) != 1 || INTEGER(indent)[0] < 0 ||
      INTEGER(indent)[0] > max_indent)
    throw std::invalid_argument("indent must be a number between 0 and 64");
  return INTEGER(indent)[0];
}

void require_valid_json(std::string_view text) {
  if (!is_valid_text(text)) throw std::runtime_error("invalid JSON input");
}

// Where the extended reading routine reads from.
enum class ReadSource { text, lines, file, records, connection };

ReadSource require_source(SEXP source) {
  if (is_one_string(source)) {
    const std::string_view name = CHAR(STRING_ELT(source, 0));
    if (name == "text") return ReadSource::text;
    if (name == "lines") return ReadSource::lines;
    if (name == "file") return ReadSource::file;
    if (name == "records") return ReadSource::records;
    if (name == "connection") return ReadSource::connection;
  }
  throw std::invalid_argument("source must be \"text\", \"lines\", \"file\", \"records\" or \"connection\"");
}

// The options of the extended reading routine: a list of the three switches
// and `flatten` and `bigint_as_char`, by name, each checked as the plain
// routines check their switches. Records become frames with nested columns.
Simplify require_read_options(SEXP options) {
  if (TYPEOF(options) != VECSXP) throw std::invalid_argument("options must be a list");
  auto option = [&](const char *name) -> SEXP {
    SEXP x = named_element(options, name);
    return x != nullptr ? x : R_NilValue;
  };
  // In the order of the R functions' arguments, so that the first switch
  // the user gave wrongly is named, rather than one whose default is that
  // switch (simplifyMatrix = simplifyVector).
  const bool vector = require_flag(option("simplifyVector"), "simplifyVector");
  const bool data_frame = require_flag(option("simplifyDataFrame"), "simplifyDataFrame");
  Simplify simplify = switches(vector, data_frame, require_flag(option("simplifyMatrix"), "simplifyMatrix"));
  simplify.nested_frames = true;
  // Both come with data frames, so that lists read with simplifyDataFrame
  // = FALSE stay as they were.
  simplify.typed_empty_cells = simplify.data_frame;
  simplify.mongo_dates = simplify.data_frame;
  simplify.flatten = require_flag(option("flatten"), "flatten");
  simplify.bigint_as_char = require_flag(option("bigint_as_char"), "bigint_as_char");
  return simplify;
}

// The JSON pointer of the value to read, from the options list: `query`,
// NULL or one string.
std::optional<std::string> require_query(SEXP options) {
  SEXP query = named_element(options, "query");
  if (query == nullptr || query == R_NilValue) return std::nullopt;
  if (!is_one_string(query)) throw std::invalid_argument("query must be NULL or one JSON pointer");
  return std::string(utf8_view(STRING_ELT(query, 0)));
}

// The columns read_ndjson is to keep, from its options list: `columns`,
// NULL or the keys, and `column_types`, NULL or their declared types.
ColumnSelection require_columns(SEXP options) {
  ColumnSelection selection;
  SEXP keys = named_element(options, "columns");
  if (keys == nullptr || keys == R_NilValue) return selection;
  if (TYPEOF(keys) != STRSXP || XLENGTH(keys) == 0) throw std::invalid_argument("columns must be NULL or keys");
  SEXP types = named_element(options, "column_types");
  const bool typed = types != nullptr && types != R_NilValue;
  if (typed && (TYPEOF(types) != STRSXP || XLENGTH(types) != XLENGTH(keys)))
    throw std::invalid_argument("column_types must be NULL or one type a column");
  for (R_xlen_t i = 0; i < XLENGTH(keys); ++i) {
    if (STRING_ELT(keys, i) == NA_STRING) throw std::invalid_argument("columns must be NULL or keys");
    selection.keys.emplace_back(utf8_view(STRING_ELT(keys, i)));
    if (!typed) continue;
    const std::string_view type = STRING_ELT(types, i) == NA_STRING ? "" : CHAR(STRING_ELT(types, i));
    if (type == "logical") selection.types.push_back(ColumnType::logical);
    else if (type == "integer") selection.types.push_back(ColumnType::integer);
    else if (type == "double") selection.types.push_back(ColumnType::double_);
    else if (type == "character") selection.types.push_back(ColumnType::character);
    else if (type == "list") selection.types.push_back(ColumnType::list);
    else throw std::invalid_argument("column types must be \"logical\", \"integer\", \"double\", \"character\" or \"list\"");
  }
  return selection;
}

// Converts the records, first cut down to `selection` when it names columns
// (`first` the number of the first record); the frame they make records
// its shape into `shape`, when given.
SEXP convert_records(std::vector<JsonValue> &records, Arena &arena, Simplify simplify,
                     const ColumnSelection &selection, std::size_t first, BatchFrame *shape = nullptr) {
  if (records.empty()) return R_NilValue;
  if (!selection.empty()) {
    select_columns(records, selection, arena, first);
    if (!selection.types.empty()) simplify.column_types = selection.types.data();
  }
  ReadContext ctx(simplify);
  ctx.shape = shape;
  SEXP converted = with_r_unwind([&] { return convert_array(ctx, records.data(), records.size(), 0); });
  if (shape != nullptr) shape->sparse = ctx.sparse_seen;
  return converted;
}

void require_text(SEXP txt) {
  if (!is_one_string(txt)) throw std::invalid_argument("txt must be one JSON string");
}

void require_lines(SEXP lines) {
  if (TYPEOF(lines) != STRSXP) throw std::invalid_argument("lines must be a character vector");
}

void require_one_path(SEXP path) {
  if (!is_one_string(path)) throw std::invalid_argument("path must be one string");
}

// The source of the extended routines, and the shape of the input it needs.
ReadSource require_input(SEXP input, SEXP source) {
  const ReadSource from = require_source(source);
  switch (from) {
    case ReadSource::text: require_text(input); break;
    case ReadSource::lines: require_lines(input); break;
    case ReadSource::file:
    case ReadSource::records: require_one_path(input); break;
    case ReadSource::connection:
      if (!Rf_inherits(input, "connection")) throw std::invalid_argument("connection must be an R connection");
      break;
  }
  return from;
}

// "invalid JSON input" (`what`), then " at line 3, column 14 (byte 52): "
// and the reason of `diagnosis`.
std::string placed_message(const std::string &what, const Diagnosis &diagnosis) {
  char place[96];
  std::snprintf(place, sizeof place, " at line %llu, column %llu (byte %llu): ",
                static_cast<unsigned long long>(diagnosis.place.line),
                static_cast<unsigned long long>(diagnosis.place.column),
                static_cast<unsigned long long>(diagnosis.place.byte));
  return what + place + diagnosis.reason;
}

// The bodies of the reading routines, after their arguments' checks.

// The value of the document that `query` names (a JSON pointer), or the
// whole document when there is no query.
const JsonValue &queried(const Document &doc, const std::optional<std::string> &query) {
  return query ? resolve_pointer(doc.root(), *query) : doc.root();
}

SEXP read_text(SEXP txt, const Simplify &simplify, const std::optional<std::string> &query = std::nullopt) {
  const std::string_view text = utf8_view(STRING_ELT(txt, 0));

  Document doc;
  if (!parse_document(text, doc)) throw syntax_error("invalid JSON input");
  const JsonValue &value = queried(doc, query);
  ReadContext ctx(simplify);

  return with_r_unwind([&] { return convert_value(ctx, value, 0); });
}

SEXP read_lines(SEXP lines, const Simplify &simplify) {
  const R_xlen_t n = XLENGTH(lines);
  if (n == 0) return R_NilValue;

  // Every record is parsed into one shared arena before any is converted,
  // so a syntax error anywhere is reported before conversion starts.
  Arena arena;
  ParseScratch scratch;
  std::vector<JsonValue> records;
  records.reserve(static_cast<std::size_t>(n));
  // Reading a line may raise an R error (an ALTREP vector that fails to
  // produce an element, memory exhaustion, a "bytes" string that cannot be
  // translated), so the lines are read under unwind protection, and parsed
  // there into the state owned above.
  with_r_unwind([&] {
    const bool native_utf8 = native_encoding_is_utf8();
    std::uint64_t steps = 0;
    for (R_xlen_t i = 0; i < n; ++i) {
      SEXP element = STRING_ELT(lines, i);
      if (element == NA_STRING) continue;
      const std::string_view text = utf8_view(element, native_utf8);
      if (is_blank(text)) continue;
      JsonValue record;
      if (!parse_text(text, arena, scratch, record))
        throw invalid_record(records.size() + 1);
      records.push_back(record);
      poll_interrupt(steps);
    }
    return R_NilValue;
  });
  if (records.empty()) return R_NilValue;
  ReadContext ctx(simplify);

  return with_r_unwind([&] { return convert_array(ctx, records.data(), records.size(), 0); });
}

// How a file's failures are named: with the fixed messages of read_json's
// routine, or with the reasons behind them that only the read itself can
// tell, for the package's own routine (R can ask no more of a pipe or a
// device once it has been read, nor learn the length of a file under /proc).
enum class FileMessages { fixed, with_reasons };

// Reads the document in `window` into `doc`, or only the value `query`
// names, its stream walked to it; fails with the verdict's message. A
// pointer that names nothing fails only once the whole document has been
// found valid, as a query resolved in the parsed document fails.
// `unchanged` checks, whatever the verdict, that the input did not change
// while it was read; `empty` tells whether no byte came because the input
// was empty.
template <class Unchanged>
void read_window_value(FileWindow &window, Document &doc, const std::optional<std::string> &query,
                       Unchanged unchanged, bool reasons, bool empty, const char *kind) {
  std::string miss;
  const WindowRead outcome = query ? read_window_query(window, JsonPointer(*query), doc, miss)
                                   : read_window_document(window, doc.arena(), doc.root());
  unchanged();
  const std::string what = std::string("invalid JSON ") + kind;
  switch (outcome) {
    case WindowRead::ok: break;
    case WindowRead::invalid:
      if (reasons && window.bytes_read() == 0 && empty) throw std::invalid_argument(what + ": the " + kind + " is empty");
      throw std::invalid_argument(what + " or token exceeds the input window");
    case WindowRead::no_document: throw std::invalid_argument(what + ": no document found");
    case WindowRead::trailing_content: throw std::invalid_argument(what + ": unexpected content after the document");
  }
  if (!miss.empty()) throw std::invalid_argument(miss);
}

SEXP convert_document(const Document &doc, const Simplify &simplify) {
  ReadContext ctx(simplify);
  return with_r_unwind([&] { return convert_value(ctx, doc.root(), 0); });
}

// Reads `input` to its end, dropping its bytes, a block at a time.
void drain(ByteInput &input) {
  const std::unique_ptr<Byte[]> buffer(new Byte[diagnose_chunk]);
  while (!input.at_end()) {
    input.read(buffer.get(), diagnose_chunk);
    call_long_pass_hook();
  }
}

// A gzip file, inflated as it streams through the window.
SEXP read_gzip_file(const char *file_name, const Simplify &simplify, const std::optional<std::string> &query) {
  Document doc;
  {
    auto compressed = std::make_unique<FileInput>(file_name);
    const FileInput &file = *compressed;
    GzipInput inflated(std::move(compressed));
    ByteStream stream(inflated);
    FileWindow window(stream);
    try {
      read_window_value(window, doc, query, [&] { file.require_unchanged(); }, true, true, "file");
    } catch (const std::invalid_argument &) {
      // Damage to the data is what makes the text it inflates to invalid:
      // the rest is inflated, so that the integrity checks may say so.
      drain(inflated);
      throw;
    }
  }
  return convert_document(doc, simplify);
}

SEXP read_file(const char *file_name, const Simplify &simplify, FileMessages messages,
               const std::optional<std::string> &query = std::nullopt) {
  Document doc;
  {
    // The file and its window are needed only for the parse.
    InputFile file(file_name);
    FileStream stream(file);
    FileWindow window(stream);
    const bool reasons = messages == FileMessages::with_reasons;
    if (reasons) {
      const auto held = static_cast<std::size_t>(window.end() - window.data());
      const Compression compression = compression_of(window.data(), held);
      if (compression == Compression::gzip) return read_gzip_file(file_name, simplify, query);
      refuse_compressed(compression);
    }
    // Whatever the verdict, it was reached on text that may mix what the
    // file held before and after a change.
    read_window_value(window, doc, query, [&] { file.require_unchanged(); }, reasons, !file.read_failed(), "file");
  }
  return convert_document(doc, simplify);
}

// An R connection open for reading, its blocks read through R into the
// window. Its bytes cannot be read again: a syntax error is placed when
// the window held everything it gave, and otherwise told without a place.
SEXP read_connection(SEXP connection, const Simplify &simplify, const std::optional<std::string> &query) {
  Document doc;
  {
    ConnectionInput input(connection);
    ByteStream stream(input);
    FileWindow window(stream);
    try {
      read_window_value(window, doc, query, [] {}, false, true, "input");
    } catch (const std::invalid_argument &e) {
      if (!window.holds_whole_file()) throw;
      // In the window's buffer, or in the document's arena that took it
      // over. A pointer that names nothing is found in valid text, which
      // the diagnosis passes.
      const std::string_view text = window.whole_file();
      if (text.find('\0') != std::string_view::npos) throw;
      const Diagnosis diagnosis = diagnose_text(text, "text");
      if (!diagnosis.found) throw;
      throw std::invalid_argument(placed_message("invalid JSON input", diagnosis));
    }
  }
  return convert_document(doc, simplify);
}

// The records of a file taken in batches across calls (read_ndjson's
// handler, skip and n_max), owned by a handle.
SEXP records_tag() {
  static SEXP tag = Rf_install("quillet_records");
  return tag;
}

RecordFile *records_of(SEXP handle) {
  return handle_object<RecordFile>(handle, records_tag(), "`handle` is not a record file");
}

// Takes and drops `n` records, a batch's worth at a time, so that passing
// over many holds no more than one batch.
void pass_over(RecordFile &file, std::size_t n) {
  constexpr std::size_t batch = 65536;
  std::vector<JsonValue> records;
  while (n > 0) {
    Arena arena;
    records.clear();
    const std::size_t want = std::min(n, batch);
    file.take(want, records, arena);
    if (records.size() < want) return;
    n -= want;
  }
}

SEXP read_records(const char *file_name, const Simplify &simplify, const ColumnSelection &selection) {
  const unsigned threads = reading_threads();

  Arena arena;
  std::vector<JsonValue> records;
  read_record_file(file_name, threads, arena, records);
  return convert_records(records, arena, simplify, selection, 1);
}

// A file's records read whole, or `skip` and `n_max` of them, converted
// batch by batch as the parser threads parse ahead, each batch's parsed
// records freed once it is converted; the batches' frames are joined at the
// end (join_frames.h). The handle keeps the path (to diagnose a syntax
// error) and the list of the batches' frames.
struct WholeRead {
  WholeRead(const char *path, unsigned threads, const Simplify &simplify, ColumnSelection selection,
            std::size_t skip, std::size_t wanted)
      : file(path, threads, true), simplify(simplify), selection(std::move(selection)), skip(skip), left(wanted) {
    // Records that are no frame join as nothing but a list; lazy character
    // vectors would be made twice.
    refused = done = !simplify.data_frame || simplify.lazy_strings;
  }
  // Records a batch: enough that a batch's frame is worth its fixed costs,
  // few enough that its parsed records are small beside the result.
  static constexpr std::size_t batch = 65536;
  RecordFile file;
  const Simplify simplify;
  const ColumnSelection selection;
  std::size_t skip;
  std::size_t left;
  std::vector<std::unique_ptr<BatchFrame>> shapes;
  bool done = false;
  // The batches cannot be joined exactly: the caller converts all records
  // at once instead.
  bool refused = false;
};

SEXP whole_tag() {
  static SEXP tag = Rf_install("quillet_whole_read");
  return tag;
}

WholeRead *whole_of(SEXP handle) {
  WholeRead *read = handle_object<WholeRead>(handle, whole_tag(), "`handle` is not a whole read");
  if (read == nullptr) throw std::invalid_argument("the whole read is closed");
  return read;
}

// The list of the batches' frames, in the handle's kept list after the path.
SEXP whole_parts(SEXP handle) { return VECTOR_ELT(R_ExternalPtrProtected(handle), 1); }

// Appends `frame` to the list of parts, which grows by doubling; its unused
// end is NULL.
void add_part(SEXP handle, std::size_t count, SEXP frame) {
  SEXP kept = R_ExternalPtrProtected(handle);
  SEXP parts = VECTOR_ELT(kept, 1);
  if (static_cast<R_xlen_t>(count) == XLENGTH(parts)) {
    SEXP grown = PROTECT(Rf_allocVector(VECSXP, 2 * XLENGTH(parts)));
    for (R_xlen_t i = 0; i < XLENGTH(parts); ++i) SET_VECTOR_ELT(grown, i, VECTOR_ELT(parts, i));
    SET_VECTOR_ELT(kept, 1, grown);
    UNPROTECT(1);
    parts = grown;
  }
  SET_VECTOR_ELT(parts, static_cast<R_xlen_t>(count), frame);
}

// Why reading failed: the diagnosing pass over the same input, once the
// reader has refused it. Lines and texts are read as the readers read them;
// files as raw bytes, through a small buffer, however large they are.

Diagnosis diagnose_input(ByteInput &input, DiagnoseLayout layout, const char *end_name) {
  const std::unique_ptr<Byte[]> buffer(new Byte[diagnose_chunk]);
  const DiagnoseChunks chunks = [&](const Byte *&begin, const Byte *&end) {
    while (!input.at_end()) {
      const std::size_t got = input.read(buffer.get(), diagnose_chunk);
      if (got == 0) continue;
      begin = buffer.get();
      end = begin + got;
      return true;
    }
    return false;
  };
  return diagnose(chunks, layout, end_name);
}

// The first record the reader refuses, numbered as the reader numbers it.
Diagnosis diagnose_lines(SEXP lines) {
  Diagnosis diagnosis;
  with_r_unwind([&] {
    const bool native_utf8 = native_encoding_is_utf8();
    std::uint64_t record = 0;
    std::uint64_t steps = 0;
    for (R_xlen_t i = 0; i < XLENGTH(lines); ++i) {
      SEXP element = STRING_ELT(lines, i);
      if (element == NA_STRING) continue;
      const std::string_view text = utf8_view(element, native_utf8);
      if (is_blank(text)) continue;
      ++record;
      poll_interrupt(steps);
      if (is_valid_text(text)) continue;
      diagnosis = diagnose_text(text, "record");
      diagnosis.record = record;
      break;
    }
    return R_NilValue;
  });
  return diagnosis;
}

// Whether the file at `path` is read again for the place of its error: not
// a pipe, a device or a file under /proc, which may block or give other
// bytes (one that cannot be opened fails as the reader did).
bool worth_reading_again(const char *path) {
  return path_kind(path) != PathKind::readable || can_read_again(path);
}

Diagnosis diagnose_source(SEXP input, ReadSource from) {
  switch (from) {
    case ReadSource::text: return diagnose_text(utf8_view(STRING_ELT(input, 0)), "text");
    case ReadSource::lines: return diagnose_lines(input);
    case ReadSource::file: {
      if (!worth_reading_again(require_path(input))) return Diagnosis();
      // A gzip file is diagnosed in the text it inflates to, as it is read.
      auto file = std::make_unique<FileInput>(require_path(input));
      if (file->compression() != Compression::gzip) return diagnose_input(*file, DiagnoseLayout::one_text, "file");
      GzipInput inflated(std::move(file));
      return diagnose_input(inflated, DiagnoseLayout::one_text, "file");
    }
    case ReadSource::records: {
      if (!worth_reading_again(require_path(input))) return Diagnosis();
      const FileInput *opened = nullptr;
      const std::unique_ptr<ByteInput> file = open_record_input(require_path(input), opened);
      return diagnose_input(*file, DiagnoseLayout::records, "record");
    }
    // What a connection gave is gone.
    case ReadSource::connection: return Diagnosis();
  }
  throw std::logic_error("unknown source");
}

// What a text that names a file or a URL was perhaps meant to be read with.
std::string not_json_hint(SEXP txt) {
  const std::string_view text = utf8_view(STRING_ELT(txt, 0));
  if (text.size() > 4096 || text.find_first_of("\n{}[]") != std::string_view::npos) return "";
  for (const char *scheme : {"http://", "https://", "ftp://"}) {
    if (text.substr(0, std::strlen(scheme)) == scheme)
      return "; to read from a URL, use from_json(readLines(url(...))), or download the file and use read_json()";
  }
  const PathKind kind = path_kind(require_path(txt));
  if (kind == PathKind::readable || kind == PathKind::unreadable) return "; the text names a file: read it with read_json()";
  return "";
}

// The message for a syntax error in `input` read from `from`: what failed
// ("invalid JSON input", "invalid JSON file", "invalid JSON in record 7"),
// then " at line 3, column 14 (byte 52): " and the reason. `plain` when the
// second pass finds nothing.
std::string syntax_error_message(SEXP input, ReadSource from, const std::string &plain) {
  const Diagnosis diagnosis = diagnose_source(input, from);
  if (!diagnosis.found) return plain;
  std::string what;
  switch (from) {
    case ReadSource::text: what = "invalid JSON input"; break;
    case ReadSource::file: what = "invalid JSON file"; break;
    case ReadSource::connection: what = "invalid JSON input"; break;
    case ReadSource::lines:
    case ReadSource::records: what = "invalid JSON in record " + std::to_string(diagnosis.record); break;
  }
  std::string message = placed_message(what, diagnosis);
  if (from == ReadSource::text) message += not_json_hint(input);
  return message;
}

// Why the file at `path` could not be opened, where the system tells.
std::string open_failure_message(const char *path, const std::string &plain) {
  switch (path_kind(path)) {
    case PathKind::missing: return plain + ": no such file";
    case PathKind::directory: return plain + ": is a directory";
    case PathKind::unreadable: return plain + ": permission denied";
    case PathKind::readable: break;
  }
  return plain;
}

// What `open()` makes of the file at `path`; its failure to open the file,
// which names no reason, is told with the reason the path's kind gives.
template <class Open>
auto opened_with_reason(const char *path, Open open) {
  try {
    return open();
  } catch (const std::runtime_error &e) {
    if (std::string_view(e.what()) != "cannot open JSON file") throw;
    throw std::runtime_error(open_failure_message(path, e.what()));
  }
}

}  // namespace

}  // namespace quillet

using namespace quillet;

SEXP quillet_from_json(SEXP txt, SEXP simplifyVector, SEXP simplifyDataFrame, SEXP simplifyMatrix) {
  return run_reading([&] {
    require_text(txt);
    return read_text(txt, require_switches(simplifyVector, simplifyDataFrame, simplifyMatrix));
  });
}

SEXP quillet_from_ndjson(SEXP lines, SEXP simplifyVector, SEXP simplifyDataFrame,
                         SEXP simplifyMatrix) {
  return run_reading([&] {
    require_lines(lines);
    return read_lines(lines, require_switches(simplifyVector, simplifyDataFrame, simplifyMatrix));
  });
}

SEXP quillet_read_json(SEXP path, SEXP simplifyVector, SEXP simplifyDataFrame, SEXP simplifyMatrix) {
  return run_reading([&] {
    // The path's type is checked before the switches, its translation after.
    require_one_path(path);
    const Simplify simplify = require_switches(simplifyVector, simplifyDataFrame, simplifyMatrix);
    return read_file(require_path(path), simplify, FileMessages::fixed);
  });
}

SEXP quillet_read_ndjson(SEXP path, SEXP simplifyVector, SEXP simplifyDataFrame,
                         SEXP simplifyMatrix) {
  return run_reading([&] {
    require_one_path(path);
    const Simplify simplify = require_switches(simplifyVector, simplifyDataFrame, simplifyMatrix);
    return read_records(require_path(path), simplify, ColumnSelection());
  });
}

SEXP quillet_read(SEXP input, SEXP source, SEXP options) {
  return run_reading([&] {
    const ReadSource from = require_input(input, source);
    const Simplify simplify = require_read_options(options);
    // Where and why the input is invalid is found only once it has been
    // refused, so that valid input pays nothing for it. Files refused by
    // the window are the R function's to read again.
    try {
      switch (from) {
        case ReadSource::text: return read_text(input, simplify, require_query(options));
        case ReadSource::lines: return read_lines(input, simplify);
        case ReadSource::file:
          return read_file(require_path(input), simplify, FileMessages::with_reasons, require_query(options));
        case ReadSource::records: return read_records(require_path(input), simplify, require_columns(options));
        case ReadSource::connection: return read_connection(input, simplify, require_query(options));
      }
    } catch (const syntax_error &e) {
      throw std::invalid_argument(syntax_error_message(input, from, e.what()));
    } catch (const std::runtime_error &e) {
      // The opening's failure names no reason; the path's kind tells it.
      if (from == ReadSource::text || from == ReadSource::lines || from == ReadSource::connection ||
          std::string_view(e.what()) != "cannot open JSON file")
        throw;
      throw std::runtime_error(open_failure_message(require_path(input), e.what()));
    }
    throw std::logic_error("unknown source");
  });
}

SEXP quillet_records_open(SEXP path) {
  return run_reading([&] {
    // An R connection, open for reading, read through R on this thread.
    if (Rf_inherits(path, "connection")) {
      const unsigned threads = reading_threads();
      return make_handle<RecordFile>(
          records_tag(), [&] { return new RecordFile(std::make_unique<ConnectionInput>(path), threads, true); },
          path);
    }
    require_one_path(path);
    const unsigned threads = reading_threads();
    const char *file_name = require_path(path);
    return make_handle<RecordFile>(
        records_tag(), [&] { return opened_with_reason(file_name, [&] { return new RecordFile(file_name, threads, true); }); },
        path);
  });
}

SEXP quillet_records_take(SEXP handle, SEXP skip, SEXP n, SEXP options) {
  return run_reading([&] {
    RecordFile *file = records_of(handle);
    if (file == nullptr) throw std::invalid_argument("the record file is closed");
    const std::size_t passed = require_count(skip, "skip");
    const std::size_t wanted = require_count(n, "n");
    const Simplify simplify = require_read_options(options);
    const ColumnSelection selection = require_columns(options);
    Arena arena;
    std::vector<JsonValue> records;
    std::size_t first = 0;
    try {
      pass_over(*file, passed);
      first = file->taken() + 1;
      file->take(wanted, records, arena);
    } catch (const syntax_error &e) {
      // A file (kept by the handle by its name) is read again for the place;
      // a connection's bytes are gone.
      SEXP source = R_ExternalPtrProtected(handle);
      if (TYPEOF(source) != STRSXP) throw;
      throw std::invalid_argument(syntax_error_message(source, ReadSource::records, e.what()));
    }
    return convert_records(records, arena, simplify, selection, first);
  });
}

SEXP quillet_records_close(SEXP handle) {
  return run_reading([&] {
    records_of(handle);
    delete_handle_object<RecordFile>(handle);
    return R_NilValue;
  });
}

SEXP quillet_whole_open(SEXP path, SEXP skip, SEXP n_max, SEXP options) {
  return run_reading([&] {
    require_one_path(path);
    const Simplify simplify = require_read_options(options);
    ColumnSelection selection = require_columns(options);
    const std::size_t passed = require_count(skip, "skip");
    const std::size_t wanted = require_count(n_max, "n_max");
    const unsigned threads = reading_threads();
    const char *file_name = require_path(path);
    SEXP kept = PROTECT(with_r_unwind([&] {
      SEXP list = PROTECT(Rf_allocVector(VECSXP, 2));
      SET_VECTOR_ELT(list, 0, path);
      SET_VECTOR_ELT(list, 1, Rf_allocVector(VECSXP, 16));
      UNPROTECT(1);
      return list;
    }));
    SEXP handle = make_handle<WholeRead>(whole_tag(), [&] {
      return opened_with_reason(
          file_name, [&] { return new WholeRead(file_name, threads, simplify, std::move(selection), passed, wanted); });
    }, kept);
    UNPROTECT(1);
    return handle;
  });
}

SEXP quillet_whole_step(SEXP handle) {
  return run_reading([&] {
    WholeRead &read = *whole_of(handle);
    if (read.done) return R_NilValue;
    Arena arena;
    std::vector<JsonValue> records;
    std::size_t first = 0;
    try {
      pass_over(read.file, read.skip);
      read.skip = 0;
      first = read.file.taken() + 1;
      read.file.take(std::min(read.left, WholeRead::batch), records, arena);
    } catch (const syntax_error &e) {
      SEXP source = VECTOR_ELT(R_ExternalPtrProtected(handle), 0);
      throw std::invalid_argument(syntax_error_message(source, ReadSource::records, e.what()));
    }
    read.left -= records.size();
    read.done = records.size() < WholeRead::batch || read.left == 0;
    if (records.empty()) return R_NilValue;
    auto shape = std::make_unique<BatchFrame>();
    SEXP frame = convert_records(records, arena, read.simplify, read.selection, first, shape.get());
    if (!shape->made || shape->sparse) {
      // Nothing more is read: the caller reads it all again.
      read.refused = read.done = true;
      read.shapes.clear();
      SET_VECTOR_ELT(R_ExternalPtrProtected(handle), 1, R_NilValue);
      return R_NilValue;
    }
    read.shapes.push_back(std::move(shape));
    return with_r_unwind([&] {
      PROTECT(frame);
      add_part(handle, read.shapes.size() - 1, frame);
      UNPROTECT(1);
      return Rf_ScalarReal(static_cast<double>(read.file.bytes_read()));
    });
  });
}

SEXP quillet_whole_finish(SEXP handle) {
  return run_reading([&] {
    WholeRead &read = *whole_of(handle);
    if (read.refused) return R_NilValue;
    FrameJoin join;
    if (!read.shapes.empty() && !join.plan(whole_parts(handle), read.shapes, read.simplify.bigint_as_char))
      return R_NilValue;
    ReadContext ctx(read.simplify);
    SEXP value = with_r_unwind([&] {
      SEXP out = PROTECT(Rf_allocVector(VECSXP, 1));
      if (!read.shapes.empty()) SET_VECTOR_ELT(out, 0, join.build(ctx));
      UNPROTECT(1);
      return out;
    });
    SET_VECTOR_ELT(R_ExternalPtrProtected(handle), 1, R_NilValue);
    return value;
  });
}

SEXP quillet_whole_close(SEXP handle) {
  return run_reading([&] {
    handle_object<WholeRead>(handle, whole_tag(), "`handle` is not a whole read");
    delete_handle_object<WholeRead>(handle);
    return R_NilValue;
  });
}

SEXP quillet_diagnose(SEXP input, SEXP source) {
  return run_reading([&] {
    const ReadSource from = require_input(input, source);
    const std::string message = syntax_error_message(input, from, "");
    return with_r_unwind([&] { return message.empty() ? R_NilValue : Rf_mkString(message.c_str()); });
  });
}

SEXP quillet_validate(SEXP txt) {
  return run_reading([&] {
    const std::string_view text = require_json_text(txt);

    // The verdict is the parser's; validation runs the same grammar without
    // building the document it would otherwise throw away.
    const bool valid = is_valid_text(text);

    return with_r_unwind([&] { return Rf_ScalarLogical(valid); });
  });
}

SEXP quillet_minify(SEXP txt) {
  return run_reading([&] {
    const std::string_view text = require_json_text(txt);

    Text out;
    if (!minify(text, out)) throw std::runtime_error("invalid JSON input");

    return with_r_unwind([&] { return make_r_text(out.bytes.get(), out.size); });
  });
}

SEXP quillet_prettify(SEXP txt, SEXP indent) {
  return run_reading([&] {
    const std::string_view text = require_json_text(txt);
    const int width = require_indent(indent);

    require_valid_json(text);
    const std::optional<std::string> out = prettify(text, width, max_r_string);
    if (!out) throw std::length_error(text_too_long);

    return with_r_unwind([&] { return make_r_text(out->data(), out->size()); });
  });
}
