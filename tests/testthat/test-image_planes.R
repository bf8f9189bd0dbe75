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
