# Structural similarity (Wang, Bovik, Sheikh and Simoncelli, 2004) with
# their constants: an 11 x 11 Gaussian window of sd 1.5, K1 = 0.01, K2 =
# 0.03, the colour planes' mean. Windows reaching past the image are left
# out, as in their reference code.
ssim <- function(x, reference, white) {
  planes <- colour_planes(reference)
  scores <- vapply(planes, function(p) {
    plane_ssim(plane_of(x, p), plane_of(reference, p), white)
  }, numeric(1))
  mean(scores)
}

plane_ssim <- function(x, y, white) {
  c1 <- (0.01 * white)^2
  c2 <- (0.03 * white)^2
  mx <- gaussian_blur(x)
  my <- gaussian_blur(y)
  sxx <- gaussian_blur(x * x) - mx^2
  syy <- gaussian_blur(y * y) - my^2
  sxy <- gaussian_blur(x * y) - mx * my
  map <- ((2 * mx * my + c1) * (2 * sxy + c2)) / ((mx^2 + my^2 + c1) * (sxx + syy + c2))
  mean(map, na.rm = TRUE)
}

# The "valid" part of the separable blur: (h - 10) x (w - 10), or nothing.
# Each pass adds up 11 weighted, shifted copies: whole-matrix arithmetic,
# where a filter call per row or column would loop in R.
gaussian_blur <- function(m) {
  if (nrow(m) < 11 || ncol(m) < 11) return(matrix(NA_real_, 0, 0))
  weights <- stats::dnorm(-5:5, sd = 1.5)
  weights <- weights / sum(weights)
  down <- weighted_shifts(weights, nrow(m) - 10, function(i) m[i, , drop = FALSE])
  weighted_shifts(weights, ncol(m) - 10, function(j) down[, j, drop = FALSE])
}

weighted_shifts <- function(weights, kept, shifted) {
  sum <- weights[1] * shifted(seq_len(kept))
  for (k in seq_along(weights)[-1]) sum <- sum + weights[k] * shifted(k - 1 + seq_len(kept))
  sum
}
