# Tuning runs dozens of denoising calls per test, far too slow under
# valgrind; its native part, the probe, is checked there through the
# native tests and the sanitizers.
skip_if(identical(Sys.getenv("TARNIVEL_VALGRIND"), "true"), "too slow under valgrind")

# A disc on a ramp: edges and flat parts, small enough for many trials.
synthetic_image <- function(side = 24) {
  ramp <- outer(seq_len(side), seq_len(side), function(r, c) 0.2 + 0.5 * c / side)
  disc <- outer(seq_len(side), seq_len(side), function(r, c) (r - side / 2)^2 + (c - side / 2)^2)
  ramp + 0.25 * (disc < (side / 4)^2)
}

test_that("SURE estimates the true mean squared error without bias", {
  clean <- synthetic_image()
  sigma <- 20 / 255
  errors <- vapply(1:40, function(trial) {
    noisy <- withr::with_seed(trial, clean + sigma * matrix(rnorm(length(clean)), nrow(clean)))
    scored <- tune_nlmeans(noisy, sigma, window = 1, bloc = 5, filter = 0.5, seed = trial)
    truth <- mean((nlmeans(noisy, sigma, 1, 5, 0.5) - clean)^2)
    scored$sure_mse - truth
  }, numeric(1))
  expect_lt(abs(mean(errors)), 3 * sd(errors) / sqrt(length(errors)))
})

test_that("tuning is never worse than the presets beyond 0.05 dB", {
  checkerboard <- outer(1:48, 1:48, function(r, c) 0.3 + 0.4 * (((r - 1) %/% 4 + (c - 1) %/% 4) %% 2))
  # The third element: whether sigma is given; an estimated one shifts
  # every score, and the tuning must then keep the preset unless it is
  # sure.
  cases <- list(
    camera_10 = list(camera_crop(101:228, 151:278), 10 / 255, TRUE),
    camera_30 = list(camera_crop(101:228, 151:278), 30 / 255, TRUE),
    astronaut_20 = list(astronaut_crop(1:64, 201:264), 20 / 255, TRUE),
    checkerboard_20 = list(checkerboard, 20 / 255, TRUE),
    # Once 0.06 dB below the presets.
    astronaut_10_estimated = list(astronaut_crop(57:456, 1:512), 10 / 255, FALSE)
  )
  for (name in names(cases)) {
    clean <- cases[[name]][[1]]
    sigma <- cases[[name]][[2]]
    noisy <- clean + withr::with_seed(7, sigma * array(rnorm(length(clean)), dim(clean)))
    if (!cases[[name]][[3]]) sigma <- NULL
    preset <- psnr(nlmeans(noisy, sigma), clean)
    tuned <- nlmeans(noisy, sigma, tune = TRUE)
    expect_gt(psnr(tuned, clean), preset - 0.05, label = name)
    used <- attr(tuned, "nlmeans")
    expect_true(used$tuned, label = name)
    # The choice follows from the gain SURE saw and the gain it needed.
    expect_identical(used$tuning$choice,
                     if (used$tuning$gain_db > used$tuning$needed_db) "tuned" else "preset",
                     label = name)
  }
})

test_that("tuning keeps what the presets' path keeps: dimnames, class and other attributes", {
  noisy <- with_noise(camera_crop(1:40, 1:40), 20 / 255)
  dimnames(noisy) <- list(paste0("r", 1:40), paste0("c", 1:40))
  attr(noisy, "note") <- "kept"
  class(noisy) <- c("my_image", class(noisy))
  grey_rgb <- array(noisy, c(40, 40, 3))
  attr(grey_rgb, "note") <- "kept"
  for (x in list(noisy, grey_rgb, as_8bit(noisy))) {
    sigma <- 20 / 255 * if (is.integer(x)) 255 else 1
    preset <- nlmeans(x, sigma)
    tuned <- nlmeans(x, sigma, tune = TRUE)
    expect_identical(names(attributes(tuned)), names(attributes(preset)))
    expect_identical(attributes(tuned)[names(attributes(tuned)) != "nlmeans"],
                     attributes(preset)[names(attributes(preset)) != "nlmeans"])
  }
})

