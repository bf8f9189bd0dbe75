# A smooth field of two levels and a ramp: enough flat blocks for the fit,
# bright and dark parts for signal-dependent noise.
fluorescence_field <- function(side = 128) {
  outer(seq_len(side), seq_len(side), function(r, c) {
    0.1 + 0.7 * (r + c) / (2 * side) + 0.1 * ((r - side / 2)^2 + (c - side / 3)^2 < (side / 5)^2)
  })
}

photon_noise <- function(clean, peak, sigma = 0, seed = 5) {
  withr::with_seed(seed, add_noise(clean, sigma, noise = "poisson-gaussian", gain = 1 / peak))
}

test_that("Poisson-Gaussian synthesis has mean y and variance a y + b, and follows set.seed()", {
  x <- matrix(rep(c(0.2, 0.8), each = 20000), 200)
  noisy <- photon_noise(x, peak = 20, sigma = 0.03)
  expect_identical(noisy, photon_noise(x, peak = 20, sigma = 0.03))
  for (level in c(0.2, 0.8)) {
    z <- noisy[x == level]
    expect_equal(mean(z), level, tolerance = 0.01)
    expect_equal(var(z), level / 20 + 0.03^2, tolerance = 0.05)
  }
  rician <- withr::with_seed(1, add_noise(matrix(0, 100, 100), 0.1, noise = "rician"))
  # Rayleigh: mean sigma sqrt(pi / 2).
  expect_equal(mean(rician), 0.1 * sqrt(pi / 2), tolerance = 0.03)
})

test_that("the exact inverse undoes the transformation's mean where the algebraic one is biased", {
  ns <- asNamespace("tarnivel")
  inverse <- function(d, readout, exact = TRUE) {
    ns$unstabilize_planes(d, c(1, length(d), 1, 1),
                          data.frame(gain = 1, variance = readout^2, offset = 0), exact,
                          c(-Inf, Inf), FALSE)
  }
  for (readout in c(0, 0.5)) {
    counts <- c(0.5, 1, 2, 5, 150)
    expected <- vapply(counts, function(y) {
      k <- 0:400
      sum(stats::dpois(k, y) * reference_expected_root(k, readout))
    }, numeric(1))
    expect_equal(inverse(expected, readout), counts, tolerance = 1e-3)
    biased <- inverse(expected[1:2], readout, exact = FALSE)
    expect_true(all(abs(biased - counts[1:2]) > 0.1))
  }
})

test_that("the native transformation and inverses match the plain R ones", {
  ns <- asNamespace("tarnivel")
  # Low counts, the table's ends, the closed form, below black, NA.
  d <- c(seq(0, 25, length.out = 5001), -1, NA)
  for (readout in c(0, 0.3, 2)) {
    params <- data.frame(gain = 0.02, variance = (0.02 * readout)^2, offset = 0.1)
    view <- c(1, length(d), 1, 1)
    exact <- ns$unstabilize_planes(d, view, params, TRUE, c(-Inf, Inf), FALSE)
    expect_equal(exact, 0.02 * reference_exact_inverse(d, readout) + 0.1, tolerance = 1e-12)
    expect_identical(ns$unstabilize_planes(d, view, params, FALSE, c(-Inf, Inf), FALSE),
                     0.02 * reference_algebraic_inverse(d, readout) + 0.1)
    z <- c(-1, 0, 0.1, 0.1003, 0.5, 3, NA)
    expect_identical(ns$stabilize_planes(z, c(1, length(z), 1, 1), params),
                     reference_anscombe((z - 0.1) / 0.02, readout))
  }
  # Colour planes with their own parameters, the fourth passed through;
  # the inverse held within each plane's range and rounded for integers.
  x <- array(c(0L, 5L, 9L, 2L, 40L, 80L, 1L, 7L), c(1, 2, 4))
  params <- data.frame(gain = c(1, 2, 4), variance = c(0, 1, 4), offset = c(0, 0, 1))
  view <- c(1, 2, 4, 1)
  s <- ns$stabilize_planes(x, view, params)
  expect_identical(dim(s), dim(x))
  expect_identical(s[, , 4], c(1, 7))
  expect_identical(s[, , 2], reference_anscombe(c(9, 2) / 2, 0.5))
  ranges <- ns$plane_ranges(x, view, 3L)
  expect_identical(ranges, matrix(c(0, 5, 2, 9, 40, 80), 2))
  back <- ns$unstabilize_planes(s + 0.6, view, params, TRUE, ranges, TRUE)
  expect_type(back, "integer")
  expected <- array(0, dim(x))
  for (p in 1:3) {
    counts <- reference_exact_inverse(s[, , p] + 0.6, sqrt(params$variance[p]) / params$gain[p])
    v <- params$gain[p] * counts + params$offset[p]
    expected[, , p] <- round(pmin(pmax(v, ranges[1, p]), ranges[2, p]))
  }
  expected[, , 4] <- round(s[, , 4] + 0.6)
  storage.mode(expected) <- "integer"
  expect_identical(back, expected)
  # Written over the engine's result: the same values, in d itself.
  d <- s + 0.6
  copy <- ns$unstabilize_planes(d, view, params, TRUE, ranges, FALSE)
  expect_identical(ns$unstabilize_planes(d, view, params, TRUE, ranges, FALSE, in_place = TRUE),
                   copy)
  expect_identical(d, copy)
})

