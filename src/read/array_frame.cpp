// A JSON file whose document is an array of records, read as a data frame
// in two passes through the file window, straight into the frame's final
// columns (read/convert/frame_builder.h): the first pass gathers the
// columns, the second reads the same open file again and fills them. A gzip
// file is inflated on each pass. Memory holds the window, one batch of
// parsed records and the result, never the whole document.
#include <functional>
#include <memory>
#include <vector>

#include "common/file_status.h"
#include "host/interrupt.h"
#include "host/r_args.h"
#include "host/routines.h"
#include "host/unwind.h"
#include "read/convert/frame_builder.h"
#include "read/input/element_stream.h"
#include "read/input/file_input.h"
#include "read/read_request.h"
#include "read/run_reading.h"

namespace quillet {

namespace {

// Records a batch, as for the records of a newline-delimited file.
constexpr std::size_t batch = 16384;

using Take = std::function<bool(std::vector<JsonValue> &)>;

// Walks the elements of the document `input` holds, from its start, parsed
// on a thread of their own while `take` converts the batches before.
ElementWalk walk_input(ByteInput &input, const Take &take) {
  ElementStream elements(input, batch, raise_if_interrupted);
  ElementBatch next;
  while (elements.next(next))
    if (!take(next.elements)) return ElementWalk::stopped;
  return elements.outcome();
}

// Whether the file at `path` can be read twice: a regular file of known
// length (not a pipe, nor a file under /proc, which has none). Judged
// before opening: a pipe's opening would wait for a writer.
bool readable_twice(const char *path) {
  FileStatus status;
  return read_path_status(path, status) && is_regular_file(status) && status.st_size > 0;
}

}  // namespace

}  // namespace quillet

using namespace quillet;

SEXP quillet_array_frame(SEXP path, SEXP options) {
  return run_reading([&] {
    require_one_path(path);
    const Simplify simplify = require_read_options(options);
    const char *file_name = require_path(path);
    // Lazy character vectors are made only by the conversion of the whole
    // document.
    if (!simplify.data_frame || simplify.lazy_strings || !readable_twice(file_name)) return R_NilValue;
    FrameBuilder builder(simplify);
    std::unique_ptr<FileInput> opened;
    try {
      opened = std::make_unique<FileInput>(file_name);
    } catch (const open_error &) {
      return R_NilValue;
    }
    // Data compressed otherwise is the whole read's to refuse.
    if (opened->compression() != Compression::none && opened->compression() != Compression::gzip) return R_NilValue;
    const FileInput *first_file = nullptr;
    std::unique_ptr<ByteInput> first = open_record_input(std::move(opened), first_file);
    const ElementWalk gathered = walk_input(*first, [&](std::vector<JsonValue> &records) {
      return builder.gather(records);
    });
    first_file->require_unchanged();
    if (gathered != ElementWalk::done || builder.rows() == 0 || !builder.plan()) return R_NilValue;
    // The second pass reads the file the first opened, so that a file
    // renamed over the path meanwhile is not read, and judges it against
    // its state then, so that a change since is seen. The first input goes
    // first: its descriptor shares the position the second rewinds.
    InputFile::Again again = first_file->again();
    first.reset();
    const FileInput *second_file = nullptr;
    std::unique_ptr<ByteInput> second = open_record_input(std::move(again), second_file);
    SEXP frame = PROTECT(with_r_unwind([&] { return builder.allocate(); }));
    const ElementWalk filled = walk_input(*second, [&](std::vector<JsonValue> &records) {
      builder.next_context();
      with_r_unwind([&] {
        builder.fill(records);
        return R_NilValue;
      });
      return true;
    });
    second_file->require_unchanged();
    if (filled != ElementWalk::done) throw std::runtime_error("JSON file changed while it was read");
    SEXP value = with_r_unwind([&] {
      SEXP out = PROTECT(Rf_allocVector(VECSXP, 1));
      SET_VECTOR_ELT(out, 0, builder.finish(frame));
      UNPROTECT(1);
      return out;
    });
    UNPROTECT(1);
    return value;
  });
}
