# read_ndjson() handing its batches to a real database through DBI, as the
# big-files vignette shows: every record lands once, in file order, with the
# declared column types, and an error in the handler ends the read.

skip_if_not_installed("DBI")
skip_if_not_installed("RSQLite")

# Runs `fun(con)` with a connection to a database file of its own that holds
# one empty table "sales" of the given SQL types; the database is deleted
# afterwards.
with_database <- function(fields, fun) {
  path <- tempfile(fileext = ".sqlite")
  con <- DBI::dbConnect(RSQLite::SQLite(), path)
  on.exit({
    DBI::dbDisconnect(con)
    unlink(path)
  })
  DBI::dbCreateTable(con, "sales", fields)
  fun(con)
}

# The rows of the table in the order they were appended.
stored_rows <- function(con) DBI::dbGetQuery(con, "SELECT id, shop, price FROM sales ORDER BY rowid")
stored_count <- function(con) DBI::dbGetQuery(con, "SELECT COUNT(*) AS n FROM sales")$n

# 25000 records, several chunks for the parser threads, with missing cells in
# every column; the prices of the first 10000 are whole numbers, so that an
# undeclared first batch would have an integer column where later ones have
# doubles.
sales <- data.frame(id = 1:25000,
                    shop = rep(c("north", "south", "east", NA), length.out = 25000),
                    price = c(rep(c(3, 40, NA), length.out = 10000), seq(0.5, by = 0.25, length.out = 15000)))
types <- c(id = "integer", shop = "character", price = "double")
fields <- c(id = "INTEGER", shop = "TEXT", price = "REAL")

test_that("every record reaches the table once, in order, with the declared types", {
  old <- options(quillet.threads = 4L)
  on.exit(options(old), add = TRUE)
  plain <- tempfile(fileext = ".ndjson")
  packed <- tempfile(fileext = ".ndjson.gz")
  on.exit(unlink(c(plain, packed)), add = TRUE)
  write_ndjson(sales, plain)
  write_ndjson(sales, packed)
  inputs <- list(plain = function() plain, gzip = function() packed,
                 connection = function() file(plain))
  for (input in names(inputs)) with_database(fields, function(con) {
    classes <- list()
    read_ndjson(inputs[[input]](), batch_size = 10000, columns = types, handler = function(batch) {
      classes[[length(classes) + 1L]] <<- vapply(batch, typeof, "")
      DBI::dbAppendTable(con, "sales", batch)
    })
    expect_length(classes, 3L)
    for (seen in classes) expect_identical(seen, types, info = input)
    expect_identical(stored_rows(con), sales, info = input)
  })
})

test_that("an error in the handler ends the read with that error", {
  path <- tempfile(fileext = ".ndjson")
  on.exit(unlink(path), add = TRUE)
  write_ndjson(sales, path)
  with_database(fields, function(con) {
    calls <- 0L
    fail_second <- function(batch) {
      calls <<- calls + 1L
      DBI::dbAppendTable(con, "sales", batch)
      if (calls == 2L) stop("the disk is full")
    }
    expect_error(read_ndjson(path, batch_size = 10000, columns = types, handler = fail_second),
                 "the disk is full", fixed = TRUE)
    expect_identical(calls, 2L)
    expect_identical(stored_rows(con), sales[1:20000, ])

    # Inside a transaction, the failed read leaves the table as it was.
    calls <- 0L
    expect_error(DBI::dbWithTransaction(con, {
      read_ndjson(path, batch_size = 10000, columns = types, handler = fail_second)
    }), "the disk is full", fixed = TRUE)
    expect_identical(stored_count(con), 20000L)

    # The database and the file are free for the next read.
    DBI::dbExecute(con, "DELETE FROM sales")
    read_ndjson(path, batch_size = 10000, columns = types,
                handler = function(batch) DBI::dbAppendTable(con, "sales", batch))
    expect_identical(stored_rows(con), sales)
  })
})
