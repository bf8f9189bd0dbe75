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

test_that("a zoomed crop is enlarged in the file and scored on its own pixels", {
  dir <- withr::local_tempdir()
  clean <- camera_crop()
  noisy <- with_noise(clean, 20 / 255)
  denoised <- nlmeans(noisy, 20 / 255)
  path <- file.path(dir, "zoom.png")
  plot_comparison(noisy, denoised, clean, file = path, zoom = c(11, 21, 16))
  picture <- read_image(path)
  expect_identical(dim(picture)[2], 2L * 256L)
  # The crop's bottom-left pixel is a block of 16 x 16 screen pixels.
  block <- picture[dim(picture)[1] - 2:15, 2:15, 1]
  expect_identical(length(unique(as.vector(block))), 1L)
  expect_equal(block[1, 1], min(max(noisy[26, 21], 0), 1), tolerance = 1 / 255)
})

test_that("narrow images, magick images and bad zooms are drawn or named", {
  dir <- withr::local_tempdir()
  withr::local_pdf(file.path(dir, "device.pdf"))
  narrow <- camera_crop(1:20, 1:5)
  path <- file.path(dir, "narrow.png")
  plot_comparison(narrow, narrow, file = path)
  expect_identical(dim(read_image(path))[2], 2L * 65L)

  skip_if_not_installed("magick")
  photo <- magick::image_read(as_8bit(astronaut_crop()) / 255)
  expect_null(plot_comparison(photo, photo, reference = photo, zoom = c(1, 1, 8)))
  expect_error(plot_comparison(c(photo, photo), c(photo, photo)), "`noisy` must be a matrix")

  cases <- list(
    list(c(0, 1, 4), "`zoom` must be NULL or c\\(row, col, size\\)"),
    list(c(1, 1), "`zoom` must be NULL or c\\(row, col, size\\)"),
    list(c(1, 1.5, 4), "`zoom` must be NULL or c\\(row, col, size\\)"),
    list(c(NA, 1, 4), "`zoom` must be NULL or c\\(row, col, size\\)"),
    list(c(18, 1, 4), "`zoom` asks for a crop of 4 x 4 pixels at row 18, column 1, which passes")
  )
  for (case in cases) expect_error(plot_comparison(narrow, narrow, zoom = case[[1]]), case[[2]])
})

test_that("a full disk names the target, not the temporary file, and leaves nothing", {
  dir <- withr::local_tempdir()
  path <- file.path(dir, "comparison.png")
  code <- bquote({
    x <- matrix(runif(256 * 256), 256, 256)
    tryCatch(plot_comparison(x, x, file = .(path)), error = function(e) cat(conditionMessage(e)))
  })
  said <- paste(with_file_size_limit(code, kb = 16), collapse = " ")
  expect_match(said, "`file` could not be written: '.*comparison.png' \\(the picture did not reach")
  expect_no_match(said, "\\.tmp")
  expect_identical(list.files(dir, all.files = TRUE, no.. = TRUE), character(0))
})
