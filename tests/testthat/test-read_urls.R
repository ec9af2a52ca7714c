# URLs read by read_json() and read_ndjson(), plain and gzip-compressed,
# from an HTTP server on the loopback interface that the test starts itself
# (never the internet), and from file:// URLs.

# Serves the files of `dir` over HTTP on 127.0.0.1 from a child process:
# python3's http.server, or else httpuv in a child R process. Returns the
# base URL and the server's process id; skips when neither can be started.
start_local_server <- function(dir) {
  answers <- function(address) {
    con <- url(address)
    on.exit(close(con))
    suppressWarnings(open(con, "rb"))
    TRUE
  }
  skip_on_cran()
  skip_if(Sys.which("sh") == "", "needs sh")
  httpuv <- nzchar(system.file(package = "httpuv"))
  python <- Sys.which("python3")
  skip_if(python == "" && !httpuv, "needs python3 or httpuv to serve files")
  for (attempt in 1:5) {
    port <- sample(20000:60000, 1)
    command <- if (python != "") {
      paste(shQuote(python), "-m http.server", port, "--bind 127.0.0.1 --directory", shQuote(dir))
    } else {
      script <- sprintf(paste0('httpuv::runServer("127.0.0.1", %d, list(staticPaths = list("/" = %s)))'),
                        port, deparse(dir))
      paste(shQuote(file.path(R.home("bin"), "Rscript")), "--vanilla -e", shQuote(script))
    }
    pid <- as.integer(system2("sh", c("-c", shQuote(paste(command, "> /dev/null 2>&1 & echo $!"))),
                              stdout = TRUE))
    base <- sprintf("http://127.0.0.1:%d/", port)
    # Waits for the server to answer, as long as it takes to start on a
    # slow machine; a server that exited (its port taken) is tried again.
    for (wait in 1:200) {
      up <- tryCatch(answers(paste0(base, "ready.txt")), error = function(e) FALSE)
      if (up) return(list(base = base, pid = pid))
      if (!isTRUE(tools::pskill(pid, 0L))) break
      Sys.sleep(0.05)
    }
    tools::pskill(pid)
  }
  skip("no local HTTP server could be started")
}

test_that("http and file URLs are read, gzip recognised by its bytes, as jsonlite's fromJSON() reads them", {
  dir <- tempfile("quillet-served-")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  writeLines("ok", file.path(dir, "ready.txt"))
  document <- '{"name": "caf\\u00e9", "values": [1, 2.5, null]}'
  lines <- c('{"id": 1, "tag": "a"}', '{"id": 2, "tag": null}', '{"id": 3, "tag": "c"}')
  writeLines(document, file.path(dir, "doc.json"))
  writeLines(lines, file.path(dir, "records.ndjson"))
  for (name in c("doc.json", "records.ndjson")) {
    con <- gzfile(file.path(dir, paste0(name, ".gz")), "wb")
    writeLines(readLines(file.path(dir, name)), con)
    close(con)
  }
  server <- start_local_server(dir)
  on.exit(tools::pskill(server$pid), add = TRUE, after = FALSE)
  before <- nrow(showConnections())
  expected_doc <- from_json(document, simplifyVector = FALSE)
  expected_records <- from_ndjson(lines)
  for (base in c(server$base, paste0("file://", dir, "/"))) {
    for (gz in c("", ".gz")) {
      info <- paste0(base, gz)
      expect_identical(read_json(paste0(base, "doc.json", gz)), expected_doc, info = info)
      expect_identical(read_json(paste0(base, "doc.json", gz), query = "/values/1"), 2.5, info = info)
      expect_identical(read_ndjson(paste0(base, "records.ndjson", gz)), expected_records, info = info)
      expect_identical(read_ndjson(paste0(base, "records.ndjson", gz), n_max = 2), expected_records[1:2, ],
                       info = info)
      batches <- list()
      read_ndjson(paste0(base, "records.ndjson", gz), batch_size = 2,
                  handler = function(batch) batches[[length(batches) + 1L]] <<- batch)
      expect_identical(lengths(lapply(batches, `[[`, "id")), c(2L, 1L), info = info)
    }
  }
  # Every connection opened for a URL is closed again.
  expect_identical(nrow(showConnections()), before)
  missing <- paste0(server$base, "missing.json")
  e <- tryCatch(read_json(missing), error = identity)
  expect_match(conditionMessage(e), "cannot open URL '.*missing.json': HTTP status was '404", fixed = FALSE)
  expect_identical(conditionCall(e), quote(read_json(missing)))
  expect_identical(nrow(showConnections()), before)
  # from_json() reads text only, and says where a URL is read.
  expect_match(error_text(from_json(paste0(server$base, "doc.json"))),
               "; the text is a URL: read it with read_json()", fixed = TRUE)
  skip_if_not_installed("jsonlite")
  expect_identical(read_json(paste0(server$base, "doc.json"), simplifyVector = TRUE),
                   jsonlite::fromJSON(paste0(server$base, "doc.json")))
})
