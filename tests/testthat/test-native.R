test_that("the routine reports its grey and colour presets", {
  grey <- matrix(c(0, 255), 8, 8)
  colour <- array(c(0, 255, 9), c(8, 8, 3))
  used <- function(x, sigma8) attr(nlmeans(x, sigma8), "nlmeans")[c("window", "bloc", "filter")]
  expect_equal(used(grey, 15), list(window = 1L, bloc = 10L, filter = 0.4), tolerance = 1e-6)
  expect_equal(used(grey, 20), list(window = 2L, bloc = 10L, filter = 0.4), tolerance = 1e-6)
  expect_equal(used(colour, 20), list(window = 1L, bloc = 10L, filter = 0.55), tolerance = 1e-6)
  expect_equal(used(colour, 100), list(window = 3L, bloc = 17L, filter = 0.35), tolerance = 1e-6)
})
