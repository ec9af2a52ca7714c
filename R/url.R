# URLs read by read_json() and read_ndjson(), as jsonlite users read them.

# When `path` is one string naming a URL (http://, https://, ftp:// or
# file://), a connection to it opened for reading through R's url(), in
# gzcon(), which inflates gzip's bytes and passes any others through; NULL
# for anything else. The caller closes the connection. A URL that cannot be
# opened fails, from `call`, with the reason R gives ("cannot open URL
# '...': HTTP status was '404 Not Found'").
url_connection <- function(path, call) {
  if (!(is.character(path) && length(path) == 1L && !is.na(path) &&
        grepl("^(https?|ftp|file)://", path, ignore.case = TRUE))) {
    return(NULL)
  }
  con <- url(path)
  # R tells why in a warning before its error says only that it failed.
  reason <- NULL
  opened <- tryCatch(
    withCallingHandlers(open(con, "rb"), warning = function(w) {
      reason <<- conditionMessage(w)
      invokeRestart("muffleWarning")
    }),
    error = function(e) {
      close(con)
      e
    })
  if (inherits(opened, "error")) {
    stop(simpleError(if (is.null(reason)) conditionMessage(opened) else reason, call))
  }
  gzcon(con)
}
