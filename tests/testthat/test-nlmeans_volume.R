# Nested ellipsoids, a soft ripple inside, and noise: structure that
# recurs from slice to slice.
ripple_volume <- function(n = 24, sigma = 20 / 255, seed = 7) {
  g <- expand.grid(y = seq_len(n), x = seq_len(n), z = seq_len(n))
  r <- sqrt((g$x - n / 2)^2 + 1.5 * (g$y - n / 2)^2 + 0.7 * (g$z - n / 2)^2) / n
  clean <- array(0.2 + 0.4 * (r < 0.4) + 0.25 * (r < 0.2) + 0.05 * sin(g$x / 2) * (r < 0.4),
                 c(n, n, n))
  noisy <- withr::with_seed(seed, clean + stats::rnorm(length(clean), sd = sigma))
  list(clean = clean, noisy = noisy)
}

volume_psnr <- function(x, clean) 10 * log10(1 / mean((as.vector(x) - as.vector(clean))^2))

test_that("a volume keeps its shape, storage type and range, with its parameters", {
  v <- ripple_volume(16)$noisy
  rgb <- array(c(v, 1 - v, v / 2), c(16, 16, 16, 3))
  cases <- list(
    grey = list(v, 20 / 255),
    grey_stack = list(array(v, c(16, 16, 1, 16)), 20 / 255),
    rgb = list(aperm(rgb, c(1, 2, 4, 3)), 20 / 255),
    integer_8bit = list(as_8bit(pmin(pmax(v, 0), 1)), 20)
  )
  for (name in names(cases)) {
    x <- cases[[name]][[1]]
    y <- nlmeans(x, sigma = cases[[name]][[2]], volume = TRUE)
    expect_identical(dim(y), dim(x), label = name)
    expect_identical(typeof(y), typeof(x), label = name)
    expect_true(min(y) >= min(x) && max(y) <= max(x), label = name)
    used <- attr(y, "nlmeans")
    expect_named(used, c("sigma", "white", "window", "bloc", "filter", "window_depth",
                         "bloc_depth", "passes"), label = name)
    expect_identical(used$window_depth, used$window, label = name)
  }
  # The volume defaults, not the image ones.
  expect_identical(attr(y, "nlmeans")$bloc, default_parameters(20, 1, volume = TRUE)$bloc)
})

test_that("searching across slices beats denoising them one by one", {
  v <- ripple_volume()
  slices <- array(v$noisy, c(24, 24, 1, 24))
  frame_by_frame <- nlmeans(slices, sigma = 20 / 255, window = 1, bloc = 3, filter = 0.4)
  volume <- nlmeans(v$noisy, sigma = 20 / 255, window = 1, bloc = 3, filter = 0.4, volume = TRUE)
  expect_gt(volume_psnr(volume, v$clean), volume_psnr(frame_by_frame, v$clean) + 1)
  expect_gt(volume_psnr(volume, v$clean), volume_psnr(v$noisy, v$clean) + 8)
})

test_that("slices far apart are denoised as the images they are", {
  v <- ripple_volume(16)$noisy
  volume <- nlmeans(v, sigma = 20 / 255, window = 1, bloc = 3, filter = 0.4, volume = TRUE,
                    depth_scale = 10)
  expect_identical(attr(volume, "nlmeans")[c("window_depth", "bloc_depth")],
                   list(window_depth = 0L, bloc_depth = 0L))
  images <- nlmeans(array(v, c(16, 16, 1, 16)), sigma = 20 / 255, window = 1, bloc = 3,
                    filter = 0.4)
  expect_lt(max(abs(volume - as.vector(images))), 1e-5)
})

test_that("the volume's noise is estimated over all its slices", {
  v <- ripple_volume(32, sigma = 15 / 255)$noisy
  sigma <- attr(nlmeans(v, volume = TRUE), "nlmeans")$sigma
  expect_equal(sigma, 15 / 255, tolerance = 0.1)
  expect_error(nlmeans(array(0.5, c(16, 16, 4)), volume = TRUE), "estimated as 0")
})

test_that("units, precision and missing voxels follow the image path's rules", {
  v <- ripple_volume(16)$noisy
  bytes <- as_8bit(pmin(pmax(v, 0), 1))
  unit <- nlmeans(bytes / 255, sigma = 20 / 255, volume = TRUE)
  expect_lt(max(abs(unit * 255 - nlmeans(bytes, sigma = 20, volume = TRUE))), 0.5 + 1e-3)
  shifted <- nlmeans(3 * v - 1, sigma = 3 * 20 / 255, white = 3, volume = TRUE)
  expect_lt(max(abs(shifted - (3 * nlmeans(v, sigma = 20 / 255, volume = TRUE) - 1))), 1e-4)

  holed <- v
  holed[5:7, 5:7, 8] <- NA
  holed[, , 12] <- NaN
  y <- nlmeans(holed, sigma = 20 / 255, volume = TRUE)
  expect_identical(is.na(y), is.na(holed))
  expect_true(all(is.finite(y[!is.na(holed)])))
})

test_that("any number of threads gives the same volume", {
  v <- ripple_volume(20)$noisy
  one <- nlmeans(v, sigma = 20 / 255, volume = TRUE, threads = 1)
  expect_identical(nlmeans(v, sigma = 20 / 255, volume = TRUE, threads = 2), one)
})

test_that("volume arguments are checked, naming the argument", {
  v <- ripple_volume(8)$noisy
  expect_error(nlmeans(v[, , 1], volume = TRUE), "`x` must be an array height x width x depth")
  expect_error(nlmeans(array(v, c(8, 8, 8, 1, 1)), volume = TRUE), "`x` must be an array")
  expect_error(nlmeans(array(0, c(8, 8, 5, 2)), sigma = 0.1, volume = TRUE), "1 to 4 channels")
  expect_error(nlmeans(v[, , 0], sigma = 0.1, volume = TRUE), "`x` has no voxels")
  expect_error(nlmeans(v, sigma = 0.1, volume = NA), "`volume` must be TRUE or FALSE")
  expect_error(nlmeans(v, sigma = 0.1, volume = TRUE, tune = TRUE), "`tune` is for images")
  for (bad in list(0, -1, Inf, "1", c(1, 2))) {
    expect_error(nlmeans(v, sigma = 0.1, volume = TRUE, depth_scale = bad), "`depth_scale`")
  }
  expect_error(nlmeans(v, sigma = c(0.1, 0.2), volume = TRUE), "`sigma`")
  expect_error(nlmeans(v, sigma = 0.9, volume = TRUE), "presets' range")
})

test_that("the volume routine tells its progress, rising, and stops at an R error", {
  v <- ripple_volume(40)$noisy
  shares <- numeric(0)
  record <- function(share) shares <<- c(shares, share)
  denoised <- denoise_volume(v, 20 / 255, 1L, 2L, 0.4, 1, 1, 2L, record)
  expect_identical(dim(denoised), dim(v))
  # Redraws come at most every 0.1 s, and the last always: how many
  # depends on the machine's speed.
  expect_false(is.unsorted(shares))
  expect_gt(min(shares), 0)
  expect_identical(max(shares), 1)
  expect_error(denoise_volume(v, 20 / 255, 1L, 2L, 0.4, 1, 1, 2L, function(share) stop("bar broke")),
               "bar broke")
})
