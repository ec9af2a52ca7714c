// The registered .Call routines.
#pragma once

#define R_NO_REMAP
#include <Rinternals.h>

extern "C" {
SEXP quillet_to_json(SEXP x, SEXP options);
SEXP quillet_write_json(SEXP x, SEXP path, SEXP options);
SEXP quillet_stream_batch(SEXP x, SEXP path, SEXP options, SEXP range);
SEXP quillet_from_json(SEXP txt, SEXP simplifyVector, SEXP simplifyDataFrame,
                       SEXP simplifyMatrix);
SEXP quillet_from_ndjson(SEXP lines, SEXP simplifyVector, SEXP simplifyDataFrame,
                         SEXP simplifyMatrix);
SEXP quillet_read_json(SEXP path, SEXP simplifyVector, SEXP simplifyDataFrame,
                       SEXP simplifyMatrix);
SEXP quillet_validate(SEXP txt);
SEXP quillet_minify(SEXP txt);
SEXP quillet_prettify(SEXP txt, SEXP indent);
SEXP quillet_read_ndjson(SEXP path, SEXP simplifyVector, SEXP simplifyDataFrame,
                         SEXP simplifyMatrix);
// The package's own, after the nine: reading from `source` ("text", "lines",
// "file" or "records") with the list of `options`, records becoming frames
// with nested columns.
SEXP quillet_read(SEXP input, SEXP source, SEXP options);
// to_json()'s: quillet_to_json, but a value that cannot be written is told
// with its type and where in `x` it stands.
SEXP quillet_json_text(SEXP x, SEXP options);
// An output written in several calls: opened (a file, replacing or
// appending to `path`, gzip-compressed or not; memory, for a NULL `path`;
// or an R connection open for writing, in text mode or not), given a value
// as quillet_write_json writes it or batches of records as
// quillet_stream_batch writes them, and closed, making the write final
// (`commit`; memory gives its text) or undoing it (a connection keeps what
// it was given). Failures are told as quillet_json_text tells them, and a
// file that cannot be opened with its path and the system's reason.
SEXP quillet_output_open(SEXP path, SEXP append, SEXP gzip);
SEXP quillet_output_connection(SEXP connection, SEXP text);
SEXP quillet_output_value(SEXP handle, SEXP x, SEXP options);
SEXP quillet_output_records(SEXP handle, SEXP x, SEXP options, SEXP range);
SEXP quillet_output_close(SEXP handle, SEXP commit);
// The records of a newline-delimited file taken in batches: opened, taken
// (passing over `skip`, then converting up to `n` with the reading
// options; NULL once none is left) and closed, also when dropped unclosed.
SEXP quillet_records_open(SEXP path);
SEXP quillet_records_take(SEXP handle, SEXP skip, SEXP n, SEXP options);
SEXP quillet_records_close(SEXP handle);
// A file's records read whole (or `skip` and `n_max` of them), converted
// batch by batch: opened, stepped (each step a batch, giving the bytes of
// the file read so far, NULL at the end), then finished: a list of the
// result, or NULL when the batches cannot be joined exactly and the records
// are to be converted at once.
SEXP quillet_whole_open(SEXP path, SEXP skip, SEXP n_max, SEXP options);
SEXP quillet_whole_step(SEXP handle);
SEXP quillet_whole_finish(SEXP handle);
SEXP quillet_whole_close(SEXP handle);
// A regular file's records read whole (or `skip` and `n_max` of them) in
// two passes, straight into the final columns of their frame: opened,
// stepped (each step a batch of either pass, giving half the bytes of the
// file read by both passes so far, NULL at the end), then finished: a list
// of the result, or NULL when the records make no frame built so (no frame,
// or one with data frame columns) and are to be read another way.
SEXP quillet_columns_open(SEXP path, SEXP skip, SEXP n_max, SEXP options);
SEXP quillet_columns_step(SEXP handle);
SEXP quillet_columns_finish(SEXP handle);
SEXP quillet_columns_close(SEXP handle);
// The JSON file at `path`, when its document is an array of records that
// make a data frame of atomic and list columns and `options` (as
// quillet_read takes them, without a query) simplify data frames: a list of
// the frame, read in two passes through the file window. NULL for any other
// file or document, and for an invalid one, for quillet_read to read (and
// to give its error).
SEXP quillet_array_frame(SEXP path, SEXP options);
// Why reading `input` from `source` (as quillet_read takes them) fails:
// NULL when its syntax is valid, else the message of a syntax error with
// the place and the reason of the first error, as quillet_read gives it.
SEXP quillet_diagnose(SEXP input, SEXP source);
}
