# Times estimate_sigma() beside the preset denoise of the same image at
# sigma 20 (of 255): nlmeans() as users call it, and the routine it calls
# alone. Rounds take turns and the medians are
# compared, so that each ratio sets times taken under the same load side by
# side. First on all cores, then on one (a child process with
# OMP_NUM_THREADS=1). Not part of the tests.
#
#   R_LIBS=build/lib Rscript bench/estimate_sigma.R [--quick]
#
# --quick leaves out the 6000 x 4000 photograph (tiled from astronaut.png),
# which takes about two minutes on one thread. TARNIVEL_BENCH_SMOKE=1 times
# 64 x 64 crops once (bench/run_mode.R).
suppressPackageStartupMessages(library(tarnivel))
options(width = 120)
source("bench/run_mode.R")

args <- commandArgs(trailingOnly = TRUE)
quick <- "--quick" %in% args || bench_smoke
child <- "--child" %in% args
sigma <- 20 / 255

photo <- function(name) {
  x <- read_image(system.file("extdata", name, package = "tarnivel"))
  if (bench_smoke) x <- if (is.matrix(x)) x[1:64, 1:64] else x[1:64, 1:64, , drop = FALSE]
  x
}

tiled <- function(x, height, width) {
  x[rep_len(seq_len(nrow(x)), height), rep_len(seq_len(ncol(x)), width), , drop = FALSE]
}

# The routine nlmeans() calls, without nlmeans()'s checks of its arguments.
routine_call <- function(x) {
  function() tarnivel:::denoise_image(x, sigma, NULL, NULL, NULL, 1)
}

seconds <- function(f) {
  gc(FALSE)
  system.time(f())[["elapsed"]]
}

measure <- function(name, x, rounds) {
  routine <- routine_call(x)
  cases <- list(estimate = function() estimate_sigma(x),
                nlmeans = function() nlmeans(x, sigma = sigma),
                routine = routine)
  times <- matrix(NA_real_, rounds, length(cases), dimnames = list(NULL, names(cases)))
  for (r in seq_len(rounds)) {
    for (case in names(cases)) times[r, case] <- seconds(cases[[case]])
  }
  t <- apply(times, 2, stats::median)
  data.frame(image = name, size = paste(dim(x), collapse = " x "),
             estimate_ms = round(1000 * t[["estimate"]], 1),
             nlmeans_ms = round(1000 * t[["nlmeans"]], 1),
             routine_ms = round(1000 * t[["routine"]], 1),
             vs_nlmeans = round(t[["estimate"]] / t[["nlmeans"]], 3),
             vs_routine = round(t[["estimate"]] / t[["routine"]], 3))
}

run <- function(one_thread) {
  set.seed(2026)
  images <- list(camera = add_noise(photo("camera.png"), sigma),
                 astronaut = add_noise(photo("astronaut.png"), sigma))
  rounds <- if (bench_smoke) 1 else if (one_thread) 3 else 7
  rows <- lapply(names(images), function(n) measure(n, images[[n]], rounds))
  if (!quick) {
    big <- add_noise(tiled(photo("astronaut.png"), 4000, 6000), sigma)
    rows <- c(rows, list(measure("astronaut tiled", big, if (one_thread) 1 else 3)))
  }
  do.call(rbind, rows)
}

if (child) {
  write.csv(run(one_thread = TRUE), stdout(), row.names = FALSE)
} else {
  cat("All cores (", parallel::detectCores(), "):\n", sep = "")
  print(run(one_thread = FALSE), row.names = FALSE)
  script <- sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE))
  out <- system2(file.path(R.home("bin"), "Rscript"),
                 c(script, "--child", if (quick) "--quick"),
                 env = "OMP_NUM_THREADS=1", stdout = TRUE)
  cat("\nOne thread (OMP_NUM_THREADS=1):\n")
  print(utils::read.csv(text = out), row.names = FALSE)
}
