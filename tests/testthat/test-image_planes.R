test_that("a stack's frames are images of their own", {
  stack <- array(1:24, c(2, 3, 2, 2))
  expect_identical(image_frames(stack), 2L)
  expect_identical(image_frames(matrix(0, 2, 2)), 1L)
  expect_identical(frame_of(stack, 2), array(13:24, c(2, 3, 2)))
  expect_identical(dim(frame_of(array(0, c(1, 1, 1, 3)), 3)), c(1L, 1L, 1L))
})

test_that("colour planes exclude alpha; equal RGB planes count as grey", {
  expect_identical(lapply(1:4, function(k) colour_planes(array(0, c(2, 2, k)))),
                   list(1L, 1L, 1:3, 1:3))
  expect_identical(colour_planes(matrix(0, 2, 2)), 1L)
  grey <- array(c(1, 2, 1, 2, 1, 2, 9, 9), c(1, 2, 4))
  expect_true(is_grey_rgb(grey))
  grey[1, 2, 3] <- 3
  expect_false(is_grey_rgb(grey))
  expect_false(is_grey_rgb(matrix(0, 2, 2)))
})

test_that("grey RGB is what the denoiser takes for grey, missing values included", {
  # The planes' defaults tell which way the denoiser went.
  expect_false(identical(default_parameters(20, 1), default_parameters(20, 3)))
  denoised_as_grey <- function(x) {
    used <- attr(nlmeans(x, sigma = 20), "nlmeans")
    identical(used[c("window", "bloc", "filter")], default_parameters(20, 1))
  }
  plane <- matrix(c(0, 255, 40, 90), 16, 16)
  negative_nan <- -NaN
  cases <- list(
    equal = list(c(NA, NA, NA), TRUE),
    NA_beside_NaN = list(c(NA, NaN, NA), FALSE),
    NaN_of_either_sign = list(c(NaN, negative_nan, NaN), FALSE),
    integer_NA = list(c(NA, NA, NA), TRUE, integer = TRUE)
  )
  for (name in names(cases)) {
    case <- cases[[name]]
    x <- array(plane, c(16, 16, 3))
    if (isTRUE(case$integer)) storage.mode(x) <- "integer"
    x[3, 4, ] <- case[[1]]
    expect_identical(is_grey_rgb(x), case[[2]], label = name)
    expect_identical(denoised_as_grey(x), case[[2]], label = name)
  }
  expect_false(is_grey_rgb(array(plane, c(16, 16, 2))))
  expect_error(grey_rgb(letters), "array of one frame")
})
