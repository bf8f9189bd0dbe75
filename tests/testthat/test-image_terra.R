skip_if_not_installed("terra")

# Built through terra's own constructor, which fills cells row after row.
raster_of <- function(planes, names = paste0("band", seq_len(dim(planes)[3]))) {
  d <- dim(planes)
  r <- terra::rast(nrows = d[1], ncols = d[2], nlyrs = d[3], xmin = 500000, xmax = 500000 + 30 * d[2],
                   ymin = 4e6, ymax = 4e6 + 30 * d[1], crs = "EPSG:32631")
  terra::values(r) <- vapply(seq_len(d[3]), function(k) as.vector(t(planes[, , k])), numeric(prod(d[1:2])))
  names(r) <- names
  terra::time(r) <- as.Date("2024-05-01") + seq_len(d[3])
  terra::units(r) <- "DN"
  r
}

expect_raster_like <- function(object, template) {
  expect_s4_class(object, "SpatRaster")
  expect_identical(as.vector(terra::ext(object)), as.vector(terra::ext(template)))
  expect_identical(terra::res(object), terra::res(template))
  expect_identical(terra::crs(object), terra::crs(template))
  expect_identical(names(object), names(template))
  expect_identical(terra::time(object), terra::time(template))
  expect_identical(terra::units(object), terra::units(template))
  expect_identical(terra::RGB(object), terra::RGB(template))
}

test_that("a raster round-trips with its geometry, names and missing cells", {
  m <- marked_image() * 10
  m[20:22, 5:9] <- NA
  r <- raster_of(array(m, c(24, 40, 1)), "height")
  expect_identical(terra::as.matrix(r, wide = TRUE)[3, 30], m[3, 30])
  denoised <- nlmeans(r)
  expected <- nlmeans(m)
  expect_raster_like(denoised, r)
  values <- terra::as.matrix(denoised, wide = TRUE)
  dimnames(values) <- NULL
  expect_identical(values, bare(expected))
  expect_identical(attr(denoised, "nlmeans"), attr(expected, "nlmeans"))
  expect_true(all(is.na(values[20:22, 5:9])))
  expect_marker(values / 10)
})

test_that("layers marked RGB are channels; others are denoised band by band", {
  m <- marked_image()
  bands <- array(c(m, m[, 40:1], m[24:1, ], m + 5, m - 5, m[24:1, 40:1]), c(24, 40, 6))
  # Noise added to a colour raster leaves it colour, to be denoised as such.
  for (n in c(3, 4)) {
    rgb <- raster_of(bands[, , 1:n])
    terra::RGB(rgb) <- 1:n
    denoised <- nlmeans(rgb, sigma = 12)
    expect_raster_like(denoised, rgb)
    expect_identical(terra::as.array(denoised), bare(nlmeans(bands[, , 1:n], sigma = 12)))
    noisy <- withr::with_seed(3, add_noise(rgb, sigma = 12))
    expect_raster_like(noisy, rgb)
    expect_identical(attr(nlmeans(noisy), "nlmeans"), attr(nlmeans(terra::as.array(noisy)), "nlmeans"))
  }

  # Four bands unmarked, as red, green, blue and near infrared come: the
  # fourth is denoised too, not kept as alpha.
  for (n in c(4, 6)) {
    r <- raster_of(bands[, , 1:n])
    denoised <- nlmeans(r)
    expect_raster_like(denoised, r)
    values <- terra::as.array(denoised)
    expected <- lapply(1:n, function(k) nlmeans(bands[, , k], white = 255))
    for (k in 1:n) expect_identical(values[, , k], bare(expected[[k]]))
    sigmas <- vapply(expected, function(e) attr(e, "nlmeans")$sigma, numeric(1))
    expect_identical(attr(denoised, "nlmeans")$sigma, sigmas)
    expect_equal(estimate_sigma(r), sqrt(mean(sigmas^2)))
    expect_marker(values[, , 1])
  }
})

test_that("noise and PSNR see a raster's values as they are", {
  r <- raster_of(array(marked_image(), c(24, 40, 1)))
  noisy <- withr::with_seed(3, add_noise(r, sigma = 10))
  expect_raster_like(noisy, r)
  plain <- withr::with_seed(3, add_noise(terra::as.array(r), sigma = 10))
  expect_identical(terra::as.array(noisy), plain)
  expect_equal(psnr(noisy, r), psnr(plain, terra::as.array(r)))
})

test_that("rasters without values or too large for memory are refused", {
  expect_error(nlmeans(terra::rast(nrows = 3, ncols = 3)), "without values")
  expect_error(nlmeans(terra::rast(nrows = 1e6, ncols = 1e6)), "too large to denoise in memory")
})
