test_that("the result keeps the shape, storage type and range of x", {
  grey <- with_noise(camera_crop(1:24, 1:32), 0.08)
  rgb <- with_noise(astronaut_crop(1:24, 1:32), 0.08)
  cases <- list(
    matrix = list(grey, 0.08),
    one_channel = list(array(grey, c(24, 32, 1)), 0.08),
    grey_alpha = list(array(c(grey, grey), c(24, 32, 2)), 0.08),
    rgb = list(rgb, 0.08),
    rgba = list(array(c(rgb, grey), c(24, 32, 4)), 0.08),
    integer_8bit = list(as_8bit(grey), 20),
    integer_16bit = list(as_8bit(rgb) * 257L, 20 * 257)
  )
  for (name in names(cases)) {
    x <- cases[[name]][[1]]
    y <- nlmeans(x, sigma = cases[[name]][[2]])
    expect_identical(dim(y), dim(x), label = name)
    expect_identical(typeof(y), typeof(x), label = name)
    expect_true(min(y) >= min(x) && max(y) <= max(x), label = name)
    expect_false(isTRUE(all.equal(as.vector(y), as.vector(x))), label = name)
  }
})

test_that("denoising brings a noisy photograph closer to the clean one", {
  clean <- camera_crop()
  noisy <- with_noise(clean, 20 / 255)
  expect_gt(psnr(nlmeans(noisy, 20 / 255), clean), psnr(noisy, clean) + 5)
  clean_rgb <- astronaut_crop()
  noisy_rgb <- with_noise(clean_rgb, 20 / 255)
  expect_gt(psnr(nlmeans(noisy_rgb, 20 / 255), clean_rgb), psnr(noisy_rgb, clean_rgb) + 5)
})

test_that("[0, 1] data denoises as the same image in 0..255 divided by 255", {
  for (clean in list(camera_crop(1:40, 1:40), astronaut_crop(1:40, 1:40))) {
    noisy <- with_noise(clean, 15 / 255)
    unit <- nlmeans(noisy, sigma = 15 / 255)
    bytes <- nlmeans(noisy * 255, sigma = 15)
    expect_lt(max(abs(unit - bytes / 255)), 1e-4)
  }
})

test_that("[0, 1] data keeps its precision: no rounding to 256 levels", {
  x <- with_noise(camera_crop(1:32, 1:32), 0.05)
  unchanged <- nlmeans(x, sigma = 0.05, bloc = 0)
  expect_lt(max(abs(unchanged - x)), 0.5 / 65535 + 1e-12)
})

test_that("integer, 8-bit-grid and whole-number data reach the denoiser exactly", {
  bytes <- as_8bit(with_noise(camera_crop(1:40, 1:40), 20 / 255))
  as_double <- nlmeans(bytes + 0, sigma = 20)
  # The same 8-bit grid in [0, 1] units is the same input to the denoiser.
  expect_lt(max(abs(nlmeans(bytes / 255, sigma = 20 / 255) * 255 - as_double)), 1e-3)
  # Integer data comes back rounded.
  as_integer <- nlmeans(bytes, sigma = 20)
  expect_true(is.integer(as_integer))
  expect_lte(max(abs(as_integer - as_double)), 0.5 + 1e-3)
  # Whole numbers off the 8-bit grid keep their own steps: without a search
  # they come back to the bit, not from 257ths of a step.
  deep <- bytes * 257L + matrix(rep_len(0:2, 1600), 40, 40)
  expect_identical(as.vector(nlmeans(deep + 0, sigma = 20 * 257, bloc = 0)), as.vector(deep + 0))
  rgba <- array(c(deep, deep, rev(deep), deep), c(40, 40, 4))
  expect_identical(nlmeans(rgba, sigma = 20 * 257)[, , 4], deep)
})

