# minify_json() and prettify_json(): re-laying JSON text token by token.

# The message of the error `expr` raises, or NA when it raises none.
error_text <- function(expr) {
  tryCatch({
    expr
    NA_character_
  }, error = conditionMessage)
}

# `n` arrays nested in one another, "[[...]]".
nested_arrays <- function(n) paste0(strrep("[", n), strrep("]", n))

# Checks `tool` on a table with columns input, expected (and indent).
expect_table <- function(tool, table) {
  for (i in seq_len(nrow(table))) {
    args <- list(table$input[i])
    if (!is.null(table$indent)) args$indent <- table$indent[i]
    expect_identical(do.call(tool, args), table$expected[i],
                     info = paste0("input: ", table$input[i]))
  }
}

long_string <- paste0('"', strrep('ab\\"cd\\\\ e', 2000), 'x\\\\"')

test_that("minify removes whitespace between tokens and nothing else", {
  expect_table(minify_json, data.frame(
    stringsAsFactors = FALSE,
    input = c(
      ' { "a" : [ 1 , 2.50 ] , "b" : "x y" } ',
      " 1 ",
      "[1, 2]",
      '\t[\r\n true ,false,\nnull ]\n',
      '{"a":1,"a":2}',
      '"\\u0000"',
      '[ "\\u00e9" , "\\"q\\"" , "a\\\\" , "\\/" , " , : [ ] " ]',
      "[ -0 , 1E+2 , 1e-3 , 0.10 , -12.5e+07 ]",
      "{ } ",
      paste0("[ ", long_string, " , 1 ]")
    ),
    expected = c(
      '{"a":[1,2.50],"b":"x y"}',
      "1",
      "[1,2]",
      "[true,false,null]",
      '{"a":1,"a":2}',
      '"\\u0000"',
      '["\\u00e9","\\"q\\"","a\\\\","\\/"," , : [ ] "]',
      "[-0,1E+2,1e-3,0.10,-12.5e+07]",
      "{}",
      paste0("[", long_string, ",1]")
    )
  ))
})

test_that("minify returns one UTF-8 string without attributes", {
  out <- minify_json('{ "caf\u00e9" : "\u00e9t\u00e9" }')
  expect_identical(out, '{"caf\u00e9":"\u00e9t\u00e9"}')
  expect_identical(Encoding(out), "UTF-8")
  latin1 <- iconv('[ "\u00e9" ]', "UTF-8", "latin1")
  expect_identical(Encoding(latin1), "latin1")
  expect_identical(minify_json(latin1), '["\u00e9"]')
})

test_that("a character vector of lines is read as one text", {
  expect_identical(minify_json(c("{", '  "a": [1,', "    2]", "}")), '{"a":[1,2]}')
  expect_identical(prettify_json(c("[1,", "2]"), 0L), "[\n1,\n2\n]")
})

test_that("prettify gives the documented layout", {
  expect_identical(
    prettify_json('{"a":[1,2],"b":{}}', 2L),
    paste('{', '  "a": [', '    1,', '    2', '  ],', '  "b": {}', '}', sep = "\n")
  )
  expect_identical(
    prettify_json('[{"x":null,"y":[true,false]}]'),
    paste('[', '    {', '        "x": null,', '        "y": [',
          '            true,', '            false', '        ]', '    }', ']',
          sep = "\n")
  )
})

test_that("prettify keeps tokens, empty containers and scalars as written", {
  expect_table(prettify_json, data.frame(
    stringsAsFactors = FALSE,
    indent = c(2L, 2L, 2L, 2L, 2L, 0L, 0L, 3L, 3L, 3L, 1L, 1L, 2L),
    input = c(
      "[]",
      "[ ]",
      "{\n}",
      '{"a":[]}',
      "[[],{}]",
      "[1,2]",
      '{"a":{"b":[1]}}',
      ' "a b" ',
      "true",
      "\r\n 1E+2 \t",
      '{"a":1,"a":2}',
      '["\\u0000","\\u00e9","\\"",2.50]',
      '{"k":"a, b: [c] {}"}'
    ),
    expected = c(
      "[]",
      "[\n  \n]",
      "{\n  \n}",
      '{\n  "a": []\n}',
      "[\n  [],\n  {}\n]",
      "[\n1,\n2\n]",
      '{\n"a": {\n"b": [\n1\n]\n}\n}',
      '"a b"',
      "true",
      "1E+2",
      '{\n "a": 1,\n "a": 2\n}',
      '[\n "\\u0000",\n "\\u00e9",\n "\\"",\n 2.50\n]',
      '{\n  "k": "a, b: [c] {}"\n}'
    )
  ))
})

test_that("indent runs from 0 to 64 and must be one integer", {
  expect_identical(prettify_json("[1]", 64L), paste0("[\n", strrep(" ", 64), "1\n]"))
  expect_identical(prettify_json("[1]", 0L), "[\n1\n]")
  bad <- list(65L, -1L, NA_integer_, c(1L, 2L), integer(0), 2.5, "2", TRUE, NULL)
  for (indent in bad) {
    expect_identical(error_text(prettify_json("[1]", indent)),
                     "indent must be a number between 0 and 64",
                     info = deparse(indent))
  }
})

