#include "read/read_sources.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "host/connection_input.h"
#include "host/interrupt.h"
#include "host/r_args.h"
#include "host/r_strings.h"
#include "host/unwind.h"
#include "read/convert/convert.h"
#include "read/diagnose_input.h"
#include "read/input/byte_stream.h"
#include "read/input/compression.h"
#include "read/input/file_input.h"
#include "read/input/gzip_input.h"
#include "read/input/input_file.h"
#include "read/input/window.h"
#include "read/input/window_query.h"
#include "read/parse/json_pointer.h"
#include "read/parse/long_pass.h"
#include "read/parse/parse.h"
#include "read/records/record_file.h"
#include "read/records/record_parse.h"

namespace quillet {

namespace {

// The block in which bytes are read only to be passed over.
constexpr std::size_t drain_chunk = 65536;

// The document's root, or the values `named` that the `queries` name: one
// as it is, several as a list in their order.
SEXP convert_values(const Document &doc, const std::vector<JsonValue> &named, const Queries &queries,
                    const Simplify &simplify) {
  ReadContext ctx(simplify);
  return with_r_unwind([&] {
    if (queries.empty()) return convert_value(ctx, doc.root(), 0);
    if (queries.size() == 1) return convert_value(ctx, named[0], 0);
    SEXP values = PROTECT(Rf_allocVector(VECSXP, static_cast<R_xlen_t>(named.size())));
    for (std::size_t i = 0; i < named.size(); ++i)
      SET_VECTOR_ELT(values, static_cast<R_xlen_t>(i), convert_value(ctx, named[i], 0));
    UNPROTECT(1);
    return values;
  });
}

// A syntax error in the text `window` refused, reported from a reader of
// `kind` ("file", "input"): placed at once when the window held all the
// input, as the diagnosis needs only that text (a pipe's or a connection's
// bytes cannot be read again); otherwise a syntax_error, for the routine to
// place by reading the input again where it can.
[[noreturn]] void refuse_syntax(const FileWindow &window, const std::string &what, const char *kind) {
  const std::string_view text = window.whole_file();
  if (window.holds_whole_file() && text.find('\0') == std::string_view::npos) {
    const Diagnosis diagnosis = diagnose_text(text, std::string_view(kind) == "file" ? "file" : "text");
    if (diagnosis.found) throw std::invalid_argument(placed_message(what, diagnosis));
  }
  throw syntax_error(what);
}

// Reads the document in `window` into `doc`, or only the values `queries`
// name into `named` (in the document's arena), its stream walked to them in
// one pass; fails with the verdict's message. A pointer that names nothing
// fails only once the whole document has been found valid, as a query
// resolved in the parsed document fails.
// `unchanged` checks, whatever the verdict, that the input did not change
// while it was read. With reasons, an input that gave no byte because it
// was `empty` says so, and a syntax error is told apart from a token longer
// than the window (which only reading the input whole can take); `kind` is
// what the messages call the input ("file", "input").
template <class Unchanged>
void read_window_value(FileWindow &window, Document &doc, const Queries &queries, std::vector<JsonValue> &named,
                       Unchanged unchanged, FileMessages messages, bool empty, const char *kind) {
  std::string miss;
  WindowRead outcome;
  if (queries.empty()) {
    outcome = read_window_document(window, doc.arena(), doc.root());
  } else {
    std::vector<JsonPointer> pointers;
    pointers.reserve(queries.size());
    for (const std::string &query : queries) pointers.emplace_back(query);
    outcome = read_window_query(window, pointers, doc.arena(), named, miss);
  }
  unchanged();
  const std::string what = std::string("invalid JSON ") + kind;
  const std::string refused = what + " or token exceeds the input window";
  switch (outcome) {
    case WindowRead::ok: break;
    case WindowRead::long_token: throw std::invalid_argument(refused);
    case WindowRead::invalid:
      if (messages == FileMessages::fixed) throw std::invalid_argument(refused);
      if (window.bytes_read() == 0 && empty) throw std::invalid_argument(what + ": the " + kind + " is empty");
      refuse_syntax(window, what, kind);
    case WindowRead::no_document: throw std::invalid_argument(what + ": no document found");
    case WindowRead::trailing_content: throw std::invalid_argument(what + ": unexpected content after the document");
  }
  if (!miss.empty()) throw std::invalid_argument(miss);
}

// Reads `input` to its end, dropping its bytes, a block at a time.
void drain(ByteInput &input) {
  const std::unique_ptr<Byte[]> buffer(new Byte[drain_chunk]);
  while (!input.at_end()) {
    input.read(buffer.get(), drain_chunk);
    call_long_pass_hook();
  }
}

// The gzip file `compressed`, inflated as it streams through the window.
SEXP read_gzip_file(std::unique_ptr<FileInput> compressed, const Simplify &simplify, const Queries &queries) {
  Document doc;
  std::vector<JsonValue> named;
  {
    const FileInput &file = *compressed;
    GzipInput inflated(std::move(compressed));
    ByteStream stream(inflated);
    FileWindow window(stream);
    try {
      read_window_value(window, doc, queries, named, [&] { file.require_unchanged(); }, FileMessages::with_reasons,
                        true, "file");
    } catch (const std::invalid_argument &) {
      // Damage to the data is what makes the text it inflates to invalid:
      // the rest is inflated, so that the integrity checks may say so.
      drain(inflated);
      throw;
    }
  }
  return convert_values(doc, named, queries, simplify);
}

// The file opened once, its first block telling whether it is gzip data:
// a pipe or a FIFO gives its bytes once, and would block a second opening.
SEXP read_file_with_reasons(const char *file_name, const Simplify &simplify, const Queries &queries) {
  auto file = std::make_unique<FileInput>(file_name);
  if (file->compression() == Compression::gzip) return read_gzip_file(std::move(file), simplify, queries);
  refuse_compressed(file->compression());
  Document doc;
  std::vector<JsonValue> named;
  {
    ByteStream stream(*file);
    FileWindow window(stream);
    read_window_value(window, doc, queries, named, [&] { file->require_unchanged(); }, FileMessages::with_reasons,
                      true, "file");
  }
  return convert_values(doc, named, queries, simplify);
}

}  // namespace

SEXP read_text(SEXP txt, const Simplify &simplify, const Queries &queries) {
  const std::string_view text = utf8_view(STRING_ELT(txt, 0));

  Document doc;
  if (!parse_document(text, doc)) throw syntax_error("invalid JSON input");
  std::vector<JsonValue> named;
  named.reserve(queries.size());
  for (const std::string &query : queries) named.push_back(resolve_pointer(doc.root(), query));
  return convert_values(doc, named, queries, simplify);
}

SEXP read_lines(SEXP lines, const Simplify &simplify) {
  const R_xlen_t n = XLENGTH(lines);
  if (n == 0) return R_NilValue;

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

SEXP read_file(const char *file_name, const Simplify &simplify, FileMessages messages,
               const Queries &queries) {
  if (messages == FileMessages::with_reasons) return read_file_with_reasons(file_name, simplify, queries);
  Document doc;
  std::vector<JsonValue> named;
  {
    // The file and its window are needed only for the parse.
    InputFile file(file_name);
    FileStream stream(file);
    FileWindow window(stream);
    // Whatever the verdict, it was reached on text that may mix what the
    // file held before and after a change.
    read_window_value(window, doc, queries, named, [&] { file.require_unchanged(); }, messages, !file.read_failed(),
                      "file");
  }
  return convert_values(doc, named, queries, simplify);
}

// Its bytes cannot be read again: a syntax error is placed when the window
// held everything it gave, and otherwise told without a place.
SEXP read_connection(SEXP connection, const Simplify &simplify, const Queries &queries) {
  Document doc;
  std::vector<JsonValue> named;
  {
    ConnectionInput input(connection);
    ByteStream stream(input);
    FileWindow window(stream);
    read_window_value(window, doc, queries, named, [] {}, FileMessages::with_reasons, false, "input");
  }
  return convert_values(doc, named, queries, simplify);
}

SEXP read_records(const char *file_name, unsigned threads, const Simplify &simplify,
                  const ColumnSelection &selection) {
  Arena arena;
  std::vector<JsonValue> records;
  read_record_file(file_name, threads, arena, records);
  return convert_records(records, arena, simplify, selection, 1);
}

SEXP convert_records(std::vector<JsonValue> &records, Arena &arena, Simplify simplify,
                     const ColumnSelection &selection, std::size_t first, BatchFrame *shape) {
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

}  // namespace quillet
