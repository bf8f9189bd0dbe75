test_that("planes go to the routine row-major, plane after plane, and back", {
  planes <- array(1:12, c(2, 3, 2))
  expect_identical(to_row_major(planes), c(1L, 3L, 5L, 2L, 4L, 6L, 7L, 9L, 11L, 8L, 10L, 12L))
  expect_identical(from_row_major(to_row_major(planes), 2, 3, 2), planes)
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
