# The noise models against the Gaussian path, one run, medians where timed.
#  - quality: Poisson-Gaussian noise at peaks of 1 to 100 photons per pixel,
#    read-out b = 0 and (0.02 white)^2, unclipped; nlmeans(noise =
#    "poisson-gaussian") with its parameters estimated against the Gaussian
#    path at its best sigma of a grid (white given to both), and the exact
#    inverse against the algebraic one at peaks 1 and 2;
#  - estimation: the fitted gain and noise level against the truth;
#  - stabilized presets: the photographs at 1 to 4 photons under the rows
#    used there, their neighbours and the Gaussian presets' last row;
#  - per-channel sigma (10, 20, 40 of 255) against the best single sigma.
# Writes bench/results-noise-models.md (and .csv). With
# TARNIVEL_BENCH_SMOKE=1: tiny inputs, results in a temporary folder.
#   R_LIBS=build/lib Rscript bench/noise_models.R [data dir]
library(tarnivel)
source("bench/textures.R")
ns <- asNamespace("tarnivel")

args <- commandArgs(trailingOnly = TRUE)
data_dir <- if (length(args) > 0) args[1] else "/work/shared/data"
smoke <- identical(Sys.getenv("TARNIVEL_BENCH_SMOKE"), "1")
out_dir <- if (smoke) tempfile("noise-models") else "bench"
dir.create(out_dir, showWarnings = FALSE, recursive = TRUE)
side <- if (smoke) 128L else 512L
peaks <- if (smoke) c(1, 10) else c(1, 2, 5, 10, 30, 100)
readouts <- if (smoke) 0 else c(0, 0.02)
repeats <- if (smoke) 1L else 3L

crop <- function(x, n = side) {
  rows <- seq_len(min(n, dim(x)[1]))
  cols <- seq_len(min(n, dim(x)[2]))
  if (length(dim(x)) == 3) x[rows, cols, , drop = FALSE] else x[rows, cols]
}

magick_image <- function(name) {
  as.integer(magick::image_data(magick::image_read(name), "rgb")) / 255
}

upsampled_volcano <- function(n = 512L) {
  v <- datasets::volcano
  r <- seq(1, nrow(v), length.out = n)
  c <- seq(1, ncol(v), length.out = n)
  rows <- apply(v, 2, function(col) stats::approx(seq_along(col), col, r)$y)
  grid <- t(apply(rows, 1, function(row) stats::approx(seq_along(row), row, c)$y))
  0.05 + 0.9 * (grid - min(grid)) / diff(range(grid))
}

clean_images <- function() {
  photo <- function(name) suppressWarnings(read_image(file.path(data_dir, name)))
  images <- list(camera = photo("camera.png"), astronaut = photo("astronaut.png"),
                 cells = ns$fluorescence_cells(512L), volcano = upsampled_volcano(),
                 grating = grating(16, side = 512L),
                 logo = magick_image("logo:"), wizard = magick_image("wizard:"))
  c(lapply(images, crop), list(whole_astronaut = images$astronaut))
}

timed <- function(expr) {
  start <- proc.time()[["elapsed"]]
  value <- force(expr)
  list(value = value, seconds = proc.time()[["elapsed"]] - start)
}

gaussian_best <- function(z, clean, level) {
  limit <- 100 / 255
  grid <- level * c(0.5, 0.7, 0.85, 1, 1.2, 1.5)
  scores <- vapply(grid, function(s) {
    # Beyond the presets, the row the stabilized path uses there.
    high <- list()
    if (s > limit) {
      high <- as.list(ns$stabilized_rows[nrow(ns$stabilized_rows), c("window", "bloc", "filter")])
    }
    psnr(do.call(nlmeans, c(list(z, sigma = s, white = 1), high)), clean, white = 1)
  }, numeric(1))
  c(psnr = max(scores), sigma = grid[which.max(scores)])
}

