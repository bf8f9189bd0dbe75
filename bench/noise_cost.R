# The Poisson-Gaussian path's cost outside the engine: nlmeans(z, noise =
# "poisson-gaussian") with its parameters estimated, on a 512 x 512 and a
# 6000 x 4000 colour image at 30 photons per pixel. Two measures: untuned
# (`tune = FALSE`), the path less the engine's own call on the stabilized
# image, against that call; and the default, tuned, the path less its
# tuned denoiser on the stabilized image (the stabilized noise's variance
# map that the tuning reads counted outside), against that denoiser. With
# TARNIVEL_BENCH_BASE set to another build's library, that build is timed
# too, in turns, each turn of each build in a child process of its own.
# Also the stages: the fit, the transformation and the inverse with the
# ranges it holds the result within. Medians of the turns; writes
# bench/results-noise-cost.md. With TARNIVEL_BENCH_SMOKE=1: a tiny image,
# one turn.
#   R_LIBS=build/lib Rscript bench/noise_cost.R
source("bench/run_mode.R")

load_average <- function() as.numeric(strsplit(readLines("/proc/loadavg"), " ")[[1]][1])

seconds <- function(expr) {
  start <- proc.time()[["elapsed"]]
  force(expr)
  proc.time()[["elapsed"]] - start
}

# The noisy image, made once and read by every turn.
noisy_image <- function(height, width) {
  path <- file.path(tempdir(), sprintf("noisy-%d-%d.rds", height, width))
  if (file.exists(path)) return(path)
  photo <- as.integer(magick::image_data(magick::image_read("/work/shared/data/astronaut.png"),
                                         "rgb")) / 255
  photo <- array(photo, c(512, 512, 3))
  clean <- array(rep(photo, length.out = height * width * 3), c(height, width, 3))
  saveRDS(withr::with_seed(1, tarnivel::add_noise(clean, noise = "poisson-gaussian",
                                                  gain = 1 / 30)), path, compress = FALSE)
  path
}

# One turn in this process: each measure once; the tuned ones if `tuned`.
child_turn <- function(lib, path, tuned) {
  library(tarnivel, lib.loc = lib)
  ns <- asNamespace("tarnivel")
  z <- readRDS(path)
  threads <- tarnivel_threads()
  # The process's first call starts the threads: left out of every measure.
  nlmeans(z[1:64, 1:64, ], noise = noise_model("poisson-gaussian", gain = 1 / 30), white = 1,
          tune = FALSE)
  untuned <- seconds(nlmeans(z, noise = "poisson-gaussian", white = 1, tune = FALSE))
  # The fit as the path runs it, without estimate_noise()'s scan of its
  # input, which nlmeans() leaves to the engine's call.
  fit <- NULL
  fit_time <- seconds(fit <- ns$estimate_model(ns$sample_image(z, FALSE), "poisson-gaussian", 1))
  p <- ns$channel_parameters(fit, 3)
  view <- c(dim(z), 1L)
  stabilized <- NULL
  forward <- seconds(stabilized <- ns$stabilize_planes(z, view, p, threads))
  stable_white <- max(ns$stabilize_planes(rep(1, 3), c(1, 1, 3, 1), p))
  arguments <- ns$stabilized_parameters(list(sigma = 1, white = stable_white), stabilized)
  denoised <- NULL
  engine <- seconds(denoised <- do.call(nlmeans, c(list(stabilized), arguments)))
  # The path's own inverse: over the engine's result where the build can.
  in_place <- if ("in_place" %in% names(formals(ns$unstabilize_planes))) list(in_place = TRUE)
  inverse <- seconds({
    ranges <- ns$plane_ranges(z, view, 3L, threads)
    do.call(ns$unstabilize_planes, c(list(denoised, view, p, TRUE, ranges, FALSE, threads),
                                     in_place))
  })
  rm(denoised)
  tuned_whole <- tuned_engine <- variance_map <- NA
  if (tuned) {
    tuned_whole <- seconds(nlmeans(z, noise = "poisson-gaussian", white = 1))
    variance <- ns$stabilized_variance(sqrt(p$variance) / p$gain)
    variance_map <- 0
    timed_variance <- function(d) {
      out <- NULL
      variance_map <<- variance_map + seconds(out <- variance(d))
      out
    }
    tuned_engine <- seconds(ns$denoise_stabilized(stabilized, list(white = 1), stable_white,
                                                  timed_variance)) - variance_map
  }
  cat(sprintf("TIMES %f %f %f %f %f %f %f %f %f %d\n", untuned, engine, fit_time, forward,
              inverse, tuned_whole, tuned_engine, variance_map, load_average(), threads))
}

args <- commandArgs(trailingOnly = TRUE)
if (length(args) == 4 && args[1] == "--child") {
  child_turn(args[2], args[3], as.logical(args[4]))
  quit(save = "no")
}

