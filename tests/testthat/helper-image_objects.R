# A non-square grey image, 24 x 40, in 0..255, with a bright marker block
# near its top right corner: a transposed or flipped layout moves it.
marker_rows <- 3:6
marker_cols <- 30:33

marked_image <- function(seed = 7) {
  m <- withr::with_seed(seed, matrix(100 + stats::rnorm(24 * 40, sd = 12), 24, 40))
  m[marker_rows, marker_cols] <- 230
  round(m)
}

expect_marker <- function(plane) {
  expect_gt(min(plane[marker_rows, marker_cols]), max(plane[-marker_rows, ], na.rm = TRUE) + 40)
}

# The result of an array function without its "nlmeans" attribute.
bare <- function(x) {
  attr(x, "nlmeans") <- NULL
  x
}
