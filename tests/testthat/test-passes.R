# A smooth image, where weights from a pilot estimate pay most.
smooth_image <- function(side = 48) {
  outer(seq_len(side), seq_len(side), function(r, c) 0.3 + 0.4 * sin(r / 9) * cos(c / 13))
}

test_that("the passes asked are taken and recorded per frame; a stack's defaults take one count", {
  clean <- smooth_image()
  stack <- array(c(with_noise(clean, 10 / 255), with_noise(clean, 40 / 255)), c(48, 48, 1, 2))
  expect_identical(attr(nlmeans(stack, c(10, 40) / 255, passes = 1), "nlmeans")$passes, c(1L, 1L))
  expect_identical(attr(nlmeans(stack, c(10, 40) / 255, passes = 2), "nlmeans")$passes, c(2L, 2L))
  # Frames of one scene alike: one pass while a frame's noise is too low
  # for a second to pay, two when all are high.
  expect_identical(tarnivel:::compared_passes(stack, c(10, 40) / 255, list(), 1, 1), c(1L, 1L))
  stack[, , 1, 1] <- with_noise(clean, 30 / 255)
  expect_identical(tarnivel:::compared_passes(stack, c(30, 40) / 255, list(), 1, 1), c(2L, 2L))
  expect_identical(attr(nlmeans(stack, c(30, 40) / 255), "nlmeans")$passes, c(1L, 1L))
  colour <- with_noise(astronaut_crop(1:32, 1:32), 40 / 255)
  expect_identical(attr(nlmeans(colour, 40 / 255, passes = 2), "nlmeans")$passes, 2L)
  grey_rgb <- array(stack[, , 1, 2], c(48, 48, 3))
  expect_identical(attr(nlmeans(grey_rgb, 40 / 255, passes = 1), "nlmeans")$passes, 1L)
})

test_that("the crops' comparison takes a second pass where it pays, alike on any thread count; frames under a megapixel keep one", {
  cases <- list(
    smooth = list(x = with_noise(smooth_image(), 40 / 255), sigma = 40, passes = 2L),
    photograph = list(x = with_noise(astronaut_crop(1:64, 1:64), 25 / 255), sigma = 25, passes = 1L),
    low_noise = list(x = with_noise(smooth_image(), 10 / 255), sigma = 10, passes = 1L)
  )
  for (name in names(cases)) {
    case <- cases[[name]]
    sigma <- case$sigma / 255
    for (threads in 1:2) {
      expect_identical(tarnivel:::compared_passes(case$x, sigma, list(), 1, threads), case$passes,
                       label = name)
    }
    chosen <- nlmeans(case$x, sigma, threads = 1)
    expect_identical(attr(chosen, "nlmeans")$passes, 1L, label = name)
    expect_identical(chosen, nlmeans(case$x, sigma, passes = 1, threads = 1), label = name)
  }
})

test_that("one pass is the first pass alone; two weigh by it and gain on a smooth image", {
  clean <- smooth_image()
  noisy <- with_noise(clean, 40 / 255)
  one <- nlmeans(noisy, 40 / 255, passes = 1)
  two <- nlmeans(noisy, 40 / 255, passes = 2)
  expect_identical(nlmeans(noisy, 40 / 255, passes = 1), one)
  expect_false(isTRUE(all.equal(c(one), c(two))))
  expect_gt(psnr(two, clean), psnr(one, clean) + 1)
  # Each frame of a stack as it comes alone, whatever its passes.
  stack <- array(c(noisy, noisy), c(48, 48, 1, 2))
  both <- nlmeans(stack, 40 / 255, passes = 2)
  expect_equal(c(both[, , 1, 2]), c(two), tolerance = float_tolerance)
  expect_true(min(two) >= min(noisy) && max(two) <= max(noisy))
})

test_that("volumes take two passes when asked, and one by default", {
  v <- array(smooth_image(24), c(24, 24, 6)) +
    withr::with_seed(3, array(rnorm(24 * 24 * 6, sd = 30 / 255), c(24, 24, 6)))
  expect_identical(attr(nlmeans(v, 30 / 255, volume = TRUE), "nlmeans")$passes, 1L)
  two <- nlmeans(v, 30 / 255, volume = TRUE, passes = 2)
  expect_identical(attr(two, "nlmeans")$passes, 2L)
  expect_false(isTRUE(all.equal(c(two), c(nlmeans(v, 30 / 255, volume = TRUE)))))
})

test_that("missing pixels stay missing in two passes", {
  noisy <- with_noise(smooth_image(), 30 / 255)
  noisy[10:12, 20] <- NA
  out <- nlmeans(noisy, 30 / 255, passes = 2)
  expect_identical(which(is.na(out)), which(is.na(noisy)))
})

test_that("passes is 1, 2 or NULL, checked before any work", {
  noisy <- with_noise(smooth_image(16), 20 / 255)
  for (bad in list(0, 3, 1.5, "2", NA, c(1, 2))) {
    expect_error(nlmeans(noisy, 20 / 255, passes = bad), "`passes` must be 1, 2 or NULL")
  }
  expect_error(nlmeans(noisy, 20 / 255, passes = 2, noise = "rician"), "Gaussian noise")
  expect_error(nlmeans_files(tempdir(), tempfile(), passes = 3), "`passes` must be 1, 2")
})

test_that("tuning scores the other count of passes and keeps the one it chose", {
  clean <- smooth_image()
  noisy <- with_noise(clean, 30 / 255)
  scored <- tune_nlmeans(noisy, 30 / 255)
  expect_setequal(unique(scored$passes), 1:2)
  tuned <- nlmeans(noisy, 30 / 255, tune = TRUE)
  best <- scored[attr(scored, "best"), ]
  expect_identical(attr(tuned, "nlmeans")$passes, best$passes)
  expect_true(all(tune_nlmeans(noisy, 30 / 255, passes = 1)$passes == 1L))
})
