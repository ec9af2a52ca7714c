# Joins a character vector of lines (as readLines returns them) into one JSON
# text; anything else is passed on unchanged, for the native check to judge.
json_text <- function(txt) {
  if (is.character(txt) && length(txt) > 1L && !anyNA(txt)) {
    paste(txt, collapse = "\n")
  } else {
    txt
  }
}

validate_json <- function(txt) {
  .Call(quillet_validate, json_text(txt))
}

minify_json <- function(txt) {
  .Call(quillet_minify, json_text(txt))
}

prettify_json <- function(txt, indent = 4L) {
  if (is.numeric(indent) && length(indent) == 1L && !is.na(indent) &&
      indent == trunc(indent) && abs(indent) <= .Machine$integer.max) {
    indent <- as.integer(indent)
  }
  .Call(quillet_prettify, json_text(txt), indent)
}