test_that("the stabilized noise's variance map matches the plain R one", {
  ns <- asNamespace("tarnivel")
  # From under a count to past the table's 100, on planes whose boxes are
  # cut at the edges, each plane with its own read-out level.
  d <- array(withr::with_seed(1, stats::runif(11 * 8 * 2, 0.5, 24)), c(11, 8, 2))
  readouts <- c(0, 0.7)
  map <- ns$stabilized_variance(readouts)(d)
  expect_identical(dim(map), dim(d))
  for (p in 1:2) {
    expect_equal(map[, , p], reference_stabilized_variance(d[, , p], readouts[p]),
                 tolerance = 1e-9)
  }
  # Missing values leave each box to the values present in it; once they
  # spoiled the running sums after them, and the tuning with them.
  holed <- d[, , 1]
  holed[c(4, 30)] <- NA
  map <- ns$stabilized_variance(0.3)(holed)
  expect_false(anyNA(map))
  expect_equal(map, reference_stabilized_variance(holed, 0.3), tolerance = 1e-9)
})

test_that("the native block statistics of the noise fit match the plain R ones", {
  ns <- asNamespace("tarnivel")
  clean <- array(fluorescence_field(96), c(96, 99, 2))
  z <- clean
  z[] <- photon_noise(clean, peak = 20, sigma = 0.02)
  # Clipped at both ends and a missing sample: the blocks that touch them
  # are left out.
  z <- pmin(pmax(z, 0.05), 0.75)
  z[30, 41, 2] <- NA
  rows <- c(9:16, 41:48, 73:80)
  native <- ns$native_noise_blocks(z, 2:1, rows, c(0.01, 0.02), c(0.99, 0.98), 2L)
  for (i in 1:2) {
    expect_identical(as.data.frame(native[[i]]),
                     reference_noise_blocks(z[rows, , 3 - i] - i / 100, 1 - i / 100))
  }
  counts <- round(z * 1000)
  storage.mode(counts) <- "integer"
  expect_identical(as.data.frame(ns$native_noise_blocks(counts, 1L, 1:96, 0, 1000)[[1]]),
                   reference_noise_blocks(counts[, , 1], 1000))
})

test_that("estimate_noise() recovers gain and read-out variance per channel", {
  clean <- array(fluorescence_field(256), c(256, 256, 3))
  noisy <- clean
  for (ch in 1:3) noisy[, , ch] <- photon_noise(clean[, , ch], peak = 10 * ch, sigma = 0.02)
  model <- estimate_noise(noisy, white = 1)
  expect_s3_class(model, "tarnivel_noise")
  expect_equal(model$parameters$gain, 1 / (10 * 1:3), tolerance = 0.1)
  level <- sqrt(model$parameters$gain[1] * clean[, , 1] + model$parameters$variance[1])
  expect_equal(level, sqrt(clean[, , 1] / 10 + 0.02^2), tolerance = 0.1)
  expect_output(print(model), "poisson-gaussian")
  expect_true(all(c("channel", "mean", "variance") %in% names(model$points)))
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_identical(plot(model), model)
})

