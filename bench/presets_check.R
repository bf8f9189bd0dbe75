# The defaults on either side of each point where their window or bloc
# changes: nlmeans() with the true sigma just below and just above it, on
# every training image (bench/training_set.R), mean PSNR and one-thread
# seconds of each side, so that an estimate on either side is seen to give
# the same quality. Writes bench/results-presets-check.md.
#   R_LIBS=build/lib Rscript bench/presets_check.R
source("bench/run_mode.R")
source("bench/training_set.R")
source("bench/preset_harness.R")

workers <- as.integer(Sys.getenv("TARNIVEL_BENCH_WORKERS", "4"))
set <- suppressWarnings(training_set())
images <- catalogue(set)
if (bench_smoke) images <- images[images$image %in% c("cells_small", "astronaut_crop"), ]
nudge <- 0.01

rows <- list()
for (colour in c(FALSE, TRUE)) {
  table <- tarnivel:::default_table(if (colour) 3 else 1)
  ends <- utils::head(table$rows$upper_sigma, -1)
  if (bench_smoke) ends <- utils::head(ends, 1)
  mine <- images$image[images$colour == colour]
  for (at in ends) {
    jobs <- expand_jobs(mine, c(at - nudge, at + nudge), data.frame(window = NA, bloc = NA, filter = NA))
    scores <- score_jobs(set, jobs, workers = workers)
    below <- scores[scores$sigma8 < at, ]
    above <- scores[scores$sigma8 > at, ]
    both <- merge(below, above, by = "image", suffixes = c("_below", "_above"))
    rows[[length(rows) + 1]] <- data.frame(
      kind = if (colour) "colour" else "grey", at = at, images = nrow(both),
      below = sprintf("%d/%d/%.3g", both$used_window_below[1], both$used_bloc_below[1],
                      both$used_filter_below[1]),
      above = sprintf("%d/%d/%.3g", both$used_window_above[1], both$used_bloc_above[1],
                      both$used_filter_above[1]),
      psnr_below = mean(both$psnr_below), psnr_above = mean(both$psnr_above),
      cost = stats::median(both$seconds_above / both$seconds_below))
  }
}
checked <- do.call(rbind, rows)
lines <- c(
  "# The defaults either side of their change points",
  "",
  sprintf("`Rscript bench/presets_check.R`, %s, commit %s: nlmeans() with the true sigma %g below and above each point where window or bloc changes, mean PSNR over the training images; cost = median one-thread time above over below. Load average %s at the end (%d cores).",
          format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC"), run_commit(), nudge,
          readLines("/proc/loadavg"), parallel::detectCores()),
  "",
  "| image | sigma | below: window/bloc/filter | above | PSNR below dB | PSNR above dB | above - below dB | cost above / below |",
  "|---|---|---|---|---|---|---|---|",
  sprintf("| %s | %.2f | %s | %s | %.3f | %.3f | %+.3f | %.2f |", checked$kind, checked$at,
          checked$below, checked$above, checked$psnr_below, checked$psnr_above,
          checked$psnr_above - checked$psnr_below, checked$cost)
)
writeLines(lines, results_file("bench/results-presets-check.md"))
writeLines(lines)
