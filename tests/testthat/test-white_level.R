test_that("white is guessed with headroom for noise past full white", {
  cases <- list(
    list(c(0, 0.5, 1), 1), list(c(-0.3, 0.5, 1.4), 1), list(c(0, 4), 1),
    list(c(0L, 255L), 255), list(c(-60, 128, 330), 255), list(c(0, 1020), 255),
    list(c(0, 1021), 65535), list(c(0L, 65535L), 65535), list(c(-5000, 70000), 65535),
    list(c(NA, 0.5), 1),
    # Integers mostly above 255 are 16-bit; noisy 8-bit ones pass it at their bright end.
    list(c(100L, 500L, 900L, 300L), 65535), list(c(200L, 250L, 255L, 300L, 240L), 255)
  )
  for (case in cases) {
    expect_identical(guess_white(case[[1]]), case[[2]], label = format(case[[1]]))
  }
  expect_identical(resolve_white(c(0, 3000), 4095), 4095)
})

test_that("data off the standard scales takes the spread of its bulk as white", {
  bulk <- function(lo, hi) (hi - lo) * 0.998
  cases <- list(
    list(seq(4.5e-7, 5.5e-7, length.out = 1001), bulk(4.5e-7, 5.5e-7)),
    list(seq(-1000, 1000, length.out = 1001), bulk(-1000, 1000)),
    list(seq(-5, 3, length.out = 1001), bulk(-5, 3)),
    list(seq(-3, -1, length.out = 1001), bulk(-3, -1)),
    list(seq(0, 1e6, length.out = 1001), bulk(0, 1e6)),
    # A few outliers leave it alone.
    list(c(seq(0, 0.001, length.out = 10000), 1e6), bulk(0, 0.001)),
    list(rep(5e-7, 10), 1)
  )
  for (case in cases) {
    expect_equal(guess_white(case[[1]]), case[[2]], tolerance = 1e-3,
                 label = format(range(case[[1]])))
  }
  # The bulk of a large image comes from a sample of it, scaled with it.
  big <- seq(-1000, 600, length.out = 3e6)
  expect_equal(guess_white(1e-6 * big), 1e-6 * guess_white(big))
})
