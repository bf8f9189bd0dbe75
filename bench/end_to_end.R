# Times what an R user calls on one image, in a fresh process, so that the
# peak memory it reports belongs to this call alone. Prints one JSON line,
# as bench/time_engine does: the thread count, the wall time of every
# repetition and the memory the call needed beyond its input and result.
#
#   Rscript bench/end_to_end.R INPUT.png MODE SIGMA REPS
#
# MODE "estimated" times nlmeans(x); "given" nlmeans(x, sigma = SIGMA / 255);
# "fractional" the same on x moved off the 8-bit grid by up to half a step
# per sample, as floats with noise added are; "estimate" estimate_sigma(x)
# alone. SIGMA is on the 0..255 scale; the image is read as a user reads
# it, read_image() giving [0, 1] values. The threads are OpenMP's, set by
# OMP_NUM_THREADS.

library(tarnivel)

args <- commandArgs(trailingOnly = TRUE)
if (length(args) != 4) {
  stop("usage: Rscript bench/end_to_end.R INPUT.png estimated|given|estimate SIGMA REPS")
}
path <- args[1]
mode <- match.arg(args[2], c("estimated", "given", "fractional", "estimate"))
sigma <- as.numeric(args[3]) / 255
reps <- as.integer(args[4])

# A field of /proc/self/status in bytes (the kernel gives kB).
status_bytes <- function(field) {
  line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"), value = TRUE)
  as.numeric(sub("^[^0-9]*([0-9]+).*$", "\\1", line)) * 1024
}

call_once <- switch(mode,
  estimated = function(x) nlmeans(x),
  given = ,
  fractional = function(x) nlmeans(x, sigma = sigma),
  estimate = function(x) estimate_sigma(x)
)

x <- read_image(path)
if (mode == "fractional") {
  set.seed(1)
  x <- x + (stats::runif(length(x)) - 0.5) / 255
}
# The peak so far (reading the file, loading the package) is not the
# call's: writing 5 to clear_refs starts the peak afresh from the
# resident size.
invisible(gc())
writeLines("5", "/proc/self/clear_refs")
baseline <- status_bytes("VmRSS")

seconds <- numeric(reps)
result_bytes <- 0
for (i in seq_len(reps)) {
  result <- NULL
  invisible(gc())
  start <- proc.time()[["elapsed"]]
  result <- call_once(x)
  seconds[i] <- proc.time()[["elapsed"]] - start
  result_bytes <- as.numeric(utils::object.size(result))
}
extra <- status_bytes("VmHWM") - baseline - result_bytes
threads <- Sys.getenv("OMP_NUM_THREADS", unset = as.character(parallel::detectCores()))
cat(sprintf('{"engine": "nlmeans-%s", "threads": %s, "extra_bytes": %.0f, "seconds": [%s]}\n',
            mode, threads, extra, paste(sprintf("%.6f", seconds), collapse = ", ")))