test_that("estimate_noise() keeps the gain where black under read-out noise fills many bins", {
  # Black blocks sorted by their noisy means spread over bins of one
  # variance; weighted by the variance alone they flattened the line.
  black_and_ramp <- outer(1:256, 1:256, function(r, c) ifelse(c <= 128, 0, 0.05 + 0.9 * r / 256))
  for (peak in c(1, 5)) {
    model <- estimate_noise(photon_noise(black_and_ramp, peak, sigma = 0.02, seed = 1), white = 1)
    expect_equal(model$parameters$gain, 1 / peak, tolerance = 0.1)
  }
  expect_equal(model$parameters$variance, 0.02^2, tolerance = 0.5)
})

test_that("estimate_noise() refuses what it cannot fit", {
  flat_gauss <- withr::with_seed(1, add_noise(fluorescence_field(), 0.02))
  falling <- fluorescence_field()
  falling <- falling + withr::with_seed(1, rnorm(length(falling))) * 0.05 * (1 - falling)
  clipped <- pmin(photon_noise(fluorescence_field() * 3, peak = 10), 1)
  clipped[] <- pmax(clipped, 0)
  clipped[clipped < 0.99] <- 0
  cases <- list(
    list(x = falling, error = "gain"),
    list(x = clipped, error = "too few to fit"),
    list(x = matrix(runif(100), 10), error = "too few to fit"),
    list(x = matrix(rep(c(0.2, 0.4, 0.6), each = 256 * 86, length.out = 256^2), 256),
         error = "shows no noise"),
    list(x = flat_gauss, noise = "lognormal", error = "must be one of")
  )
  for (case in cases) {
    expect_error(estimate_noise(case$x, if (is.null(case$noise)) "poisson-gaussian" else case$noise,
                                white = 1), case$error)
  }
})

test_that("nlmeans() with Poisson-Gaussian noise beats the Gaussian path and records its model", {
  skip_under_valgrind()
  clean <- fluorescence_field()
  noisy <- photon_noise(clean, peak = 5)
  denoised <- nlmeans(noisy, noise = "poisson-gaussian", white = 1)
  gaussian <- nlmeans(noisy, sigma = sqrt(mean(clean) / 5), white = 1)
  expect_gt(psnr(denoised, clean), psnr(gaussian, clean))
  recorded <- attr(denoised, "nlmeans")
  expect_s3_class(recorded$noise, "tarnivel_noise")
  expect_equal(recorded$noise$parameters$gain, 0.2, tolerance = 0.15)
  expect_identical(recorded$sigma, 1)
  given <- nlmeans(noisy, noise = noise_model("poisson-gaussian", gain = 0.2), white = 1)
  expect_equal(attr(given, "nlmeans")$noise$parameters$gain, 0.2)
  # Integer counts stay integer and within the input's range.
  counts <- as_8bit(noisy / max(noisy))
  out <- nlmeans(counts, noise = noise_model("poisson-gaussian", gain = 255 / max(noisy) / 5),
                 white = 255L)
  expect_true(is.integer(out))
  expect_true(all(out >= min(counts) & out <= max(counts)))
})

test_that("Poisson-Gaussian noise reaches stacks, volumes, tuning and one photon a pixel", {
  skip_under_valgrind()
  clean <- fluorescence_field(48)
  model <- noise_model("poisson-gaussian", gain = 1 / 5)
  stack <- array(photon_noise(clean, peak = 5), c(48, 48, 1, 2))
  expect_identical(dim(nlmeans(stack, noise = model, white = 1)), dim(stack))
  volume <- array(photon_noise(clean, peak = 5), c(48, 48, 4))
  out <- nlmeans(volume, noise = model, white = 1, volume = TRUE)
  expect_identical(dim(out), dim(volume))
  expect_false(is.null(attr(out, "nlmeans")$window_depth))
  tuned <- nlmeans(photon_noise(clean, peak = 5), noise = model, white = 1, tune = TRUE)
  expect_true(attr(tuned, "nlmeans")$tuned)
  # One photon stabilizes beyond the presets' range: the measured row takes over.
  one <- nlmeans(photon_noise(clean, peak = 1), noise = noise_model("poisson-gaussian", gain = 1),
                 white = 1)
  expect_identical(attr(one, "nlmeans")$bloc, 6L)
})

