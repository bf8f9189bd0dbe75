test_that("the routine reports its grey and colour presets", {
  expect_equal(preset_parameters(15, grey = TRUE), list(window = 1L, bloc = 10L, filter = 0.4),
               tolerance = 1e-6)
  expect_equal(preset_parameters(20, grey = TRUE), list(window = 2L, bloc = 10L, filter = 0.4),
               tolerance = 1e-6)
  expect_equal(preset_parameters(20, grey = FALSE), list(window = 1L, bloc = 10L, filter = 0.55),
               tolerance = 1e-6)
  expect_equal(preset_parameters(100, grey = FALSE), list(window = 3L, bloc = 17L, filter = 0.35),
               tolerance = 1e-6)
})
