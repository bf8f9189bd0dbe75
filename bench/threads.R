# Thread sizing and interrupt latency of nlmeans(), timed in this R process
# and in one child: one thread against all on small images (the work-size
# rule), and the time from an interrupt to the call's return on a
# 4000 x 4000 colour image. Run from an installed package:
#
#   R_LIBS=build/lib Rscript bench/threads.R [REPS]
#
# Prints a Markdown table. Ratios compare runs taken in turns in the same
# run, never absolute times of another. TARNIVEL_BENCH_SMOKE=1: one
# repetition, the two smallest images, the interrupt on 1500 x 1500.
library(tarnivel)
source("bench/run_mode.R")

reps <- as.integer(commandArgs(trailingOnly = TRUE)[1])
if (is.na(reps)) reps <- if (bench_smoke) 1L else 5L
sides <- if (bench_smoke) c(16, 64) else c(16, 64, 256, 1024)
interrupted_side <- if (bench_smoke) 1500 else 4000
all_threads <- tarnivel_threads()

noisy_colour <- function(side) {
  ramp <- outer(seq_len(side), seq_len(side), function(y, x) (x * 3 + y * y) %% 256) / 255
  set.seed(1)
  add_noise(array(c(ramp, t(ramp), 1 - ramp), c(side, side, 3)), 20 / 255)
}

seconds <- function(x, threads) {
  system.time(nlmeans(x, sigma = 20 / 255, threads = threads))[["elapsed"]]
}

# Median times of one thread and of all, taken in turns.
one_and_all <- function(side) {
  x <- noisy_colour(side)
  # Small calls take too little for one timing: repeat them in a batch.
  batch <- max(1L, as.integer(2^20 %/% side^2))
  timed <- function(threads) seconds_batch(x, threads, batch) / batch
  for (threads in c(1, all_threads)) timed(threads)  # warm-up
  runs <- replicate(reps, c(one = timed(1), all = timed(all_threads)))
  apply(runs, 1, stats::median)
}

seconds_batch <- function(x, threads, batch) {
  system.time(for (i in seq_len(batch)) nlmeans(x, sigma = 20 / 255, threads = threads))[["elapsed"]]
}

# Median seconds from an interrupt, sent `after` seconds into the call, to
# the call's return, in a child that denoises the image again and again.
interrupt_latency <- function(side, after = if (bench_smoke) 0.1 else 2) {
  child <- callr::r_bg(function(side, image, times) {
    library(tarnivel)
    x <- image(side)
    for (i in seq_len(times)) {
      cat("started\n")
      tryCatch(nlmeans(x, sigma = 20 / 255), interrupt = function(e) cat("interrupted\n"))
    }
  }, list(side = side, image = noisy_colour, times = reps), stdout = "|")
  on.exit(child$kill())
  # Lines read but not yet waited for: one read may bring several.
  pending <- character(0)
  wait_for <- function(pattern) {
    repeat {
      hit <- grep(pattern, pending)
      if (length(hit) > 0) {
        pending <<- pending[-seq_len(hit[1])]
        return(Sys.time())
      }
      if (!child$is_alive()) stop("the child ended: ", child$read_all_error())
      child$poll_io(60000)
      pending <<- c(pending, child$read_output_lines())
    }
  }
  latencies <- vapply(seq_len(reps), function(i) {
    wait_for("^started")
    Sys.sleep(after)
    sent <- Sys.time()
    child$interrupt()
    as.numeric(difftime(wait_for("^interrupted"), sent, units = "secs"))
  }, numeric(1))
  stats::median(latencies)
}

rows <- lapply(sides, function(side) {
  t <- one_and_all(side)
  sprintf("| %d x %d colour | %.3f ms | %.3f ms | %.2f | %.1f ns | %.1f ns |", side, side,
          t[["one"]] * 1e3, t[["all"]] * 1e3, t[["all"]] / t[["one"]],
          t[["one"]] / side^2 * 1e9, t[["all"]] / side^2 * 1e9)
})
cat(sprintf("Threads: 1 and all (%d), median of %d\n\n", all_threads, reps))
cat("| image | one thread | all threads | all / one | per pixel, one | per pixel, all |",
    "|---|---|---|---|---|---|", unlist(rows), sep = "\n")
cat(sprintf("\nInterrupt to return, %d x %d colour, median of %d: %.3f s\n", interrupted_side,
            interrupted_side, reps, interrupt_latency(interrupted_side)))