# The fitted noise level against the true one over the 5-95% quantiles of
# y, where the true level is not 0 (a black quantile without read-out noise
# has none, and no relative error).
level_error <- function(model, clean, gain, variance) {
  planes <- ns$colour_planes(clean)
  max(vapply(planes, function(p) {
    y <- stats::quantile(ns$plane_of(clean, p), seq(0.05, 0.95, by = 0.05), names = FALSE)
    truth <- sqrt(gain * y + variance)
    fit <- sqrt(pmax(model$parameters$gain[p] * y + model$parameters$variance[p], 0))
    max(abs(fit / truth - 1)[truth > 0])
  }, numeric(1)))
}

quality_rows <- function(images) {
  rows <- list()
  for (name in names(images)) for (peak in peaks) for (readout in readouts) {
    clean <- images[[name]]
    gain <- 1 / peak
    b <- readout^2
    z <- withr::with_seed(2027, add_noise(clean, readout, noise = "poisson-gaussian",
                                          gain = gain))
    model <- estimate_noise(z, white = 1)
    pg_run <- timed(nlmeans(z, noise = model, white = 1))
    pg <- psnr(pg_run$value, clean, white = 1)
    tuned <- isTRUE(attr(pg_run$value, "nlmeans")$tuned)
    # The stabilized presets alone, without the tuning's cost.
    untuned_run <- timed(nlmeans(z, noise = model, white = 1, tune = FALSE))
    untuned <- psnr(untuned_run$value, clean, white = 1)
    algebraic <- if (peak <= 2) {
      psnr(ns$poisson_gaussian_nlmeans(z, model, list(white = 1), inverse = "algebraic"),
           clean, white = 1)
    } else NA_real_
    best <- gaussian_best(z, clean, sqrt(mean(gain * clean + b)))
    gains <- model$parameters$gain
    rows[[length(rows) + 1]] <- data.frame(
      image = name, peak = peak, b = b, noisy = psnr(z, clean, white = 1),
      gaussian = best[["psnr"]], gaussian_sigma = best[["sigma"]], pg = pg, tuned = tuned,
      untuned = untuned, pg_seconds = pg_run$seconds, untuned_seconds = untuned_run$seconds,
      algebraic = algebraic, gain_error = max(abs(gains / gain - 1)),
      level_error = level_error(model, clean, gain, b), side = min(dim(clean)[1:2]))
    cat(sprintf("%-9s peak %3g b %.4f  gaussian %.2f  pg %.2f  algebraic %.2f  a err %.3f\n",
                name, peak, b, best[["psnr"]], pg, algebraic, max(abs(gains / gain - 1))))
  }
  do.call(rbind, rows)
}

# The stabilized photographs at 1 to 4 photons under the Gaussian presets
# and the candidates for the stabilized presets.
stabilized_preset_rows <- function(images) {
  candidates <- list(c(3, 6), c(3, 8), c(4, 10), c(2, 6), c(5, 17))
  rows <- list()
  for (name in c("camera", "astronaut")) for (peak in 1:4) {
    clean <- images[[name]]
    z <- withr::with_seed(2027, add_noise(clean, noise = "poisson-gaussian", gain = 1 / peak))
    model <- noise_model("poisson-gaussian", gain = 1 / peak)
    scores <- vapply(candidates, function(g) {
      d <- ns$poisson_gaussian_nlmeans(z, model, list(white = 1, window = g[1], bloc = g[2],
                                                      filter = 0.3))
      psnr(d, clean, white = 1)
    }, numeric(1))
    names(scores) <- vapply(candidates, paste, "", collapse = "/")
    rows[[length(rows) + 1]] <- data.frame(image = name, peak = peak,
                                           level = 255 / (2 * sqrt(peak + 3 / 8)), t(scores),
                                           check.names = FALSE)
  }
  do.call(rbind, rows)
}

# Outside the engine: the fit, the transformation and the inverse, timed in
# turns with the engine on the stabilized image.
load_average <- function() {
  if (!file.exists("/proc/loadavg")) return(NA_real_)
  as.numeric(strsplit(readLines("/proc/loadavg"), " ")[[1]][1])
}

