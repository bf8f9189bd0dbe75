test_that("the method noise is drawn with the recorded sigma, or the estimate", {
  dir <- withr::local_tempdir()
  clean <- astronaut_crop()
  noisy <- with_noise(clean, 20 / 255)
  denoised <- nlmeans(noisy)
  path <- file.path(dir, "noise.png")
  shown <- plot_method_noise(noisy, denoised, file = path)
  expect_identical(shown$sigma, attr(denoised, "nlmeans")$sigma)
  expect_equal(shown$sd, sd(noisy - denoised))
  expect_lt(shown$sd, shown$sigma)
  expect_identical(dim(read_image(path))[2], 2L * ncol(noisy))

  withr::local_pdf(file.path(dir, "device.pdf"))
  grey <- noisy[, , 1]
  expect_identical(plot_method_noise(grey, grey * 0.5)$sigma, estimate_sigma(grey))
  expect_identical(plot_method_noise(grey, grey, sigma = 0.1)$sd, 0)
})

test_that("a picture that shows no noise level is refused with the argument named", {
  withr::local_pdf(withr::local_tempfile(fileext = ".pdf"))
  x <- camera_crop()
  expect_error(plot_method_noise(x, x[, 1:10]), "`noisy` and `denoised` must have the same")
  expect_error(plot_method_noise(x, x, sigma = -1), "`sigma` must be a single positive")
  expect_error(plot_method_noise(list(), x), "`noisy` must be a numeric")
})

test_that("the picture maps -3 sigma to black and +3 sigma to white", {
  noise <- array(c(-3, 0, 3, 6) * 0.1, c(2, 2, 1))
  expect_identical(pmin(pmax(method_noise_picture(noise, 0.1), 0), 1), array(c(0, 0.5, 1, 1), c(2, 2, 1)))
})

test_that("the documentation's picture is drawn, and remade on demand", {
  clean <- sample_photo("astronaut.png")[1:256, 129:384, ]
  noisy <- with_noise(clean, 25 / 255)
  figures <- Sys.getenv("TARNIVEL_UPDATE_FIGURES")
  path <- file.path(if (nzchar(figures)) figures else withr::local_tempdir(), "method-noise.png")
  shown <- plot_method_noise(noisy, nlmeans(noisy), file = path)
  expect_identical(dim(read_image(path))[2], 512L)
  expect_gt(shown$sd, 0.8 * shown$sigma)
})
