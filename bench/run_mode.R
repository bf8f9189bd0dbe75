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
