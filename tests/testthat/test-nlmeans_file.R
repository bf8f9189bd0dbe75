test_that("a file is read, denoised and written", {
  dir <- withr::local_tempdir()
  clean <- camera_crop()
  input <- write_image(with_noise(clean, 20 / 255), file.path(dir, "noisy.png"))
  output <- file.path(dir, "denoised.png")
  denoised <- nlmeans_file(input, output)
  expect_lte(max(abs(read_image(output) - denoised)), 0.5 / 255 + 1e-12)
  expect_equal(attr(denoised, "nlmeans")$sigma, estimate_sigma(read_image(input)))
  expect_gt(psnr(read_image(output), clean), psnr(read_image(input), clean) + 3)

  given <- nlmeans_file(input, file.path(dir, "denoised.jpg"), sigma = 0.1, bloc = 2)
  expect_identical(attr(given, "nlmeans")[c("sigma", "bloc")], list(sigma = 0.1, bloc = 2L))
  expect_true(file.exists(file.path(dir, "denoised.jpg")))
})
