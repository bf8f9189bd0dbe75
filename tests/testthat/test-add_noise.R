test_that("the noise has the asked sigma and follows set.seed()", {
  x <- matrix(0.5, 200, 200)
  noisy <- withr::with_seed(7, add_noise(x, 0.1))
  expect_identical(noisy, withr::with_seed(7, add_noise(x, 0.1)))
  expect_equal(sd(noisy - x), 0.1, tolerance = 0.02)
  expect_equal(mean(noisy - x), 0, tolerance = 0.01)
})

test_that("integer images stay integer; clip keeps [0, white]", {
  x <- matrix(c(0L, 128L, 255L), 30, 30)
  noisy <- withr::with_seed(1, add_noise(x, 20))
  expect_true(is.integer(noisy))
  expect_true(min(noisy) < 0 && max(noisy) > 255)
  clipped <- withr::with_seed(1, add_noise(x, 20, clip = TRUE))
  expect_identical(range(clipped), c(0L, 255L))
  expect_identical(range(withr::with_seed(1, add_noise(x / 255, 0.1, clip = TRUE))), c(0, 1))
  expect_lte(max(withr::with_seed(1, add_noise(x, 20, clip = TRUE, white = 200L))), 200)
})

test_that("alpha and missing pixels are left as they are", {
  alpha <- matrix(seq(0, 1, length.out = 100), 10)
  x <- array(c(rep(0.5, 300), alpha), c(10, 10, 4))
  x[1, 1, 2] <- NA
  noisy <- withr::with_seed(1, add_noise(x, 0.1))
  expect_identical(noisy[, , 4], alpha)
  expect_true(is.na(noisy[1, 1, 2]))
  expect_false(anyNA(noisy[, , -2]))
})

test_that("a stack keeps its shape, also of a single frame", {
  for (d in list(c(16, 16, 1, 1), c(16, 16, 3, 1), c(16, 16, 1, 2))) {
    x <- array(0.5, d)
    expect_identical(dim(withr::with_seed(1, add_noise(x, 0.1))), as.integer(d), label = format(d))
  }
})
