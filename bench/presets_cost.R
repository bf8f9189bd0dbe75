# The defaults' cost against the branch point's: `nlmeans(x, sigma)` with
# the parameters left to each build, on a 512 x 512 grey and colour
# photograph and a 6000 x 4000 colour one tiled from astronaut.png, at
# 8-bit sigma 10, 25 and 50; the two builds take turns, each call in a
# fresh R process (callr) with the same thread count, and the medians'
# ratio is reported beside the load average. OLD_LIB "steps" runs NEW_LIB
# with the step presets given as parameters, so that one build times both.
#   Rscript bench/presets_cost.R NEW_LIB OLD_LIB|steps [threads] [turns] [results file]
source("bench/run_mode.R")
source("bench/preset_harness.R")
args <- commandArgs(trailingOnly = TRUE)
given_steps <- identical(args[2], "steps")
libs <- c(new = args[1], old = if (given_steps) args[1] else args[2])
threads <- if (length(args) > 2) as.integer(args[3]) else 4L
turns <- if (length(args) > 3) as.integer(args[4]) else if (bench_smoke) 1L else 2L
results_path <- if (length(args) > 4) args[5] else "bench/results-presets-cost.md"
data_dir <- if (bench_smoke) system.file("extdata", package = "tarnivel", lib.loc = libs[[1]]) else
  "/work/shared/data"

noisy_file <- function(name, x, sigma8) {
  file <- file.path(tempdir(), sprintf("%s-%d.rds", name, sigma8))
  noisy <- x + withr::with_seed(sigma8, sigma8 / 255 * array(stats::rnorm(length(x)), dim(x)))
  saveRDS(round(pmin(pmax(noisy, 0), 1) * 255) / 255, file)
  file
}

# `preset`: window, bloc and filter to give, NULL for the build's defaults.
timed_call <- function(lib, file, sigma8, threads, preset = NULL) {
  callr::r(function(lib, file, sigma8, threads, preset) {
    library(tarnivel, lib.loc = lib)
    x <- readRDS(file)
    seconds <- system.time(y <- nlmeans(x, sigma8 / 255, window = preset$window, bloc = preset$bloc,
                                        filter = preset$filter, threads = threads))[["elapsed"]]
    used <- attr(y, "nlmeans")
    list(seconds = seconds, window = used$window, bloc = used$bloc, filter = used$filter,
         passes = used$passes)
  }, list(lib, file, sigma8, threads, preset))
}

read_png <- function(name) {
  x <- tarnivel::read_image(file.path(data_dir, name))
  if (length(dim(x)) == 3) x[, , 1:3] else x
}
camera <- read_png("camera.png")
astronaut <- read_png("astronaut.png")
tile <- function(x, height, width) {
  x[(seq_len(height) - 1) %% nrow(x) + 1, (seq_len(width) - 1) %% ncol(x) + 1, , drop = FALSE]
}
images <- list(grey_512 = camera, colour_512 = astronaut,
               colour_6000x4000 = if (bench_smoke) tile(astronaut, 600, 400) else tile(astronaut, 4000, 6000))
sigmas <- if (bench_smoke) 25 else c(10, 25, 50)

load_before <- readLines("/proc/loadavg")
rows <- list()
for (name in names(images)) {
  for (sigma8 in sigmas) {
    file <- noisy_file(name, images[[name]], sigma8)
    times <- list(new = numeric(), old = numeric())
    used <- list()
    # Calls on the small images last a tenth of a second, where the load's
    # swings show most: three times the turns there.
    for (turn in seq_len(if (grepl("_512$", name)) 3 * turns else turns)) {
      for (build in names(libs)) {
        preset <- if (build == "old" && given_steps) {
          as.list(step_preset(sigma8, length(dim(images[[name]])) == 3))
        }
        result <- timed_call(libs[[build]], file, sigma8, threads, preset)
        times[[build]] <- c(times[[build]], result$seconds)
        used[[build]] <- paste0(sprintf("%d/%d/%.3g", result$window, result$bloc, result$filter),
                                if (!is.null(result$passes)) sprintf(", %d pass(es)", result$passes))
      }
    }
    unlink(file)
    rows[[length(rows) + 1]] <- data.frame(
      image = name, sigma8 = sigma8, new = used$new, old = used$old,
      new_seconds = stats::median(times$new), old_seconds = stats::median(times$old),
      ratio = stats::median(times$new) / stats::median(times$old))
    message(name, " sigma ", sigma8, ": ", format(tail(rows, 1)[[1]]$ratio, digits = 3))
  }
}
table <- do.call(rbind, rows)
lines <- c(
  "# Cost of the defaults",
  "",
  sprintf("`Rscript bench/presets_cost.R`, %s, commit %s: `nlmeans(x, sigma)` with this branch's defaults (new) and the branch point's (old%s), %d threads, %d turns each in fresh processes (three times that on the 512 x 512 ones), medians; load average %s at the start, %s at the end (%d cores).",
          format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC"), run_commit(),
          if (given_steps) ": its step presets given to this build" else "", threads, turns, load_before, readLines("/proc/loadavg"),
          parallel::detectCores()),
  "",
  "| image | sigma | new window/bloc/filter | old | new s | old s | new / old |",
  "|---|---|---|---|---|---|---|",
  sprintf("| %s | %d | %s | %s | %.3f | %.3f | %.2f |", table$image, table$sigma8, table$new,
          table$old, table$new_seconds, table$old_seconds, table$ratio)
)
writeLines(lines, results_file(results_path))
writeLines(lines)
