# One pass against two (the second weighing by the first's estimate) on a
# small quick set of clean images: crops of the shared photographs,
# ImageMagick's built-in images and patterns, synthetic textures and smooth
# images; Gaussian noise unclipped, the true sigma given. Per group
# (photographs, graphics, textures, smooth) and 8-bit noise level: the mean
# PSNR of each and the cost of two passes over one (medians of turns).
# Writes bench/results-second-pass.md and a CSV beside it.
#   R_LIBS=build/lib Rscript bench/second_pass.R [data dir]
library(tarnivel)
source("bench/textures.R")
source("bench/run_mode.R")

data_dir <- photographs_dir()
side <- if (bench_smoke) 64L else 256L
sigmas <- if (bench_smoke) c(10, 40) else c(5, 10, 15, 20, 25, 30, 40, 60, 80)

# An ImageMagick built-in image or pattern, `side` square, values in [0, 1].
magick_image <- function(builtin, grey = FALSE, extra = character()) {
  file <- tempfile(fileext = ".png")
  status <- system2("convert", c("-size", sprintf("%dx%d", side, side), extra, builtin,
                                 if (grey) c("-colorspace", "Gray"), "-depth", "8", file))
  if (status != 0) stop("convert failed on ", builtin)
  x <- read_image(file)
  if (length(dim(x)) == 3 && dim(x)[3] > 3) x <- x[, , 1:3]
  crop(x, 1, 1)
}

# Two-level patterns at a photograph's contrast.
softened <- function(x) 0.3 + 0.4 * x

crop <- function(x, row, col) {
  rows <- row - 1 + seq_len(side)
  cols <- col - 1 + seq_len(side)
  if (length(dim(x)) == 2) x[rows, cols] else x[rows, cols, 1:3]
}

# Stars and nebulae: Gaussian blobs of many widths on a dark sky.
blobs <- function(count = 40) {
  withr::with_seed(34, {
    centres <- matrix(stats::runif(2 * count, 1, side), ncol = 2)
    widths <- stats::runif(count, 1, side / 8)
    heights <- stats::runif(count, 0.1, 0.7)
  })
  grid <- expand.grid(r = seq_len(side), c = seq_len(side))
  sky <- 0.05 + Reduce(`+`, lapply(seq_len(count), function(i) {
    heights[i] * exp(-((grid$r - centres[i, 1])^2 + (grid$c - centres[i, 2])^2) /
                       (2 * widths[i]^2))
  }))
  matrix(pmin(sky, 1), side, side)
}

training_images <- function() {
  camera <- read_image(file.path(data_dir, "camera.png"))
  astronaut <- read_image(file.path(data_dir, "astronaut.png"))
  photo_at <- function(x, share) {
    from <- pmax(1, floor((dim(x)[1:2] - side) * share) + 1)
    crop(x, from[1], from[2])
  }
  images <- list(
    photographs = list(camera_a = photo_at(camera, 0.3), camera_b = photo_at(camera, 0.8),
                       astronaut_a = photo_at(astronaut, 0.2),
                       astronaut_b = photo_at(astronaut, 0.7)),
    graphics = list(wizard = magick_image("wizard:", extra = c("-gravity", "center", "-crop",
                                                               sprintf("%dx%d+0+0", side, side))),
                    logo = magick_image("logo:", grey = TRUE,
                                        extra = c("-gravity", "center", "-crop",
                                                  sprintf("%dx%d+0+0", side, side)))),
    textures = list(granite = magick_image("tile:granite:"),
                    bricks = softened(magick_image("pattern:bricks", grey = TRUE)),
                    hexagons = softened(magick_image("pattern:hexagons", grey = TRUE)),
                    checker_4 = checkerboard(4, side), grating_10 = grating(10, side)),
    smooth = list(radial = radial_gradient(side), sky = blobs(),
                  plasma = magick_image("plasma:fractal", extra = c("-seed", "7", "-blur", "0x6")))
  )
  images
}

# Medians of the two taking turns.
median_times <- function(a, b, turns = if (bench_smoke) 1L else 3L) {
  times <- replicate(turns, c(system.time(a())[["elapsed"]], system.time(b())[["elapsed"]]))
  apply(matrix(times, nrow = 2), 1, stats::median)
}