channel_rows <- function(images) {
  levels <- c(10, 20, 40) / 255
  rows <- list()
  for (name in c("astronaut", "logo", "wizard")) {
    clean <- images[[name]]
    z <- clean
    for (ch in 1:3) z[, , ch] <- withr::with_seed(ch, add_noise(clean[, , ch], levels[ch]))
    per_channel <- psnr(nlmeans(z, channel_sigma = levels, white = 1), clean, white = 1)
    grid <- seq(10, 40, by = 5)
    single <- vapply(grid / 255, function(s) {
      psnr(nlmeans(z, sigma = s, white = 1), clean, white = 1)
    }, numeric(1))
    rows[[length(rows) + 1]] <- data.frame(image = name, single_best = max(single),
                                           single_sigma = grid[which.max(single)],
                                           channel_sigma = per_channel,
                                           delta = per_channel - max(single))
  }
  do.call(rbind, rows)
}

images <- clean_images()
images$whole_astronaut <- NULL
quality <- quality_rows(images)
high <- stabilized_preset_rows(images)
channels <- channel_rows(images)

write.csv(quality, file.path(out_dir, "results-noise-models.csv"), row.names = FALSE)
quality$delta <- quality$pg - quality$gaussian
quality$untuned_delta <- quality$untuned - quality$gaussian
md <- function(df, digits = 3) {
  df[] <- lapply(df, function(v) if (is.numeric(v)) signif(v, digits) else v)
  c(paste("|", paste(names(df), collapse = " | "), "|"),
    paste("|", paste(rep("---", ncol(df)), collapse = " | "), "|"),
    apply(df, 1, function(r) paste("|", paste(r, collapse = " | "), "|")))
}
low <- quality$peak <= 2
per_peak <- do.call(rbind, lapply(split(quality, quality$peak), function(q) {
  data.frame(peak = q$peak[1], mean = mean(q$delta), worst = min(q$delta),
             untuned_mean = mean(q$untuned_delta), untuned_worst = min(q$untuned_delta),
             tuned_seconds = stats::median(q$pg_seconds),
             untuned_seconds = stats::median(q$untuned_seconds))
}))
estimated <- quality[quality$peak >= 5, c("image", "peak", "b", "gain_error", "level_error")]
summary <- data.frame(
  measure = c("mean gain over the Gaussian path, all cases (dB)",
              "mean gain at peaks 1 and 2 (dB)", "worst case (dB)",
              "exact over algebraic inverse at peak 1, mean (dB)",
             "untuned (stabilized presets): mean gain, all cases (dB)",
             "untuned: mean gain at peaks 1 and 2 (dB)", "untuned: worst case (dB)",
              "cases at peak >= 5 with gain and level within 10%"),
  value = c(mean(quality$delta), mean(quality$delta[low]), min(quality$delta),
            mean((quality$pg - quality$algebraic)[quality$peak == 1]),
            mean(quality$untuned_delta), mean(quality$untuned_delta[low]),
            min(quality$untuned_delta),
            paste(sum(estimated$gain_error <= 0.1 & estimated$level_error <= 0.1,
                      na.rm = TRUE), "of",
                  nrow(estimated))))
writeLines(c("# Noise models", "",
             paste0("One run of `bench/noise_models.R`, ", Sys.Date(), "; load average ",
                    load_average(), " at the end; ", tarnivel_threads(), " threads."), "",
             "## Poisson-Gaussian against the Gaussian path", "", md(summary, 4), "",
             "Per peak (dB over the Gaussian path; seconds: medians of the whole call).", "",
             md(per_peak, 4), "",
             md(quality[, c("image", "peak", "b", "noisy", "gaussian", "pg", "tuned", "delta",
                            "untuned_delta",
                            "algebraic", "gain_error", "level_error")], 4), "",
             "## Stabilized presets (window/bloc, filter 0.3; 5/17: the Gaussian presets')",
             "",
             md(high, 4), "",
             "## Cost outside the engine", "",
             "Measured by `bench/noise_cost.R`: results-noise-cost.md.", "",
             "## Per-channel Gaussian sigma (10, 20, 40 of 255)", "", md(channels, 4)),
           file.path(out_dir, "results-noise-models.md"))
cat("results in", out_dir, "\n")
