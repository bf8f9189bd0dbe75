test_that("white is guessed with headroom for noise past full white", {
  cases <- list(
    list(c(0, 0.5, 1), 1), list(c(-0.3, 0.5, 1.4), 1), list(c(0, 4), 1),
    list(c(0L, 255L), 255), list(c(-60, 128, 330), 255), list(c(0, 1020), 255),
    list(c(0, 1021), 65535), list(c(0L, 65535L), 65535), list(c(-5000, 70000), 65535),
    list(c(NA, 0.5), 1)
  )
  for (case in cases) {
    expect_identical(guess_white(case[[1]]), case[[2]], label = format(case[[1]]))
  }
  expect_identical(resolve_white(c(0, 3000), 4095), 4095)
})
