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
