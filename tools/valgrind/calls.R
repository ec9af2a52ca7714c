# Every exported function on good and on failing input, for memcheck: the
# failures run the error paths, where memory is most easily lost.
library(quillet)
attempt <- function(expr) tryCatch(expr, error = function(e) conditionMessage(e))
df <- data.frame(a = 1:3, b = c("x", NA, "\u00e9"), d = as.Date("2024-01-01") + 0:2)
df$l <- list(1, "a", NULL); df$m <- matrix(1:6, 3)
v <- list(a = 1:3, b = list(x = "u", y = c(1.5, NA, Inf)), c = factor(c("p", "q")), t = Sys.time(), n = NULL)
p <- tempfile(fileext = ".json"); g <- tempfile(fileext = ".ndjson.gz")
out <- list(
  to_json(v), to_json(v, pretty = TRUE, digits = NA, na = "string", POSIXt = "mongo"),
  to_json(df, dataframe = "columns", rownames = TRUE), to_json(df, dataframe = "values"),
  to_json(matrix(rnorm(20), 4), digits = I(3)), write_json(v, p), read_json(p),
  write_ndjson(df), write_ndjson(df, g, batch_size = 2), read_ndjson(g),
  from_json(to_json(df)), validate_json("[1,"), minify_json(" [1, 2] "), prettify_json("[1,{}]"),
  attempt(to_json(list(1, complex(1)))), attempt(to_json(1, digits = -1)),
  attempt(write_json(list(1, sum), p)), attempt(write_ndjson(list(1, sum), g)),
  attempt(to_json(structure(1, class = "foo"))), attempt(write_json(1, "/nonexistent/x")),
  attempt(to_json(Sys.time(), time_format = "%Y")),
  attempt(.Call(getNativeSymbolInfo("quillet_to_json", "quillet"), Sys.time(),
                within(quillet:::writer_options(), time_format <- function(x) stop("no")))),
  attempt(.Call(getNativeSymbolInfo("quillet_stream_batch", "quillet"), list(1), NULL,
                quillet:::writer_options(), c(0, 1))),
  attempt(from_json("[1,")), attempt(read_json("/nonexistent")), attempt(from_ndjson(c("1", "["))),
  # Nested records: data frame and list columns, flattened, big integers,
  # and a failure half-way through a nested frame.
  from_json('[{"a":{"b":[1,2],"c":{"d":"x"}},"l":[{"k":1}]},null,{"a":{"c":null},"l":[[1,2],[3,4]]}]',
            flatten = TRUE),
  read_ndjson(g, flatten = TRUE),
  from_ndjson(c('{"id":12345678901234567890123,"u":{"v":9007199254740993}}', '{"id":1}'),
              bigint_as_char = TRUE),
  attempt(from_json('[{"a":{"b":1}},{"a":{"b":"\\u0000"}}]'))
)
# Lazy character vectors: made, read in part and whole, changed, serialised,
# collected, and a read that fails after one was allocated.
options(quillet.lazy_strings = TRUE)
strings <- paste0("[", paste(sprintf("\"s%d\\u00e9\"", 1:3000), collapse = ","), ",null]")
lazy <- from_json(strings)
frame <- from_json(to_json(data.frame(s = sprintf("v%d", 1:2000), n = 1:2000)))
lazy_out <- list(
  lazy[c(1, 3001, 17)], frame$s[[5]], sort(lazy)[1:3], unserialize(serialize(lazy, NULL))[2],
  local({ copy <- frame$s; copy[2] <- "changed"; copy[1:3] }),
  from_json(paste0("[", paste(rep("[\"a\",\"b\"]", 1500), collapse = ","), "]"))[1, ],
  attempt(from_json(paste0("[", paste(rep("\"x\"", 2000), collapse = ","), ",\"\\u0000\"]"))),
  attempt(local({ options(quillet.lazy_strings = "yes"); from_json("[1]") })))
options(quillet.lazy_strings = TRUE)
rm(lazy)
invisible(gc())
out <- c(out, lazy_out)
unlink(c(p, g))
cat("calls done:", length(out), "\n")
