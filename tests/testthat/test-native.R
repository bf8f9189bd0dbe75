test_that("nlmeans() reports the grey and colour defaults it took", {
  grey <- matrix(c(0, 255), 8, 8)
  colour <- array(c(0, 255, 9), c(8, 8, 3))
  used <- function(x, sigma8) attr(nlmeans(x, sigma8), "nlmeans")[c("window", "bloc", "filter")]
  for (sigma8 in c(15, 20, 100)) {
    expect_equal(used(grey, sigma8), default_parameters(sigma8, 1L), tolerance = 1e-6)
    expect_equal(used(colour, sigma8), default_parameters(sigma8, 3L), tolerance = 1e-6)
  }
})

test_that("every preset table ends at the limit the checks read", {
  limit <- engine_constants()$preset_sigma_limit
  tables <- list(preset_table(1), preset_table(3), volume_preset_table(1), volume_preset_table(3))
  for (table in tables) expect_identical(max(table$upper_sigma), limit)
  above <- (limit + 1) / 255
  expect_error(nlmeans(matrix(0.5, 8, 8), sigma = above), "presets' range: at most 0.3922")
  expect_no_error(nlmeans(matrix(0.5, 8, 8), sigma = limit / 255))
})

test_that("the estimate's size checks read its native patch", {
  k <- engine_constants()
  side <- k$estimate_patch_side
  expect_identical(k$estimate_min_patches, 2L * side * side)
  # Two patches across: just too few rows of them, then just enough.
  rows <- k$estimate_min_patches / 2 + side - 1
  set.seed(7)
  noise <- matrix(rnorm(rows * (side + 1)), rows, side + 1) / 20 + 0.5
  expect_error(estimate_sigma(noise[-1, ]), "is too small")
  expect_true(is.finite(estimate_sigma(noise)))
})
