# Rician noise on a 3-D phantom: nlmeans(noise = "rician") against the
# Gaussian path, at noise levels of 5%, 10% and 15% of the bright tissue.
# PSNR (peak: the bright tissue) over the whole volume and over its dark
# regions (clean voxels below 20% of it). The Gaussian path is given the
# true sigma; the Rician one both the true sigma and its own estimate.
# The phantom's air holds 0.05 (5.4% of white), where a magnitude scan's
# holds no signal, and the estimate reads sigma from the air: that air, 5%
# of white and none are run.
# Writes bench/results-rician.md. With TARNIVEL_BENCH_SMOKE=1 (run_mode.R):
# a tiny phantom, results in a scratch folder.
#   R_LIBS=build/lib Rscript bench/rician.R
library(tarnivel)
source("bench/run_mode.R")
ns <- asNamespace("tarnivel")

side <- if (bench_smoke) 24L else 64L
levels <- if (bench_smoke) 0.1 else c(0.05, 0.10, 0.15)

phantom <- ns$phantom_volume(side)
bright <- max(phantom)

# add_noise() takes images: the slices side by side as one.
rician_noise <- function(x, sigma) {
  noisy <- withr::with_seed(27, add_noise(matrix(x, nrow(x)), sigma, noise = "rician"))
  dim(noisy) <- dim(x)
  noisy
}

region_psnr <- function(x, clean, voxels) {
  10 * log10(bright^2 / mean((x[voxels] - clean[voxels])^2))
}

case_rows <- function(air, level) {
  clean <- phantom
  clean[phantom == min(phantom)] <- air
  dark <- clean < 0.2 * bright
  sigma <- level * bright
  noisy <- rician_noise(clean, sigma)
  runs <- list(
    noisy = noisy,
    gaussian = nlmeans(noisy, sigma = sigma, white = bright, volume = TRUE),
    rician_true = nlmeans(noisy, noise = "rician", sigma = sigma, white = bright, volume = TRUE),
    rician_estimated = nlmeans(noisy, noise = "rician", white = bright, volume = TRUE)
  )
  estimated <- attr(runs$rician_estimated, "nlmeans")$noise$parameters$sigma
  do.call(rbind, lapply(names(runs), function(run) data.frame(
    air = air, level = level, run = run,
    estimated_sigma = if (run == "rician_estimated") estimated / bright else NA,
    psnr_dark = region_psnr(runs[[run]], clean, dark),
    psnr_whole = region_psnr(runs[[run]], clean, rep(TRUE, length(clean)))
  )))
}

airs <- c(min(phantom), 0.05 * bright, 0)
cases <- expand.grid(level = levels, air = airs)
results <- do.call(rbind, Map(case_rows, cases$air, cases$level))
gain <- do.call(rbind, Map(function(air, level) {
  r <- results[results$level == level & results$air == air, ]
  g <- r[r$run == "gaussian", ]
  e <- r[r$run == "rician_estimated", ]
  t <- r[r$run == "rician_true", ]
  data.frame(air = air, level = level,
             dark_estimated_db = e$psnr_dark - g$psnr_dark,
             whole_estimated_db = e$psnr_whole - g$psnr_whole,
             dark_true_db = t$psnr_dark - g$psnr_dark, whole_true_db = t$psnr_whole - g$psnr_whole)
}, cases$air, cases$level))

load <- readLines("/proc/loadavg")
fmt <- function(df) knitr::kable(df, digits = 3, format = "pipe")
md <- c(
  "# Rician noise on a 3-D phantom",
  "",
  sprintf("`Rscript bench/rician.R`: phantom_volume(%d), Rician noise of sigma %s of the bright",
          side, paste0(100 * levels, "%", collapse = ", ")),
  "tissue (seed 27), the phantom's air at its own 0.05, at 5% of white and at 0. PSNR with",
  "the bright tissue as peak, over the dark voxels (clean below 20% of it) and over the whole",
  "volume.",
  "The Gaussian path is given the true sigma; estimated_sigma is the Rician estimate / white.",
  sprintf("Load average at the end: %s.", load),
  "",
  fmt(results),
  "",
  "Rician minus Gaussian, in dB, with the estimated and with the true sigma:",
  "",
  fmt(gain)
)
writeLines(md, results_file("bench/results-rician.md"))
writeLines(md)
