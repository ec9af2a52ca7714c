# Unmarked strings under locales whose native encoding is not UTF-8.

locale_script <- '
args <- commandArgs(TRUE)
library(quillet, lib.loc = args[1])
hex <- function(s) paste(as.character(charToRaw(s)), collapse = "")
bytes <- function(...) rawToChar(as.raw(c(...)))
# ["caf\\u00e9"] in UTF-8 in a file, and "caf\\u00e9" in Latin-1: as read here,
# both are unmarked.
path <- tempfile()
writeBin(as.raw(c(0x5b, 0x22, 0x63, 0x61, 0x66, 0xc3, 0xa9, 0x22, 0x5d, 0x0a)), path)
lines <- readLines(path)
latin1_text <- bytes(0x22, 0x63, 0x61, 0x66, 0xe9, 0x22)
cat("locale", Sys.getlocale("LC_CTYPE"), "\\n")
cat("unmarked", Encoding(lines), "\\n")
value <- from_json(lines)
cat("from_json", hex(value), Encoding(value), "\\n")
cat("from_ndjson", hex(from_ndjson(lines)), "\\n")
cat("validate", validate_json(lines), "\\n")
cat("minify", hex(minify_json(lines)), "\\n")
cat("to_json", hex(to_json(bytes(0x63, 0x61, 0x66, 0xc3, 0xa9), auto_unbox = TRUE)), "\\n")
cat("not_utf8", tryCatch(from_json(latin1_text), error = conditionMessage), "\\n")
marked <- latin1_text
Encoding(marked) <- "latin1"
cat("marked_latin1", hex(from_json(marked)), "\\n")

# A Latin-1 locale, where there is one, translates unmarked strings.
found <- FALSE
for (name in c("de_DE.ISO-8859-1", "de_DE.iso88591", "en_US.ISO-8859-1", "en_US.iso88591")) {
  if (nzchar(suppressWarnings(Sys.setlocale("LC_CTYPE", name)))) {
    found <- TRUE
    break
  }
}
if (found) {
  cat("latin1_locale", hex(from_json(latin1_text)), hex(from_json(lines)), "\\n")
  invisible(Sys.setlocale("LC_CTYPE", "C"))
  cat("back_to_c", hex(from_json(lines)), "\\n")
}
'

test_that("unmarked strings are read as UTF-8 in the C locale, translated in a Latin-1 one", {
  lines <- run_child_script(locale_script, env = c("LC_ALL=C", "LANG=C", "LANGUAGE=C"))
  info <- paste(lines, collapse = "\n")
  cafe <- "636166c3a9"
  expected <- list(
    locale = "C",
    unmarked = "unknown",
    from_json = paste(cafe, "UTF-8"),
    from_ndjson = cafe,
    validate = "TRUE",
    minify = paste0("5b22", cafe, "225d"),
    to_json = paste0("22", cafe, "22"),
    not_utf8 = "invalid JSON input at line 1, column 5 (byte 4): invalid UTF-8 in a string",
    marked_latin1 = cafe
  )
  for (key in names(expected)) {
    expect_identical(child_value(lines, key), expected[[key]], info = paste(key, info, sep = "\n"))
  }
  skip_if(is.na(child_value(lines, "latin1_locale")), "no Latin-1 locale")
  # There the UTF-8 bytes of the file are two Latin-1 characters each.
  expect_identical(child_value(lines, "latin1_locale"), paste(cafe, "636166c383c2a9"), info = info)
  expect_identical(child_value(lines, "back_to_c"), cafe, info = info)
})

# Every reading and writing function, given a name that the C locale's ASCII
# cannot hold, in a directory of its own; prints each message, then what the
# directory holds.
untranslatable_path_script <- '
args <- commandArgs(TRUE)
library(quillet, lib.loc = args[1])
dir <- tempfile()
dir.create(dir)
setwd(dir)
name <- "d\\u00e4t.json"
said <- function(key, expr) {
  message <- tryCatch(suppressWarnings({ expr; "no error" }), error = conditionMessage)
  cat(key, message, "\\n")
}
said("write_json", write_json(1, name))
said("write_ndjson", write_ndjson(list(1), name))
said("write_ndjson_append", write_ndjson(list(1), name, append = TRUE))
said("write_ndjson_gzip", write_ndjson(list(1), paste0(name, ".gz"), append = TRUE))
said("read_json", read_json(name))
said("read_ndjson", read_ndjson(name))
said("read_json_routine", .Call(quillet:::quillet_read_json, name, TRUE, TRUE, TRUE))
cat("files", length(list.files(all.files = TRUE, no.. = TRUE)), "\\n")
said("ascii", { write_json(list(a = 1), "ascii.json"); stopifnot(identical(read_json("ascii.json"), list(a = list(1L)))) })
'

test_that("a path that the native encoding cannot hold is refused, not changed", {
  lines <- run_child_script(untranslatable_path_script, env = c("LC_ALL=C", "LANG=C", "LANGUAGE=C"))
  info <- paste(lines, collapse = "\n")
  refused <- "^unable to translate 'd<U\\+00E4>t\\.json(\\.gz)?' to native encoding$"
  for (key in c("write_json", "write_ndjson", "write_ndjson_append", "read_json", "read_ndjson",
                "read_json_routine")) {
    expect_match(child_value(lines, key), refused, info = paste(key, info, sep = "\n"))
  }
  # gzip members are written through an R connection, which refuses the name.
  expect_false(identical(child_value(lines, "write_ndjson_gzip"), "no error"), info = info)
  expect_identical(child_value(lines, "files"), "0", info = info)
  expect_identical(child_value(lines, "ascii"), "no error", info = info)
})
