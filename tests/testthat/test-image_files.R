test_that("PNG files round-trip grey, grey + alpha, RGB and RGBA at 8 bits", {
  dir <- withr::local_tempdir()
  grey <- camera_crop(1:16, 1:24)
  rgb <- astronaut_crop(1:16, 1:24)
  cases <- list(grey = grey, grey_alpha = array(c(grey, 1 - grey), c(16, 24, 2)),
                rgb = rgb, rgba = array(c(rgb, grey), c(16, 24, 4)))
  for (name in names(cases)) {
    path <- file.path(dir, paste0(name, ".png"))
    expect_identical(write_image(cases[[name]], path), path)
    expect_equal(read_image(path), cases[[name]], tolerance = 1e-12, label = name)
  }
})

test_that("written values are scaled by white, clipped, and missing ones black", {
  dir <- withr::local_tempdir()
  x <- matrix(c(-20, 0, 128, 255, 300, NA), 2)
  path <- write_image(x, file.path(dir, "bytes.png"))
  expect_equal(read_image(path) * 255, matrix(c(0, 0, 128, 255, 255, 0), 2))
  write_image(x, path, white = 300)
  expect_equal(read_image(path) * 255, round(matrix(c(0, 0, 128, 255, 300, 0), 2) * 255 / 300))
})

test_that("JPEG files round-trip grey and RGB approximately", {
  dir <- withr::local_tempdir()
  for (x in list(camera_crop(1:32, 1:32), astronaut_crop(1:32, 1:32))) {
    path <- write_image(x, file.path(dir, "image.jpg"))
    back <- read_image(path)
    expect_identical(dim(back), dim(x))
    expect_gt(psnr(back, x), 30)
  }
})

test_that("the format is read from the content, not the file name", {
  dir <- withr::local_tempdir()
  x <- camera_crop(1:8, 1:8)
  write_image(x, file.path(dir, "image.png"))
  file.rename(file.path(dir, "image.png"), file.path(dir, "misnamed.jpg"))
  expect_equal(read_image(file.path(dir, "misnamed.jpg")), x)
})
