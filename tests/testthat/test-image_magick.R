skip_if_not_installed("magick")

# magick's own accessor for 8-bit frames, and a 16-bit PNG read back by
# the png package for deeper ones: neither goes through the package's
# conversion.
magick_pixels <- function(image, frame = 1, bits = 8) {
  if (bits == 8) {
    info <- magick::image_info(image[frame])
    channels <- paste0(if (info$colorspace == "Gray") "gray" else "rgb", if (info$matte) "a")
    return(as.integer(magick::image_data(image[frame], channels)))
  }
  values <- png::readPNG(magick::image_write(image[frame], format = "png"))
  array(as.integer(round(values * 65535)), c(dim(values)[1:2], image_channels(values)))
}

# A PNG's IHDR chunk gives its bit depth in byte 25.
png_depth <- function(image) {
  as.integer(magick::image_write(image, format = "png")[25])
}

magick_of <- function(values, white, format, depth) {
  image <- magick::image_read(values / white)
  magick::image_convert(image, format = format, depth = depth)
}

test_that("magick images round-trip through the array path", {
  grey <- marked_image()
  rgba <- array(c(grey, grey[, 40:1], grey[24:1, ], matrix(200, 24, 40)), c(24, 40, 4))
  cases <- list(
    grey_png = list(array(grey, c(24, 40, 1)), bits = 8, format = "png"),
    rgba_png = list(rgba, bits = 8, format = "png"),
    grey_16bit_tiff = list(array(grey * 250 + 1000, c(24, 40, 1)), bits = 16, format = "tiff")
  )
  for (name in names(cases)) {
    case <- cases[[name]]
    white <- 2^case$bits - 1
    image <- magick_of(case[[1]], white, case$format, case$bits)
    plain <- magick_pixels(image, bits = case$bits)
    expect_identical(plain, array(as.integer(case[[1]]), dim(case[[1]])), label = name)

    denoised <- nlmeans(image)
    expected <- nlmeans(plain, white = white)
    expect_s3_class(denoised, "magick-image")
    expect_identical(magick_pixels(denoised, bits = case$bits), bare(expected), label = name)
    expect_identical(attr(denoised, "nlmeans"), attr(expected, "nlmeans"), label = name)
    expect_marker(magick_pixels(denoised, bits = case$bits)[, , 1] / (white / 255))
    expect_identical(magick::image_info(denoised)$format, toupper(case$format), label = name)
    expect_identical(png_depth(denoised), as.integer(case$bits), label = name)
  }
})

# png writes 8-bit grey as a palette image, which ImageMagick hands out as
# RGB unless told otherwise.
test_that("grey images stay grey one-channel images, with their density", {
  grey <- marked_image()
  cases <- list(grey = array(grey, c(24, 40, 1)),
                grey_alpha = array(c(grey, matrix(200, 24, 40)), c(24, 40, 2)))
  for (name in names(cases)) {
    values <- cases[[name]]
    image <- magick::image_read(png::writePNG(values / 255, dpi = 300))
    kept <- c("format", "colorspace", "matte", "density")
    expect_identical(magick::image_info(image)$colorspace, "Gray", label = name)
    expect_identical(magick_pixels(image), array(as.integer(values), dim(values)), label = name)
    noisy <- withr::with_seed(3, add_noise(image, sigma = 10))
    denoised <- nlmeans(noisy)
    expected <- nlmeans(magick_pixels(noisy), white = 255)
    expect_identical(magick_pixels(denoised), bare(expected), label = name)
    expect_identical(attr(denoised, "nlmeans"), attr(expected, "nlmeans"), label = name)
    for (result in list(noisy, denoised)) {
      expect_identical(magick::image_info(result)[kept], magick::image_info(image)[kept], label = name)
    }
  }
})

test_that("the frames of a magick image are denoised as a stack, each at its own sigma", {
  grey <- marked_image()
  frames <- list(array(grey, c(24, 40, 3)), array(c(grey[24:1, ], grey, grey), c(24, 40, 3)))
  image <- magick::image_join(lapply(frames, magick_of, white = 255, format = "gif", depth = 8))
  denoised <- nlmeans(image)
  expect_length(denoised, 2)
  expect_identical(magick::image_info(denoised)$format, c("GIF", "GIF"))
  plain <- lapply(1:2, function(k) magick_pixels(image, k))
  stack <- nlmeans(array(unlist(plain), c(dim(plain[[1]]), 2)), white = 255)
  for (k in 1:2) expect_identical(magick_pixels(denoised, k), bare(stack[, , , k]))
  sigmas <- attr(stack, "nlmeans")$sigma
  expect_identical(attr(denoised, "nlmeans")$sigma, sigmas)
  expect_equal(estimate_sigma(image), sqrt(mean(sigmas^2)))
  expect_marker(magick_pixels(denoised, 1)[, , 1])
})

test_that("images without frames or with frames of different sizes are refused", {
  uneven <- magick::image_join(magick::image_blank(4, 3, "grey"), magick::image_blank(5, 3, "grey"))
  expect_error(nlmeans(uneven, sigma = 10), "image_coalesce")
  expect_error(nlmeans(magick::image_read(character(0)), sigma = 10), "without frames")
})

test_that("noise, PSNR and the noise estimate see the image's 0..255 values", {
  image <- magick_of(array(marked_image(), c(24, 40, 1)), 255, "png", 8)
  plain <- magick_pixels(image)
  noisy <- withr::with_seed(3, add_noise(image, sigma = 30))
  expected <- withr::with_seed(3, add_noise(plain, sigma = 30, white = 255))
  # magick cannot hold values beyond its scale: they come back clipped.
  expect_identical(magick_pixels(noisy), pmin(pmax(expected, 0L), 255L))
  expect_equal(psnr(noisy, image), psnr(magick_pixels(noisy), plain, white = 255))
  expect_equal(estimate_sigma(noisy), estimate_sigma(magick_pixels(noisy), white = 255))
})

test_that("PSNR compares images of different depths on one scale", {
  image <- magick_of(array(marked_image(), c(24, 40, 1)), 255, "png", 8)
  noisy <- withr::with_seed(3, add_noise(image, sigma = 30))
  deep <- magick::image_convert(noisy, depth = 16)
  expect_equal(psnr(deep, image), psnr(noisy, image))
  expect_equal(psnr(noisy, magick::image_convert(image, depth = 16)), psnr(noisy, image))
})

test_that("denoising a magick image leaves R's random numbers alone", {
  image <- magick_of(array(marked_image(), c(24, 40, 1)), 255, "png", 8)
  withr::local_preserve_seed()
  suppressWarnings(rm(".Random.seed", envir = globalenv()))
  nlmeans(image, sigma = 0.05)
  expect_false(exists(".Random.seed", envir = globalenv(), inherits = FALSE))
  set.seed(5)
  seed <- .Random.seed
  nlmeans(image, sigma = 0.05)
  expect_identical(.Random.seed, seed)
})