test_that("the stabilized domain is tuned by default, SURE taking the noise's variance there", {
  skip_under_valgrind()
  clean <- fluorescence_field(96)
  model <- noise_model("poisson-gaussian", gain = 1 / 20)
  noisy <- photon_noise(clean, peak = 20)
  tuned <- nlmeans(noisy, noise = model, white = 1)
  fixed <- nlmeans(noisy, noise = model, white = 1, tune = FALSE, passes = 1)
  expect_true(attr(tuned, "nlmeans")$tuned)
  expect_null(attr(fixed, "nlmeans")$tuned)
  # A smooth field wants more smoothing than the presets give.
  expect_gt(psnr(tuned, clean), psnr(fixed, clean) + 1)
  one <- nlmeans(photon_noise(clean, peak = 1), noise = noise_model("poisson-gaussian", gain = 1),
                 white = 1)
  expect_true(attr(one, "nlmeans")$tuned)
  # Below unit variance at a few counts, 0 at none.
  ns <- asNamespace("tarnivel")
  for (readout in c(0, 0.5)) {
    for (count in c(0.5, 1, 3, 20)) {
      draws <- withr::with_seed(1, stats::rpois(40000, count) + stats::rnorm(40000, sd = readout))
      d <- matrix(reference_anscombe(draws, readout), 200)
      expect_equal(mean(ns$stabilized_variance(readout)(d)), var(as.vector(d)), tolerance = 0.05,
                   info = paste(count, "counts, read-out", readout))
    }
  }
  black <- matrix(reference_anscombe(0, 0), 9, 9)
  expect_lt(max(ns$stabilized_variance(0)(black)), 1e-9)
  # A missing sample is tuned around, and stays missing.
  noisy[10, 10] <- NA
  holed <- nlmeans(noisy, noise = model, white = 1)
  expect_true(attr(holed, "nlmeans")$tuned)
  expect_identical(which(is.na(holed)), 10L + 9L * 96L)
})

test_that("the filter climbs while the estimate falls, and stops at its limit", {
  ns <- asNamespace("tarnivel")
  # A fake scorer whose estimate is lowest at four times the base filter.
  scorer <- function(candidates) {
    lapply(candidates, function(g) c(g, list(mse = (log2(g$filter / g$base_filter) - 2)^2)))
  }
  start <- scorer(list(ns$scaled(list(window = 1L, bloc = 10L, filter = 0.4), 1)))
  factors <- function(steps) {
    scores <- ns$climb_filter(start, scorer, preset_row = 1L, steps = steps)
    vapply(scores, function(s) s$filter / s$base_filter, numeric(1))
  }
  expect_equal(factors(10), sqrt(2)^(0:5))
  expect_equal(factors(2), sqrt(2)^(0:2))
  expect_equal(factors(0), 1)
})

test_that("channel_sigma scales the channels to one level; equal levels change nothing", {
  clean <- astronaut_crop()
  noisy <- clean
  for (ch in 1:3) noisy[, , ch] <- with_noise(clean[, , ch], c(10, 20, 40)[ch] / 255, seed = ch)
  same <- nlmeans(noisy, channel_sigma = rep(20 / 255, 3))
  plain <- nlmeans(noisy, sigma = 20 / 255)
  expect_identical(as.vector(same), as.vector(plain))
  levels <- c(10, 20, 40) / 255
  out <- nlmeans(noisy, channel_sigma = levels)
  # The presets of the level the scaled channels' contrasts see.
  expect_equal(attr(out, "nlmeans")$sigma, 1 / sqrt(mean(1 / levels^2)))
  expect_equal(attr(out, "nlmeans")$noise$parameters$sigma, levels)
  best_single <- max(vapply(c(15, 25, 35) / 255, function(s) psnr(nlmeans(noisy, s), clean), 0))
  expect_gt(psnr(out, clean), best_single)
})