test_that("the same call gives the same bits and leaves R's generator alone", {
  noisy <- with_noise(camera_crop(1:40, 1:40), 20 / 255)
  withr::local_seed(3)
  seed_before <- .Random.seed
  first <- nlmeans(noisy, 20 / 255, tune = TRUE)
  expect_identical(.Random.seed, seed_before)
  expect_identical(nlmeans(noisy, 20 / 255, tune = TRUE), first)
  expect_identical(tune_nlmeans(noisy, 20 / 255), tune_nlmeans(noisy, 20 / 255))
  expect_false(identical(tune_nlmeans(noisy, 20 / 255, seed = 2)$sure_mse,
                         tune_nlmeans(noisy, 20 / 255)$sure_mse))
})

test_that("given parameters stay fixed; alpha, missing pixels and copied planes are not scored", {
  noisy <- with_noise(camera_crop(1:40, 1:40), 20 / 255)
  scored <- tune_nlmeans(noisy, 20 / 255, window = 3)
  expect_true(all(scored$window == 3L))
  expect_gt(length(unique(scored$filter)), 2)
  expect_identical(nrow(tune_nlmeans(noisy, 20 / 255, window = 2, bloc = 8, filter = 0.4)), 1L)
  with_alpha <- array(c(noisy, runif(length(noisy))), c(dim(noisy), 2))
  expect_equal(tune_nlmeans(with_alpha, 20 / 255)$sure_mse, tune_nlmeans(noisy, 20 / 255)$sure_mse,
               tolerance = 1e-4)
  grey_rgb <- array(noisy, c(dim(noisy), 3))
  expect_equal(tune_nlmeans(grey_rgb, 20 / 255)$sure_mse, tune_nlmeans(noisy, 20 / 255)$sure_mse,
               tolerance = 1e-4)
  holed <- noisy
  holed[5:8, 5:8] <- NA
  expect_true(all(is.finite(tune_nlmeans(holed, 20 / 255)$sure_mse)))
  stack <- array(noisy, c(dim(noisy), 1, 2))
  expect_error(nlmeans(stack, 20 / 255, tune = TRUE), "one image, not a stack")
})

test_that("candidates scored side by side give what one call each gives", {
  noisy <- with_noise(astronaut_crop(1:64, 201:296), 20 / 255)
  candidates <- list(list(window = 1, bloc = 5, filter = 0.3),
                     list(window = 3, bloc = 17, filter = 0.9),
                     list(window = 5, bloc = 10, filter = 0.5))
  nudged <- noisy + 0.001
  outputs <- tarnivel:::denoise_candidates(list(noisy, nudged), candidates, 20 / 255, 1,
                                           threads = 4L)
  for (i in seq_along(candidates)) {
    p <- candidates[[i]]
    for (k in 1:2) {
      alone <- nlmeans(list(noisy, nudged)[[k]], 20 / 255, p$window, p$bloc, p$filter, threads = 1)
      expect_identical(outputs[[i]][[k]], c(alone), ignore_attr = TRUE, label = paste(i, k))
    }
  }
})

test_that("a tile's margin holds all it sees: its denoised pixels are the whole image's", {
  noisy <- with_noise(sample_photo("camera.png"), 30 / 255)
  # Passes, window and bloc: a second pass sees as far again, through its
  # pilot, and the image has room for two such tiles of the smaller ones.
  for (case in list(c(1, 1, 5), c(1, 3, 17), c(1, 5, 17), c(2, 1, 5), c(2, 2, 10))) {
    passes <- case[1]
    geometry <- case[2:3]
    reach <- passes * (geometry[2] + 2 * geometry[1])
    tiles <- tarnivel:::image_tiles(noisy, reach)
    expect_gte(sum(tiles$scored), 2 * 128^2)
    whole <- nlmeans(noisy, 30 / 255, geometry[1], geometry[2], 0.4, passes = passes)
    strip <- nlmeans(tiles$strip, 30 / 255, geometry[1], geometry[2], 0.4, passes = passes)
    expected <- tarnivel:::image_tiles(whole, reach)$strip
    expect_equal(strip[tiles$scored], expected[tiles$scored], tolerance = float_tolerance)
  }
})

test_that("large images are scored on tiles and the plot draws", {
  noisy <- with_noise(sample_photo("camera.png")[1:400, 1:400], 20 / 255)
  scored <- tune_nlmeans(noisy, 20 / 255, filter = 0.4)
  expect_s3_class(scored, "nlmeans_tuning")
  expect_true(all(scored$filter == 0.4) || all(scored$filter > 0))
  path <- withr::local_tempfile(fileext = ".png")
  grDevices::png(path)
  expect_identical(plot(scored), scored)
  grDevices::dev.off()
})