test_that("the R function accepts a whole double indent, the routine does not", {
  expect_identical(prettify_json("[1]", 2), prettify_json("[1]", 2L))
  expect_identical(prettify_json("[1]", 64), prettify_json("[1]", 64L))
  expect_identical(error_text(.Call(quillet:::quillet_prettify, "[1]", 2)),
                   "indent must be a number between 0 and 64")
  expect_identical(.Call(quillet:::quillet_prettify, "[1]", 2L), "[\n  1\n]")
})

test_that("arguments are checked txt first, then indent, then the text", {
  expect_identical(error_text(prettify_json("[1,]", 65L)),
                   "indent must be a number between 0 and 64")
  expect_identical(error_text(prettify_json(NA_character_, 65L)),
                   "txt must be one JSON string")
  expect_identical(error_text(prettify_json(1, "x")), "txt must be one JSON string")
})

test_that("txt must be one non-missing string", {
  bad <- list(NA_character_, 1, NULL, character(0), c("[1]", NA), list("[1]"))
  for (txt in bad) {
    expect_identical(error_text(minify_json(txt)), "txt must be one JSON string",
                     info = deparse(txt))
    expect_identical(error_text(prettify_json(txt)), "txt must be one JSON string",
                     info = deparse(txt))
  }
  # Only the R function joins lines; the routines take exactly one string.
  expect_identical(error_text(.Call(quillet:::quillet_minify, c("[1]", "[2]"))),
                   "txt must be one JSON string")
  expect_identical(error_text(.Call(quillet:::quillet_prettify, c("[1]", "[2]"), 2L)),
                   "txt must be one JSON string")
})

test_that("invalid JSON is refused by both tools", {
  invalid <- c("[1,]", "", "   ", '{"a":1} x', "/* x */ 1", "[1] [2]", "01",
               "{'a':1}", '"tab\there"', "[1 2]")
  for (txt in invalid) {
    expect_identical(error_text(minify_json(txt)), "invalid JSON input", info = txt)
    expect_identical(error_text(prettify_json(txt, 2L)), "invalid JSON input", info = txt)
  }
})

test_that("256 nested arrays are laid out and 257 are refused", {
  deepest <- nested_arrays(256)
  expect_identical(minify_json(paste0(" ", deepest, " ")), deepest)
  # Each level opens on its own line; the innermost pair stays "[]".
  depth <- 0:254
  expected <- paste(c(paste0(strrep(" ", 2 * depth), "["),
                      paste0(strrep(" ", 2 * 255), "[]"),
                      paste0(strrep(" ", 2 * rev(depth)), "]")),
                    collapse = "\n")
  expect_identical(prettify_json(deepest, 2L), expected)

  too_deep <- nested_arrays(257)
  expect_identical(error_text(minify_json(too_deep)), "invalid JSON input")
  expect_identical(error_text(prettify_json(too_deep, 2L)), "invalid JSON input")
})

prettify_limit_script <- paste0('
args <- commandArgs(TRUE)
library(quillet, lib.loc = args[1])
# 400 KB of arrays nested 256 deep: over 3 GB when indented by 64 per level.
unit <- paste0(strrep("[", 255), "1", strrep("]", 255))
txt <- paste0("[", paste(rep(unit, 780), collapse = ","), "]")
', child_probe_point, '
cat("indent_64", tryCatch(prettify_json(txt, 64L), error = conditionMessage), "\\n")
cat("indent_0", identical(minify_json(prettify_json(txt, 0L)), txt), "\\n")
')

test_that("a layout beyond R's string limit fails before it takes the memory", {
  lines <- run_child_with_headroom(prettify_limit_script, 128 * 1024)
  info <- paste(lines, collapse = "\n")
  expect_identical(child_value(lines, "indent_64"), "JSON exceeds R's string-size limit", info = info)
  expect_identical(child_value(lines, "indent_0"), "TRUE", info = info)
})

test_that("re-laying prettified text does not depend on its old layout", {
  doc <- '{"a":[1,-2.5e3,{"b":null,"c":[]}],"d":"x\\ty, z: w","e":{},"f":[true,"\\""]}'
  four <- prettify_json(doc, 4L)
  variants <- list(
    four = four,
    tabs = gsub("    ", "\t", four, fixed = TRUE),
    crlf = gsub("\n", "\r\n", four, fixed = TRUE),
    tabs_crlf = gsub("\n", "\r\n", gsub("    ", "\t", four, fixed = TRUE), fixed = TRUE)
  )
  expect_false(identical(variants$tabs, four))
  for (name in names(variants)) {
    expect_identical(minify_json(variants[[name]]), doc, info = name)
    for (indent in c(0L, 2L, 4L, 7L)) {
      expect_identical(prettify_json(variants[[name]], indent),
                       prettify_json(minify_json(doc), indent),
                       info = paste(name, indent))
    }
  }
  expect_false(grepl("\r", prettify_json(variants$crlf, 2L), fixed = TRUE))
})
