test_that("holes fill from their available neighbours, from the rim inwards", {
  plane <- matrix(c(1, 2, 3, 4, NA, 6, 7, 8, 9), 3)
  expect_identical(fill_plane(plane)[2, 2], 5)
  big <- matrix(1, 9, 9)
  big[2:8, 2:8] <- NA
  big[9, 9] <- 3
  filled <- fill_plane(big)
  expect_false(anyNA(filled))
  expect_true(all(filled >= 1 & filled <= 3))
  expect_identical(fill_plane(matrix(NA_real_, 2, 2)), matrix(NA_real_, 2, 2))
  planes <- array(c(plane, plane + 10), c(3, 3, 2))
  expect_identical(fill_missing(planes)[2, 2, ], c(5, 15))
})