builds <- c(new = dirname(find.package("tarnivel")))
base <- Sys.getenv("TARNIVEL_BENCH_BASE")
if (nzchar(base)) builds <- c(builds, base = base)
# Each size on the default threads and on one: the work's own ratio,
# which no team's start on a busy machine blurs. The tuned measures where
# they take seconds, not minutes.
runs <- if (bench_smoke) list(list(size = c(256, 256), threads = c(NA, 1), tuned = TRUE)) else
  list(list(size = c(512, 512), threads = c(NA, 1), tuned = TRUE),
       list(size = c(4000, 6000), threads = NA, tuned = TRUE),
       list(size = c(4000, 6000), threads = 1, tuned = FALSE))
turns <- if (bench_smoke) 1L else as.integer(Sys.getenv("TARNIVEL_BENCH_TURNS", "5"))

run_turn <- function(lib, path, threads, tuned) {
  env <- paste0("R_LIBS=", lib)
  if (!is.na(threads)) env <- c(env, paste0("OMP_NUM_THREADS=", threads))
  out <- system2("Rscript", c("bench/noise_cost.R", "--child", lib, path, tuned),
                 stdout = TRUE, env = env)
  v <- as.numeric(strsplit(sub("^TIMES ", "", grep("^TIMES", out, value = TRUE)), " ")[[1]])
  names(v) <- c("whole", "engine", "fit", "forward", "inverse", "tuned_whole", "tuned_engine",
                "variance_map", "load", "threads")
  v
}

rows <- list()
paths <- character()
for (run in runs) {
  size <- run$size
  path <- noisy_image(size[1], size[2])
  paths <- union(paths, path)
  for (threads in run$threads) {
    times <- list()
    for (turn in seq_len(turns)) {
      for (b in names(builds)) {
        times[[b]] <- rbind(times[[b]], run_turn(builds[[b]], path, threads, run$tuned))
        cat(b, paste(size, collapse = " x "), sprintf("%.3f", tail(times[[b]], 1)), "\n")
      }
    }
    for (b in names(builds)) {
      m <- apply(times[[b]], 2, stats::median)
      tuned_outside <- m[["tuned_whole"]] - m[["tuned_engine"]]
      rows[[length(rows) + 1]] <- data.frame(
        build = b, image = sprintf("%d x %d colour", size[2], size[1]), threads = m[["threads"]],
        whole = m[["whole"]], engine = m[["engine"]], outside = m[["whole"]] - m[["engine"]],
        ratio = (m[["whole"]] - m[["engine"]]) / m[["engine"]], fit = m[["fit"]],
        forward = m[["forward"]], inverse = m[["inverse"]],
        stages_ratio = (m[["fit"]] + m[["forward"]] + m[["inverse"]]) / m[["engine"]],
        tuned_whole = m[["tuned_whole"]], tuned_engine = m[["tuned_engine"]],
        variance_map = m[["variance_map"]], tuned_outside = tuned_outside,
        tuned_ratio = tuned_outside / m[["tuned_engine"]],
        load = paste(range(times[[b]][, "load"]), collapse = "-"))
    }
  }
}
unlink(paths)
cost <- do.call(rbind, rows)
print(cost)
md <- function(df) {
  df[] <- lapply(df, function(v) if (is.numeric(v)) signif(v, 3) else v)
  c(paste("|", paste(names(df), collapse = " | "), "|"),
    paste("|", paste(rep("---", ncol(df)), collapse = " | "), "|"),
    apply(df, 1, function(r) paste("|", paste(r, collapse = " | "), "|")))
}
writeLines(c("# Cost of the Poisson-Gaussian path outside the engine", "",
             paste0("`bench/noise_cost.R`, ", Sys.Date(), ", commit ", run_commit(), "; ",
                    turns, " turns per build, medians in seconds; load average at the end ",
                    "of each turn (range)."), "",
             paste("`whole`: nlmeans(z, noise = \"poisson-gaussian\", white = 1, tune =",
                   "FALSE), its parameters estimated; `engine`: its inner call on the",
                   "stabilized image; `ratio` = (whole - engine) / engine. Stages timed apart:",
                   "`fit` (the estimate the path makes), `forward` (the transformation),",
                   "`inverse` (the",
                   "ranges and the exact inverse); `stages_ratio` their sum over the engine.",
                   "`tuned_whole`: the default call (tuned by SURE in the stabilized domain);",
                   "`tuned_engine`: its tuned denoiser on the stabilized image, less",
                   "`variance_map` (the stabilized noise's variance the tuning reads, part of",
                   "`tuned_outside` = tuned_whole - tuned_engine); `tuned_ratio` =",
                   "tuned_outside / tuned_engine. `base`: the build at the branch point."), "",
             md(cost)),
           results_file("bench/results-noise-cost.md"))