run_case <- function(group, name, clean, sigma8) {
  noisy <- noisy_case(clean, sigma8)
  sigma <- sigma8 / 255
  one <- nlmeans(noisy, sigma, passes = 1)
  two <- nlmeans(noisy, sigma, passes = 2)
  times <- median_times(function() nlmeans(noisy, sigma, passes = 1),
                        function() nlmeans(noisy, sigma, passes = 2))
  data.frame(group = group, image = name, sigma = sigma8,
             channels = if (length(dim(clean)) == 3) 3L else 1L,
             one_db = psnr(one, clean), two_db = psnr(two, clean),
             one_s = times[1], two_s = times[2])
}

# The defaults (the rule's passes) against tune = TRUE, which scores both
# counts of passes among its candidates.
tune_case <- function(group, name, clean, sigma8) {
  noisy <- noisy_case(clean, sigma8)
  sigma <- sigma8 / 255
  default <- nlmeans(noisy, sigma)
  tuned <- nlmeans(noisy, sigma, tune = TRUE)
  times <- median_times(function() nlmeans(noisy, sigma), function() nlmeans(noisy, sigma, tune = TRUE))
  data.frame(group = group, image = name, sigma = sigma8,
             default_db = psnr(default, clean), tuned_db = psnr(tuned, clean),
             tuned_passes = attr(tuned, "nlmeans")$passes, cost = times[2] / times[1])
}

images <- training_images()
rows <- list()
tuned_rows <- list()
tune_sigmas <- if (bench_smoke) 25 else c(10, 25, 40, 60)
for (group in names(images)) for (name in names(images[[group]])) {
  for (s in sigmas) rows[[length(rows) + 1]] <- run_case(group, name, images[[group]][[name]], s)
  for (s in tune_sigmas) {
    tuned_rows[[length(tuned_rows) + 1]] <- tune_case(group, name, images[[group]][[name]], s)
  }
}
results <- do.call(rbind, rows)
tuning <- do.call(rbind, tuned_rows)
tuning$gain_db <- tuning$tuned_db - tuning$default_db
tune_groups <- stats::aggregate(cbind(default_db, tuned_db, gain_db, cost) ~ group + sigma, tuning,
                                mean)
tune_groups$worst_gain_db <- stats::aggregate(gain_db ~ group + sigma, tuning, min)$gain_db
tune_groups$two_passes_chosen <- stats::aggregate(tuned_passes ~ group + sigma, tuning,
                                                  function(p) sum(p == 2))$tuned_passes
tune_groups <- tune_groups[order(tune_groups$group, tune_groups$sigma), ]
results$gain_db <- results$two_db - results$one_db
results$cost <- results$two_s / results$one_s

by_group <- stats::aggregate(cbind(one_db, two_db, gain_db, cost) ~ group + sigma, results, mean)
by_group$worst_gain_db <- stats::aggregate(gain_db ~ group + sigma, results, min)$gain_db
by_group <- by_group[order(by_group$group, by_group$sigma), ]

out <- results_file("bench/results-second-pass.md")
utils::write.csv(results, sub("\\.md$", ".csv", out), row.names = FALSE)
writeLines(c(
  "# One pass against two",
  "",
  sprintf("%s, %d threads; %d x %d crops, true sigma given.", run_stamp(), tarnivel_threads(),
          side, side),
  "Mean PSNR (dB) of `nlmeans(x, sigma, passes = 1)` and `passes = 2` per group and",
  "8-bit noise level, the mean and the worst gain of two passes, and the mean cost",
  "(the time of two passes over one, medians of turns).",
  "",
  format_table(by_group),
  "",
  "## The defaults against `tune = TRUE`",
  "",
  "Mean PSNR of `nlmeans(x, sigma)` (two passes from sigma 25) and `tune = TRUE`, the mean",
  "and the worst gain of tuning, its mean cost over the default call, and how many images",
  "tuning gave two passes.",
  "",
  format_table(tune_groups)
), out)
utils::write.csv(tuning, sub("\\.md$", "-tune.csv", out), row.names = FALSE)
message("wrote ", out)
