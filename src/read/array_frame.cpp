// A JSON file whose document is an array of records, read as a data frame
// in two passes through the file window, straight into the frame's final
// columns (read/convert/frame_builder.h): the first pass gathers the
// columns, the second reads the same open file again and fills them. Memory
// holds the window, one batch of parsed records and the result, never the
// whole document.
#include <functional>
#include <vector>

#include "common/file_status.h"
#include "host/r_args.h"
#include "host/routines.h"
#include "host/unwind.h"
#include "read/convert/frame_builder.h"
#include "read/input/input_file.h"
#include "read/input/window.h"
#include "read/input/window_elements.h"
#include "read/read_request.h"
#include "read/run_reading.h"

namespace quillet {

namespace {

// Records a batch, as for the records of a newline-delimited file.
constexpr std::size_t batch = 16384;

using Take = std::function<bool(std::vector<JsonValue> &)>;

// Walks the elements of `file`'s document from its start.
ElementWalk walk_file(InputFile &file, const Take &take) {
  FileStream stream(file);
  FileWindow window(stream);
  return walk_window_elements(window, batch, take);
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
    std::unique_ptr<InputFile> first;
    try {
      first = std::make_unique<InputFile>(file_name);
    } catch (const open_error &) {
      return R_NilValue;
    }
    const ElementWalk gathered = walk_file(*first, [&](std::vector<JsonValue> &records) {
      return builder.gather(records);
    });
    first->require_unchanged();
    if (gathered != ElementWalk::done || builder.rows() == 0 || !builder.plan()) return R_NilValue;
    // The second pass reads the file the first opened, so that a file
    // renamed over the path meanwhile is not read, and judges it against
    // its state then, so that a change since is seen.
    InputFile second(first->again());
    first.reset();
    SEXP frame = PROTECT(with_r_unwind([&] { return builder.allocate(); }));
    const ElementWalk filled = walk_file(second, [&](std::vector<JsonValue> &records) {
      builder.next_context();
      with_r_unwind([&] {
        builder.fill(records);
        return R_NilValue;
      });
      return true;
    });
    second.require_unchanged();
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
