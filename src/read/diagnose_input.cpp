#include "read/diagnose_input.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "common/path_kind.h"
#include "host/interrupt.h"
#include "host/r_args.h"
#include "host/r_strings.h"
#include "host/unwind.h"
#include "read/input/file_input.h"
#include "read/input/gzip_input.h"
#include "read/parse/parse.h"
#include "read/records/record_file.h"
#include "read/records/record_parse.h"

namespace quillet {

namespace {

// The block in which a file's bytes are read for the diagnosis.
constexpr std::size_t diagnose_chunk = 65536;

// Lines and texts are diagnosed as the readers read them; files as raw
// bytes, through a small buffer, however large they are.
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
      // The file is opened anew, so a change to it during this pass is told
      // as a change, not as a syntax error found (or missed) in text that
      // mixes old and new content.
      auto file = std::make_unique<FileInput>(require_path(input));
      const FileInput &opened = *file;
      std::unique_ptr<ByteInput> text = std::move(file);
      if (opened.compression() == Compression::gzip) text = std::make_unique<GzipInput>(std::move(text));
      const Diagnosis diagnosis = diagnose_input(*text, DiagnoseLayout::one_text, "file");
      opened.require_unchanged();
      return diagnosis;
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
      return "; the text is a URL: read it with read_json()";
  }
  const PathKind kind = path_kind(require_path(txt));
  if (kind == PathKind::readable || kind == PathKind::unreadable) return "; the text names a file: read it with read_json()";
  return "";
}

}  // namespace

std::string placed_message(const std::string &what, const Diagnosis &diagnosis) {
  char place[96];
  std::snprintf(place, sizeof place, " at line %llu, column %llu (byte %llu): ",
                static_cast<unsigned long long>(diagnosis.place.line),
                static_cast<unsigned long long>(diagnosis.place.column),
                static_cast<unsigned long long>(diagnosis.place.byte));
  return what + place + diagnosis.reason;
}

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

std::string open_failure_message(const char *path) {
  const std::string plain = open_error().what();
  switch (path_kind(path)) {
    case PathKind::missing: return plain + ": no such file";
    case PathKind::directory: return plain + ": is a directory";
    case PathKind::unreadable: return plain + ": permission denied";
    case PathKind::readable: break;
  }
  return plain;
}

}  // namespace quillet
