test_that("psnr is 10 log10(white^2 / mse) over the colour samples", {
  reference <- matrix(0.5, 10, 10)
  expect_equal(psnr(reference + 0.1, reference), 20)
  expect_equal(psnr(reference * 255 + 25.5, reference * 255), 20)
  expect_equal(psnr(reference + 0.1, reference, white = 2), 20 + 20 * log10(2))
  expect_identical(psnr(reference, reference), Inf)
  rgba <- array(0.5, c(10, 10, 4))
  changed_alpha <- rgba
  changed_alpha[, , 4] <- 0
  expect_identical(psnr(changed_alpha, rgba), Inf)
  holed <- reference + 0.1
  holed[1:5, ] <- NA
  expect_equal(psnr(holed, reference), 20)
})