test_that("the result does not depend on the units", {
  images <- list(grey = with_noise(camera_crop(1:32, 1:32), 0.06),
                 colour = with_noise(astronaut_crop(1:32, 1:32), 0.06) - 0.5)
  # Scales, and offsets in units of the scaled image's range: from far
  # below zero to far above it.
  cases <- expand.grid(a = 10^c(-9, -4, 0, 3, 9), b = c(0, -1000, -0.5, 1000))
  for (name in names(images)) {
    x <- images[[name]]
    span <- diff(range(x))
    reference <- nlmeans(x, sigma = 0.06, white = 1)
    for (i in seq_len(nrow(cases))) {
      a <- cases$a[i]
      b <- cases$b[i] * a * span
      y <- nlmeans(a * x + b, sigma = a * 0.06, white = a)
      expect_lt(max(abs(y - (a * reference + b))) / (a * span), 1e-5,
                label = sprintf("%s, a = %g, b = %g", name, a, b))
    }
  }
})

test_that("tiny floats are denoised, not rounded away", {
  clean <- 4.5e-7 + camera_crop() * 1e-7
  noisy <- withr::with_seed(5, clean + stats::rnorm(length(clean), sd = 2e-8))
  y <- nlmeans(noisy, sigma = 2e-8)
  expect_gt(psnr(y, clean, white = 1e-7), psnr(noisy, clean, white = 1e-7) + 3)
})

test_that("a stack is denoised frame by frame with one parameter set, each frame at its own noise level", {
  frames <- list(with_noise(camera_crop(1:32, 1:32), 0.04),
                 with_noise(camera_crop(33:64, 1:32), 0.15, seed = 7))
  stack <- array(unlist(frames), c(32, 32, 1, 2))
  y <- nlmeans(stack, passes = 1)
  params <- attr(y, "nlmeans")
  expect_identical(dim(y), dim(stack))
  expect_equal(params$sigma, vapply(frames, estimate_sigma, numeric(1)))
  # Estimated levels: the defaults at the frames' pooled level, for all.
  pooled <- default_parameters(sqrt(mean(params$sigma^2)) * 255, 1)
  expect_identical(params$window, rep(pooled$window, 2))
  expect_equal(params$filter, rep(pooled$filter, 2), tolerance = 1e-6)
  for (f in 1:2) {
    alone <- nlmeans(frames[[f]], sigma = params$sigma[f], window = pooled$window,
                     bloc = pooled$bloc, filter = pooled$filter, passes = 1)
    expect_identical(y[, , 1, f], alone, ignore_attr = TRUE)
  }
  # Levels given one per frame: each frame its own defaults.
  own <- attr(nlmeans(stack, sigma = params$sigma), "nlmeans")
  expect_identical(own$window, vapply(params$sigma, function(s) default_parameters(s * 255, 1)$window, 1L))
  rgb <- with_noise(astronaut_crop(1:24, 1:24), 0.1)
  colour <- nlmeans(array(c(rgb, rgb[, , c(2, 2, 2)]), c(24, 24, 3, 2)), sigma = 0.09)
  # The second frame is grey: the grey defaults.
  expect_identical(attr(colour, "nlmeans")$sigma, c(0.09, 0.09))
  expect_equal(attr(colour, "nlmeans")$filter,
               c(default_parameters(0.09 * 255, 3)$filter, default_parameters(0.09 * 255, 1)$filter),
               tolerance = 1e-6)
  expect_identical(colour[, , 1, 2], colour[, , 3, 2])
})

test_that("a stack's frames, denoised together, come out as each alone", {
  # Integer and double, colour and grey, a frame with a missing pixel,
  # which takes the other engine, and more frames than run together.
  grey <- with_noise(camera_crop(1:24, 1:40), 0.1)
  holed <- grey
  holed[3, 5] <- NA
  cases <- list(
    double = array(c(grey, holed, 1 - grey), c(24, 40, 1, 3)),
    integer = array(as.integer(round(c(grey, holed, grey) * 255)), c(24, 40, 1, 3)),
    colour = array(with_noise(astronaut_crop(1:24, 1:24), 0.1), c(24, 24, 3, 2)),
    many = array(rep(grey, 1200), c(24, 40, 1, 1200))
  )
  for (case in names(cases)) {
    stack <- cases[[case]]
    sigma <- if (is.integer(stack)) 25 else 0.1
    y <- nlmeans(stack, sigma = sigma)
    for (f in unique(c(1, 2, dim(stack)[4]))) {
      alone <- nlmeans(stack[, , , f], sigma = sigma)
      expect_identical(y[, , , f], alone, ignore_attr = TRUE, label = paste(case, "frame", f))
    }
  }
})

