# The Poisson-Gaussian path's cost outside the engine: nlmeans(z, noise =
# "poisson-gaussian") with its parameters estimated, less the engine's own
# call on the stabilized image, against that engine call, on a 512 x 512
# and a 6000 x 4000 colour image at 30 photons per pixel. With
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

# One turn in this process: each measure once.
child_turn <- function(lib, path) {
  library(tarnivel, lib.loc = lib)
  ns <- asNamespace("tarnivel")
  z <- readRDS(path)
  threads <- tarnivel_threads()
  # The process's first call starts the threads and maps the memory: left
  # out of every measure.
  nlmeans(z, noise = "poisson-gaussian", white = 1)
  whole <- seconds(nlmeans(z, noise = "poisson-gaussian", white = 1))
  fit <- NULL
  fit_time <- seconds(fit <- estimate_noise(z, white = 1))
  p <- ns$channel_parameters(fit, 3)
  native <- exists("stabilize_planes", ns)
  view <- c(dim(z), 1L)
  stabilized <- NULL
  forward <- seconds(stabilized <- if (native) {
    ns$stabilize_planes(z, view, p, threads)
  } else {
    s <- z
    for (ch in 1:3) s[, , ch] <- ns$stabilize_channel(z[, , ch], p$gain[ch], p$variance[ch], 0)
    s
  })
  stable_white <- if (native) max(ns$stabilize_planes(rep(1, 3), c(1, 1, 3, 1), p)) else
    max(ns$stabilize_channel(1, p$gain, p$variance, 0))
  arguments <- if (exists("stabilized_arguments", ns)) {
    ns$stabilized_arguments(list(white = 1), stable_white)
  } else {
    ns$stabilized_parameters(list(sigma = 1, white = stable_white), stabilized)
  }
  denoised <- NULL
  engine <- seconds(denoised <- do.call(nlmeans, c(list(stabilized), arguments)))
  inverse <- seconds(if (native) {
    ranges <- ns$plane_ranges(z, view, 3L, threads)
    ns$unstabilize_planes(denoised, view, p, TRUE, ranges, FALSE, threads)
  } else {
    for (ch in 1:3) denoised[, , ch] <- ns$unstabilize_channel(denoised[, , ch], p$gain[ch],
                                                                p$variance[ch], 0)
    denoised
  })
  cat(sprintf("TIMES %f %f %f %f %f %f %d\n", whole, engine, fit_time, forward, inverse,
              load_average(), threads))
}

args <- commandArgs(trailingOnly = TRUE)
if (length(args) == 3 && args[1] == "--child") {
  child_turn(args[2], args[3])
  quit(save = "no")
}

builds <- c(new = dirname(find.package("tarnivel")))
base <- Sys.getenv("TARNIVEL_BENCH_BASE")
if (nzchar(base)) builds <- c(builds, base = base)
# Each size on the default threads and, where it takes seconds, on one:
# the work's own ratio, which no team's start on a busy machine blurs.
runs <- if (bench_smoke) list(list(size = c(256, 256), threads = c(NA, 1))) else
  list(list(size = c(512, 512), threads = c(NA, 1)), list(size = c(4000, 6000), threads = NA))
turns <- if (bench_smoke) 1L else as.integer(Sys.getenv("TARNIVEL_BENCH_TURNS", "5"))

run_turn <- function(lib, path, threads) {
  env <- paste0("R_LIBS=", lib)
  if (!is.na(threads)) env <- c(env, paste0("OMP_NUM_THREADS=", threads))
  out <- system2("Rscript", c("bench/noise_cost.R", "--child", lib, path), stdout = TRUE,
                 env = env)
  v <- as.numeric(strsplit(sub("^TIMES ", "", grep("^TIMES", out, value = TRUE)), " ")[[1]])
  names(v) <- c("whole", "engine", "fit", "forward", "inverse", "load", "threads")
  v
}

rows <- list()
for (run in runs) {
  size <- run$size
  path <- noisy_image(size[1], size[2])
  for (threads in run$threads) {
    times <- list()
    for (turn in seq_len(turns)) {
      for (b in names(builds)) {
        times[[b]] <- rbind(times[[b]], run_turn(builds[[b]], path, threads))
        cat(b, paste(size, collapse = " x "), sprintf("%.3f", tail(times[[b]], 1)), "\n")
      }
    }
    for (b in names(builds)) {
      m <- apply(times[[b]], 2, stats::median)
      rows[[length(rows) + 1]] <- data.frame(
        build = b, image = sprintf("%d x %d colour", size[2], size[1]),
        whole = m[["whole"]], engine = m[["engine"]], outside = m[["whole"]] - m[["engine"]],
        ratio = (m[["whole"]] - m[["engine"]]) / m[["engine"]], fit = m[["fit"]],
        forward = m[["forward"]], inverse = m[["inverse"]],
        stages_ratio = (m[["fit"]] + m[["forward"]] + m[["inverse"]]) / m[["engine"]],
        load = paste(range(times[[b]][, "load"]), collapse = "-"), threads = m[["threads"]])
    }
  }
  unlink(path)
}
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
             paste("`whole`: nlmeans(z, noise = \"poisson-gaussian\", white = 1), its",
                   "parameters estimated; `engine`: its inner call on the stabilized image;",
                   "`ratio` = (whole - engine) / engine. Stages timed apart: `fit`",
                   "(estimate_noise()), `forward` (the transformation), `inverse` (the",
                   "ranges and the exact inverse); `stages_ratio` their sum over the engine.",
                   "`base`: the build at the branch point."), "",
             md(cost)),
           results_file("bench/results-noise-cost.md"))
