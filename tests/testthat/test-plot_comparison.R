test_that("the comparison is written as a PNG two images wide", {
  dir <- withr::local_tempdir()
  clean <- camera_crop()
  noisy <- with_noise(clean, 20 / 255)
  path <- file.path(dir, "comparison.png")
  expect_identical(plot_comparison(noisy, nlmeans(noisy, 20 / 255), clean, file = path), path)
  picture <- read_image(path)
  expect_identical(dim(picture)[2], 2L * ncol(clean))
  expect_gt(dim(picture)[1], nrow(clean))
  expect_identical(grDevices::dev.cur(), c(`null device` = 1L))
})

test_that("it draws grey, RGB and RGBA images with missing pixels on the current device", {
  withr::local_pdf(withr::local_tempfile(fileext = ".pdf"))
  rgb <- astronaut_crop(1:16, 1:16)
  holed <- rgb
  holed[1, 1, 1] <- NA
  rgba <- array(c(rgb, rgb[, , 1]), c(16, 16, 4))
  expect_null(plot_comparison(rgb, holed))
  expect_null(plot_comparison(rgba, rgba, reference = rgba))
  expect_null(plot_comparison(rgb[, , 1] * 255, holed[, , 1] * 255))
  expect_null(plot_comparison(rgb[1, , 1, drop = FALSE], rgb[1, , 1, drop = FALSE]))
  expect_identical(graphics::par("mfrow"), c(1L, 1L))
})