test_that("bad noise arguments are refused, naming the argument", {
  grey <- camera_crop()
  rgb <- astronaut_crop()
  cases <- list(
    list(call = quote(nlmeans(rgb, channel_sigma = c(0.1, 0.2))), error = "`channel_sigma`.*3"),
    list(call = quote(nlmeans(rgb, channel_sigma = c(0.1, -1, 0.1))), error = "`channel_sigma`"),
    list(call = quote(nlmeans(rgb, sigma = 0.1, channel_sigma = rep(0.1, 3))), error = "not both"),
    list(call = quote(nlmeans(grey, noise = "speckle")), error = "`noise`"),
    list(call = quote(nlmeans(grey, sigma = 0.1, noise = "poisson-gaussian")), error = "`sigma`"),
    list(call = quote(nlmeans(rgb, noise = noise_model("poisson-gaussian", gain = c(1, 2)))),
         error = "2 channels"),
    list(call = quote(nlmeans(grey - 0.5, noise = noise_model("poisson-gaussian", gain = 0.01))),
         error = "negative counts"),
    list(call = quote(noise_model("poisson-gaussian", gain = 0)), error = "`gain`"),
    list(call = quote(noise_model("poisson-gaussian", gain = 1, variance = -1)),
         error = "`variance`"),
    list(call = quote(add_noise(grey - 0.5, noise = "poisson-gaussian", gain = 0.1)),
         error = "at least 0"),
    list(call = quote(add_noise(grey, noise = "poisson-gaussian")), error = "`gain`"),
    list(call = quote(nlmeans(grey - 0.5, noise = "rician", sigma = 0.1)), error = "negative"),
    list(call = quote(nlmeans(grey, noise = "rician", sigma = -1)), error = "`sigma`"),
    list(call = quote(nlmeans(grey, noise = "rician", tune = TRUE)), error = "`tune`"),
    list(call = quote(nlmeans(grey, sigma = 0.1, noise = noise_model("rician", sigma = 0.1))),
         error = "`sigma`.*twice"),
    list(call = quote(estimate_noise(grey - 0.5, "rician")), error = "negative"),
    # Each model takes its own parameters: Gaussian levels per channel are not used by another.
    list(call = quote(nlmeans(rgb, channel_sigma = rep(0.1, 3), noise = "poisson-gaussian")),
         error = "`channel_sigma`.*not used with `noise = \"poisson-gaussian\"`"),
    list(call = quote(nlmeans(rgb, channel_sigma = rep(0.1, 3), noise = "rician")),
         error = "`channel_sigma`.*not used with `noise = \"rician\"`"),
    list(call = quote(nlmeans(rgb, channel_sigma = rep(0.1, 3),
                              noise = noise_model("gaussian", sigma = c(0.1, 0.2, 0.3)))),
         error = "`channel_sigma` is given twice"),
    list(call = quote(nlmeans(grey, noise = "rician", volume = NA)), error = "`volume`"),
    list(call = quote(noise_model("poisson-gaussian", gain = c(1, 2), variance = c(1, 2, 3))),
         error = "`gain` has 2 values, but `variance` has 3"),
    list(call = quote(estimate_noise(grey, offset = c(0, 0.1))), error = "`offset` has 2 values"),
    list(call = quote(nlmeans(grey > 0.5, noise = noise_model("poisson-gaussian", gain = 0.01))),
         error = "`x` must be a numeric"),
    list(call = quote(nlmeans(grey, noise = "poisson-gaussian", passes = NA)), error = "`passes`"),
    # Values whose squares leave the doubles' range, and dark samples without noise.
    list(call = quote(estimate_noise(grey * 1e300)), error = "beyond what the noise fit"),
    list(call = quote(nlmeans(grey * 1e-300, noise = "rician")), error = "beyond what the noise fit"),
    list(call = quote(estimate_noise(matrix(0.5, 64, 64), "rician")), error = "none that vary")
  )
  for (case in cases) expect_error(eval(case$call), case$error, label = deparse(case$call))
})

test_that("the tuned Poisson-Gaussian path takes missing pixels, one row and the caller's passes", {
  model <- noise_model("poisson-gaussian", gain = 1 / 30)
  holed <- photon_noise(fluorescence_field(32), peak = 30)
  holed[5, 7] <- NA
  cases <- list(
    list(label = "missing pixel", x = holed, passes = NULL),
    list(label = "one row", x = photon_noise(fluorescence_field(32)[1, , drop = FALSE], 30),
         passes = NULL),
    list(label = "two passes asked", x = photon_noise(fluorescence_field(32), 30), passes = 2)
  )
  for (case in cases) {
    out <- nlmeans(case$x, noise = model, passes = case$passes)
    expect_identical(dim(out), dim(case$x), label = case$label)
    expect_identical(is.na(out), is.na(case$x), label = case$label)
    expect_true(isTRUE(attr(out, "nlmeans")$tuned), label = case$label)
    if (!is.null(case$passes)) expect_identical(attr(out, "nlmeans")$passes, 2L, label = case$label)
  }
})