test_that("a stack as read_image() gives it goes through the other functions too", {
  frames <- list(with_noise(camera_crop(1:32, 1:32), 0.04), with_noise(camera_crop(33:64, 1:32), 0.15))
  stack <- array(unlist(frames), c(32, 32, 1, 2))
  expect_equal(estimate_sigma(stack), sqrt(mean(vapply(frames, estimate_sigma, numeric(1))^2)))
  expect_equal(psnr(stack, stack + 0.01), 40)
  noisy <- withr::with_seed(1, add_noise(stack, 0.1))
  expect_identical(dim(noisy), dim(stack))
  expect_equal(sd(noisy - stack), 0.1, tolerance = 0.05)
})

test_that("nlmeans() neither creates nor changes the random seed", {
  withr::local_preserve_seed()
  x <- with_noise(camera_crop(1:32, 1:32), 0.05)
  suppressWarnings(rm(".Random.seed", envir = globalenv()))
  nlmeans(x, sigma = 0.05)
  nlmeans(x)
  expect_false(exists(".Random.seed", envir = globalenv(), inherits = FALSE))
  set.seed(3)
  seed <- .Random.seed
  nlmeans(x)
  expect_identical(.Random.seed, seed)
})

test_that("parameters left NULL come from the defaults for the 8-bit sigma", {
  grey <- with_noise(camera_crop(1:20, 1:20), 0.1)
  rgb <- with_noise(astronaut_crop(1:20, 1:20), 0.1)
  used <- function(...) attr(nlmeans(...), "nlmeans")[c("window", "bloc", "filter")]
  expected <- default_parameters(20, 1)
  expect_equal(used(grey, sigma = 20 / 255), expected, tolerance = 1e-6)
  expect_equal(used(grey * 255, sigma = 20), expected, tolerance = 1e-6)
  expect_equal(used(as_8bit(grey) * 257L, sigma = 20 * 257), expected, tolerance = 1e-6)
  expect_equal(used(rgb, sigma = 20 / 255), default_parameters(20, 3), tolerance = 1e-6)
  expect_equal(used(grey, sigma = 20 / 255, window = 3L, filter = 0.8),
               list(window = 3L, bloc = expected$bloc, filter = 0.8), tolerance = 1e-6)
  # Given in full, the parameters need no preset, so any sigma goes.
  expect_equal(used(grey, sigma = 2, window = 1, bloc = 3, filter = 0.5),
               list(window = 1L, bloc = 3L, filter = 0.5))
})

test_that("nlmeans(x) gives what its estimate given as sigma gives, or that estimate's error", {
  grey <- with_noise(camera_crop(1:40, 1:48), 0.08)
  rgb <- with_noise(astronaut_crop(1:40, 1:48), 0.08)
  holed <- grey
  holed[5:9, 7] <- NA
  for (x in list(grey, rgb, as_8bit(rgb), array(c(grey, grey, grey), c(dim(grey), 3)), holed)) {
    expect_identical(nlmeans(x), nlmeans(x, sigma = estimate_sigma(x)))
  }
  set.seed(1)
  binary <- matrix(rbinom(1600, 1, 0.5), 40) * 1
  sparse <- matrix(runif(1600), 40)
  sparse[sample(1600, 500)] <- NA
  errors <- list(list(binary, "above the presets' range"),
                 list(sparse, "too few to estimate its noise"),
                 list(matrix(rep(c(0, 1), each = 800), 40), "looks noise-free"))
  for (e in errors) expect_error(nlmeans(e[[1]]), e[[2]])
})

