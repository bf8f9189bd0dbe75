test_that("the estimate lands within 10% of the true sigma on photographs", {
  grey <- camera_crop(1:256, 1:256)
  rgb <- astronaut_crop(1:128, 201:328)
  for (sigma in c(5, 30)) {
    expect_equal(estimate_sigma(with_noise(grey, sigma / 255)) * 255, sigma, tolerance = 0.1,
                 label = paste("camera at", sigma))
    expect_equal(estimate_sigma(with_noise(rgb, sigma / 255)) * 255, sigma, tolerance = 0.1,
                 label = paste("astronaut at", sigma))
  }
})

test_that("the estimate is in the units of x, whatever its storage", {
  noisy <- with_noise(camera_crop(), 10 / 255)
  unit <- estimate_sigma(noisy)
  expect_equal(estimate_sigma(noisy * 255), unit * 255)
  expect_equal(estimate_sigma(noisy * 65535), unit * 65535)
  expect_equal(estimate_sigma(as_8bit(noisy)), unit * 255, tolerance = 0.05)
})

test_that("a constant image has no noise; clean photographs hardly any", {
  expect_identical(estimate_sigma(matrix(0.5, 32, 32)), 0)
  expect_lt(estimate_sigma(camera_crop()) * 255, 1)
})

test_that("noise-free images and data near the ends of the double range get an answer", {
  # A photograph posterised to 32 levels stopped the estimate once: its
  # flat patches' covariance is rounding noise.
  posterised <- round(camera_crop(1:256, 1:256) * 32) / 32
  expect_equal(estimate_sigma(posterised), 0, tolerance = 1e-6)
  expect_error(nlmeans(posterised), "noise-free")
  noisy <- with_noise(camera_crop(1:128, 1:128), 10 / 255)
  expected <- estimate_sigma(noisy)
  for (scale in c(1e-300, 1e-200, 1e200, 1e300)) {
    expect_equal(estimate_sigma(noisy * scale) / scale, expected, tolerance = 1e-9,
                 label = paste("scale", scale))
  }
  rgb <- array(noisy, c(dim(noisy), 3)) * 1e-200
  expect_equal(estimate_sigma(rgb) / 1e-200, expected, tolerance = 1e-9)
})

test_that("missing pixels, alpha and clipped samples do not bias the estimate", {
  clean <- camera_crop(1:128, 1:128)
  noisy <- with_noise(clean, 10 / 255)
  expected <- estimate_sigma(noisy)
  holed <- noisy
  holed[withr::with_seed(2, sample(length(holed), 20))] <- NA
  expect_equal(estimate_sigma(holed), expected, tolerance = 0.05)
  alpha <- array(c(noisy, matrix(0:1, 128, 128)), c(128, 128, 2))
  expect_identical(estimate_sigma(alpha), expected)
  # Half the image saturated white, then clipped: the clipped half is no
  # Gaussian noise.
  bright <- clean
  bright[, 1:64] <- 1
  clipped <- withr::with_seed(3, add_noise(bright, 10 / 255, clip = TRUE))
  expect_equal(estimate_sigma(clipped) * 255, 10, tolerance = 0.1)
})

test_that("the native estimate keeps the values of the estimate it replaced", {
  # Estimates of the earlier implementation in R (same method, R's eigen()),
  # on the images below.
  holed <- with_noise(camera_crop(1:256, 1:256), 30 / 255)
  holed[withr::with_seed(2, sample(length(holed), 500))] <- NA
  cases <- list(
    list(with_noise(camera_crop(1:256, 1:256), 5 / 255), 0.02007317925),
    list(with_noise(camera_crop(1:256, 1:256), 30 / 255), 0.1180771983),
    list(with_noise(astronaut_crop(1:128, 201:328), 10 / 255), 0.04051273806),
    list(as_8bit(with_noise(camera_crop(1:128, 1:128), 10 / 255)), 9.998251159),
    list(withr::with_seed(3, add_noise(camera_crop(1:128, 1:128), 20 / 255, clip = TRUE)),
         0.07623465427),
    list(holed, 0.1185135856)
  )
  for (i in seq_along(cases)) {
    expect_equal(estimate_sigma(cases[[i]][[1]]), cases[[i]][[2]], tolerance = 1e-6,
                 label = paste("case", i))
  }
})

test_that("grey stored as colour counts once; any plane's colour counts", {
  noisy <- with_noise(camera_crop(1:128, 1:128), 10 / 255)
  grey <- estimate_sigma(noisy)
  expect_identical(estimate_sigma(array(noisy, c(128, 128, 3))), grey)
  expect_identical(estimate_sigma(array(c(noisy, noisy, noisy, matrix(1, 128, 128)),
                                        c(128, 128, 4))), grey)
  louder <- with_noise(camera_crop(1:128, 1:128), 20 / 255, seed = 7)
  expect_equal(estimate_sigma(array(c(noisy, noisy, louder), c(128, 128, 3))),
               sqrt((2 * grey^2 + estimate_sigma(louder)^2) / 3))
})

test_that("the estimate neither creates nor changes R's random seed", {
  noisy <- with_noise(astronaut_crop(), 10 / 255)
  withr::local_preserve_seed()
  if (exists(".Random.seed", envir = globalenv())) rm(".Random.seed", envir = globalenv())
  estimate_sigma(noisy)
  expect_false(exists(".Random.seed", envir = globalenv()))
  set.seed(1)
  seed <- .Random.seed
  estimate_sigma(noisy)
  expect_identical(.Random.seed, seed)
})

test_that("the routine refuses what is no image instead of reading past it", {
  routine <- function(x, threads = 0L, stride = 0L) {
    .Call("_tarnivel_estimate_sigma", x, 1, 272, threads, stride, TRUE, PACKAGE = "tarnivel")
  }
  not_images <- list(
    vector = as.numeric(1:100),
    list = list(1, 2),
    characters = matrix("a", 10, 10),
    channels = array(0, c(8, 8, 5))
  )
  for (name in names(not_images)) {
    expect_error(routine(not_images[[name]]), "must be a double or integer image", label = name)
  }
  expect_error(routine(matrix(0, 8, 8), threads = -1L), "threads must be 0 or more")
  expect_error(routine(matrix(0, 8, 8), stride = -1L), "stride must be 0 or more")
})