test_that("the Rician estimate finds sigma from the background's mode", {
  phantom <- matrix(0, 128, 128)
  phantom[33:96, 33:96] <- 0.8
  noisy <- withr::with_seed(4, add_noise(phantom, 0.05, noise = "rician"))
  expect_equal(estimate_noise(noisy, "rician", white = 1)$parameters$sigma, 0.05, tolerance = 0.1)
})

test_that("the Rician estimate stays right when the air holds a signal", {
  # Air of signal sigma: its mode, read as Rayleigh, is a third too high.
  # A textured bright part, and one at 0.15, within the dark half.
  clean <- outer(1:192, 1:192, function(r, c) 0.6 + 0.2 * sin(r / 3) * (c > 96))
  cases <- data.frame(air = c(0, 0.05, 0.05, 0.1), sigma = c(0.05, 0.05, 0.1, 0.05))
  for (i in seq_len(nrow(cases))) {
    x <- clean
    x[1:64, ] <- cases$air[i]
    x[65:80, 1:40] <- 0.15
    noisy <- withr::with_seed(i, add_noise(x, cases$sigma[i], noise = "rician"))
    expect_equal(estimate_noise(noisy, "rician", white = 1)$parameters$sigma, cases$sigma[i],
                 tolerance = 0.05, label = paste("air", cases$air[i], "sigma", cases$sigma[i]))
  }
})

test_that("Rician denoising lifts the bias off dark regions of images and volumes", {
  skip_under_valgrind()
  phantom <- array(0, c(32, 32, 8))
  phantom[9:24, 9:24, ] <- 0.8
  cases <- list(
    list(label = "image", clean = phantom[, , 1], volume = FALSE),
    list(label = "volume", clean = phantom, volume = TRUE)
  )
  for (case in cases) {
    # add_noise() takes images: the slices side by side.
    noisy <- withr::with_seed(6, add_noise(matrix(case$clean, 32), 0.1, noise = "rician"))
    dim(noisy) <- dim(case$clean)
    gaussian <- nlmeans(noisy, sigma = 0.1, white = 1, volume = case$volume)
    rician <- nlmeans(noisy, noise = "rician", sigma = 0.1, white = 1, volume = case$volume)
    estimated <- nlmeans(noisy, noise = "rician", white = 1, volume = case$volume)
    dark <- case$clean == 0
    # The Gaussian path keeps the Rayleigh mean, 0.1 sqrt(pi / 2), in the background.
    expect_gt(mean(gaussian[dark]), 0.1, label = case$label)
    expect_lt(mean(rician[dark]), 0.05, label = case$label)
    expect_equal(mean(rician[!dark]), 0.8, tolerance = 0.02, label = case$label)
    model <- attr(rician, "nlmeans")$noise
    expect_identical(model$model, "rician", label = case$label)
    expect_equal(model$parameters$sigma, 0.1, label = case$label)
    expect_equal(attr(estimated, "nlmeans")$noise$parameters$sigma, 0.1, tolerance = 0.15,
                 label = case$label)
    expect_identical(dim(rician), dim(noisy), label = case$label)
  }
})

test_that("nlmeans_file() takes the noise model through to nlmeans()", {
  input <- withr::local_tempfile(fileext = ".png")
  output <- withr::local_tempfile(fileext = ".png")
  write_image(pmin(photon_noise(0.7 * fluorescence_field(256), peak = 10), 1), input)
  # Untuned: the tuning is tested on arrays, and costs minutes under valgrind.
  denoised <- nlmeans_file(input, output, noise = "poisson-gaussian", tune = FALSE)
  expect_identical(attr(denoised, "nlmeans")$noise$model, "poisson-gaussian")
  expect_true(file.exists(output))
})
