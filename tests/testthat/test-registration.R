test_that("the routines are registered in order with their argument counts", {
  routines <- getDLLRegisteredRoutines("quillet")$.Call
  counts <- vapply(routines, function(r) r$numParameters, integer(1))
  expect_identical(names(counts), c("quillet_to_json", "quillet_write_json", "quillet_stream_batch",
                                    "quillet_from_json", "quillet_from_ndjson",
                                    "quillet_read_json", "quillet_validate",
                                    "quillet_minify", "quillet_prettify",
                                    "quillet_read_ndjson", "quillet_read",
                                    "quillet_output_open", "quillet_output_records",
                                    "quillet_output_close", "quillet_records_open",
                                    "quillet_records_take", "quillet_records_close", "quillet_diagnose",
                                    "quillet_whole_open", "quillet_whole_step", "quillet_whole_finish",
                                    "quillet_whole_close", "quillet_json_text",
                                    "quillet_output_connection", "quillet_output_value",
                                    "quillet_columns_open", "quillet_columns_step",
                                    "quillet_columns_finish", "quillet_columns_close", "quillet_array_frame"))
  expect_identical(unname(counts), c(2L, 3L, 4L, 4L, 4L, 4L, 1L, 1L, 2L, 4L, 3L, 3L, 4L, 2L, 1L, 4L, 1L, 2L, 4L, 1L, 1L, 1L,
                                     2L, 2L, 3L, 4L, 1L, 1L, 1L, 2L))
  for (name in names(counts)) {
    expect_identical(getNativeSymbolInfo(name, "quillet")$numParameters,
                     counts[[name]])
  }
})

test_that("only registered routines are found in the library", {
  expect_false(unclass(getLoadedDLLs()[["quillet"]])[["dynamicLookup"]])
  expect_error(getNativeSymbolInfo("R_init_quillet", "quillet"), "no such symbol")
})
