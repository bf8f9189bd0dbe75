# How a bench script runs, sourced by each from the repository root. With
# TARNIVEL_BENCH_SMOKE=1 it takes a tiny input and writes its results under
# a scratch folder (TARNIVEL_BENCH_OUT, else tempdir()), never over the
# committed files: a check that the script still runs, in seconds.
bench_smoke <- identical(Sys.getenv("TARNIVEL_BENCH_SMOKE"), "1")
results_file <- function(path) {
  if (bench_smoke) file.path(Sys.getenv("TARNIVEL_BENCH_OUT", tempdir()), basename(path)) else path
}
run_commit <- function() system2("git", c("rev-parse", "--short", "HEAD"), stdout = TRUE)
# The folder of clean photographs a script runs on: the one it is given,
# else the package's own in smoke mode, else the shared ones.
photographs_dir <- function(args = commandArgs(trailingOnly = TRUE)) {
  if (length(args) > 0) return(args[1])
  if (bench_smoke) system.file("extdata", package = "tarnivel") else "/work/shared/data"
}
# A data frame as a markdown table, its doubles to two decimals.
format_table <- function(d) {
  numeric_cols <- vapply(d, is.double, logical(1))
  d[numeric_cols] <- lapply(d[numeric_cols], function(v) sprintf("%.2f", v))
  c(paste("|", paste(names(d), collapse = " | "), "|"),
    paste("|", paste(rep("---", ncol(d)), collapse = " | "), "|"),
    apply(d, 1, function(r) paste("|", paste(r, collapse = " | "), "|")))
}
# When, at which commit and under what load a result was made.
run_stamp <- function() {
  sprintf("Run %s, commit %s, load average %s", format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC"),
          run_commit(), paste(readLines("/proc/loadavg", warn = FALSE), collapse = " "))
}