test_that("the defaults are continuous in sigma: a nudged estimate changes the result by little", {
  # Just below and above each point where window or bloc changes, and
  # between them, for grey and colour images and for volumes.
  for (volume in c(FALSE, TRUE)) {
    for (planes in c(1L, 3L)) {
      table <- default_table(planes, volume)
      ends <- head(table$rows$upper_sigma, -1)
      for (level in c(ends, (ends + c(ends[-1], 100)) / 2)) {
        below <- default_parameters(level, planes, volume)
        above <- default_parameters(level + 1e-3, planes, volume)
        expect_equal(below$filter, above$filter, tolerance = 1e-3,
                     label = paste(planes, volume, level))
      }
      expect_null(default_parameters(100.01, planes, volume))
    }
  }
  # The original routine's table is left as it was.
  expect_equal(preset_table(1)$filter, c(0.4, 0.4, 0.35, 0.35, 0.3), tolerance = 1e-6)
})

test_that("the attribute reports sigma and white in the units of x", {
  x <- with_noise(camera_crop(1:20, 1:20), 0.1) * 255
  params <- attr(nlmeans(x, sigma = 25), "nlmeans")
  expect_identical(params[c("sigma", "white")], list(sigma = 25, white = 255))
  params <- attr(nlmeans(x / 255), "nlmeans")
  expect_equal(params$sigma, estimate_sigma(x / 255))
  expect_identical(params$white, 1)
})

test_that("alpha planes come back untouched", {
  rgb <- with_noise(astronaut_crop(1:24, 1:24), 0.1)
  alpha <- withr::with_seed(1, matrix(runif(24 * 24), 24))
  rgba <- nlmeans(array(c(rgb, alpha), c(24, 24, 4)), sigma = 0.1)
  expect_identical(rgba[, , 4], alpha)
  expect_equal(rgba[, , 1:3], nlmeans(rgb, sigma = 0.1), tolerance = float_tolerance,
               ignore_attr = TRUE)
  grey <- rgb[, , 1]
  grey_alpha <- nlmeans(array(c(grey, alpha), c(24, 24, 2)), sigma = 0.1)
  expect_identical(grey_alpha[, , 2], alpha)
  expect_equal(grey_alpha[, , 1], nlmeans(grey, sigma = 0.1), tolerance = float_tolerance,
               ignore_attr = TRUE)
})

test_that("an RGB image of three equal planes is denoised as grey", {
  grey <- with_noise(camera_crop(1:24, 1:24), 0.1)
  y <- nlmeans(array(grey, c(24, 24, 3)), sigma = 0.1)
  expect_identical(y[, , 2], y[, , 1])
  expect_identical(y[, , 3], y[, , 1])
  expect_equal(y[, , 1], nlmeans(grey, sigma = 0.1), tolerance = float_tolerance,
               ignore_attr = TRUE)
  expect_identical(attr(y, "nlmeans")$filter, attr(nlmeans(grey, sigma = 0.1), "nlmeans")$filter)
})

test_that("missing pixels stay missing and do not stop their neighbours' denoising", {
  clean <- camera_crop()
  noisy <- with_noise(clean, 20 / 255)
  holed <- noisy
  holed[30, 30] <- NA
  holed[10:12, 40:43] <- NaN
  y <- nlmeans(holed, sigma = 20 / 255)
  expect_identical(is.na(y), is.na(holed))
  expect_true(is.nan(y[11, 41]) && !is.nan(y[30, 30]))
  # Around the holes the result stays close to that of the complete image.
  near <- 25:35
  reference <- nlmeans(noisy, sigma = 20 / 255)
  gap <- abs(y[near, near] - reference[near, near])
  expect_lt(mean(gap, na.rm = TRUE), 0.1 * mean(abs(noisy[near, near] - reference[near, near])))

  line <- nlmeans(replace(noisy[1, , drop = FALSE], 3, NA), sigma = 20 / 255)
  expect_identical(which(is.na(line)), 3L)

  integer <- as_8bit(noisy)
  integer[5, 5] <- NA
  y <- nlmeans(integer, sigma = 20)
  expect_true(is.integer(y) && is.na(y[5, 5]) && sum(is.na(y)) == 1)
})
