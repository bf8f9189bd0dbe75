skip_if_not_installed("imager")

# Built pixel by pixel through imager's own constructor, where x runs
# along a row and y down the columns; frame z adds 10 * (z - 1). imager
# passes only the coordinates that vary.
cimg_of <- function(planes, frames = 1) {
  d <- dim(planes)
  value <- if (frames == 1 && d[3] == 1) {
    function(x, y) planes[cbind(y, x, 1)]
  } else {
    function(x, y, z, cc) planes[cbind(y, x, cc)] + (z - 1) * 10
  }
  imager::as.cimg(value, width = d[2], height = d[1], depth = frames, spectrum = d[3])
}

test_that("a grey cimg round-trips through the array path", {
  m <- marked_image() / 255
  image <- cimg_of(array(m, c(24, 40, 1)))
  expect_equal(as.numeric(image[30, 3, 1, 1]), m[3, 30])
  denoised <- nlmeans(image)
  expected <- nlmeans(m)
  expect_s3_class(denoised, "cimg")
  expect_identical(dim(denoised), dim(image))
  expect_identical(as.matrix(denoised[, , 1, 1]), t(bare(expected)))
  expect_identical(attr(denoised, "nlmeans"), attr(expected, "nlmeans"))
  expect_marker(t(as.matrix(denoised[, , 1, 1])) * 255)
})

test_that("a cimg's depth is taken as frames, each denoised on its own", {
  m <- marked_image()
  planes <- array(c(m, m[, 40:1], m[24:1, ]), c(24, 40, 3))
  image <- cimg_of(planes, frames = 2)
  denoised <- nlmeans(image)
  expect_identical(dim(denoised), c(40L, 24L, 2L, 3L))
  expected <- lapply(list(planes, planes + 10), nlmeans, white = 255)
  for (z in 1:2) {
    expect_identical(aperm(as.array(denoised)[, , z, ], c(2, 1, 3)), bare(expected[[z]]))
  }
  sigmas <- vapply(expected, function(e) attr(e, "nlmeans")$sigma, numeric(1))
  expect_identical(attr(denoised, "nlmeans")$sigma, sigmas)
  expect_equal(estimate_sigma(image), sqrt(mean(sigmas^2)))
  expect_marker(t(as.array(denoised)[, , 1, 1]))
})

test_that("noise and PSNR see a cimg's values as they are", {
  m <- marked_image() / 255
  image <- cimg_of(array(m, c(24, 40, 1)))
  noisy <- withr::with_seed(3, add_noise(image, sigma = 0.1))
  expect_s3_class(noisy, "cimg")
  expect_identical(dim(noisy), dim(image))
  expect_identical(t(as.matrix(noisy[, , 1, 1])), withr::with_seed(3, add_noise(m, sigma = 0.1)))
  expect_equal(psnr(noisy, image), psnr(t(as.matrix(noisy[, , 1, 1])), m))
})
