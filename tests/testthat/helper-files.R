# Fixtures for the file tests, each made on the spot: damaged copies of
# good files, FIFOs, and child processes that cannot write past a size.

file_bytes_of <- function(path) readBin(path, "raw", n = file.size(path))

# The first `keep` bytes of a file, as a new file.
cut_file <- function(path, keep, to = tempfile(fileext = paste0(".", tools::file_ext(path)))) {
  writeBin(file_bytes_of(path)[seq_len(floor(keep))], to)
  to
}

# A copy of a file with `values` written big-endian at byte `at` (1-based).
patch_file <- function(path, at, values, size, to = tempfile(fileext = paste0(".", tools::file_ext(path)))) {
  bytes <- file_bytes_of(path)
  patch <- unlist(lapply(values, function(v) as.raw((v %/% 256^((size - 1):0)) %% 256)))
  bytes[at + seq_along(patch) - 1] <- patch
  writeBin(bytes, to)
  to
}

make_fifo <- function(path) {
  skip_on_os("windows")
  if (system2("mkfifo", shQuote(path)) != 0) skip("mkfifo is not available")
  path
}

# Temporary files a write left behind in `dir`.
leftovers <- function(dir) {
  grep("\\.tmp$", list.files(dir, all.files = TRUE, no.. = TRUE), value = TRUE)
}

# Runs `code` (an expression using the installed package) in a child R
# whose files may not grow beyond `kb` KB, as on a full disk: SIGXFSZ is
# ignored so that write() fails with EFBIG instead of killing the child.
# Returns what the child printed.
with_file_size_limit <- function(code, kb) {
  skip_on_os("windows")
  if (!nzchar(Sys.which("bash"))) skip("no bash to set a file-size limit")
  script <- tempfile(fileext = ".R")
  writeLines(c("library(tarnivel)", deparse(code)), script)
  rscript <- file.path(R.home("bin"), "Rscript")
  command <- sprintf("trap '' XFSZ; ulimit -f %d; exec %s --vanilla %s", kb, shQuote(rscript), shQuote(script))
  withr::with_envvar(c(R_LIBS = paste(.libPaths(), collapse = .Platform$path.sep)),
                     system2("bash", c("-c", shQuote(command)), stdout = TRUE, stderr = TRUE))
}

# Runs a call in a child process with a time limit, so that a read that
# blocks (on a FIFO) fails the test instead of hanging it.
outcome_within <- function(fun, args, seconds = 30) {
  skip_if_not_installed("callr")
  run <- function(fun, args) {
    tryCatch(list(value = do.call(getExportedValue("tarnivel", fun), args)),
             error = function(e) list(error = conditionMessage(e)))
  }
  tryCatch(callr::r(run, list(fun, args), timeout = seconds),
           error = function(e) list(error = paste("the child failed:", conditionMessage(e))))
}

noise_image <- function(height, width, channels = 3, seed = 1) {
  withr::with_seed(seed, array(runif(height * width * channels), c(height, width, channels)))
}

# A TIFF made from `from` by a command-line tool (tiffcp, tiffset or
# ImageMagick's convert), skipping when the tool is missing. `args` may use
# {in} and {out}; tiffset edits a copy in place.
tiff_variant <- function(from, tool, args, to = tempfile(fileext = ".tif")) {
  if (!nzchar(Sys.which(tool))) skip(paste(tool, "is not installed"))
  if (tool == "tiffset") file.copy(from, to, overwrite = TRUE)
  args <- gsub("{in}", shQuote(from), gsub("{out}", shQuote(to), args, fixed = TRUE), fixed = TRUE)
  status <- system2(tool, args, stdout = FALSE, stderr = FALSE)
  if (status != 0 || !file.exists(to)) stop(tool, " could not make the fixture")
  to
}
