# The Poisson-Gaussian path's steps written plainly in R, as the package
# first had them: the yardstick its native transformation, inverse and
# block statistics are compared with.

reference_anscombe <- function(counts, readout) 2 * sqrt(pmax(counts + 3 / 8 + readout^2, 0))

# E[2 sqrt(max(k + n + 3/8 + s^2, 0))] for n ~ N(0, s^2), per count k.
reference_expected_root <- function(k, readout) {
  if (readout == 0) return(reference_anscombe(k, 0))
  t <- seq(-8, 8, by = 0.02)
  w <- stats::dnorm(t)
  w <- w / sum(w)
  drop((2 * sqrt(pmax(outer(k + 3 / 8 + readout^2, readout * t, `+`), 0))) %*% w)
}

# The exact inverse: the expectation tabulated on a grid of counts up to
# 100, interpolated, the closed form of Makitalo and Foi above.
reference_exact_inverse <- function(d, readout) {
  y <- seq(0, 10, length.out = 800)^2
  k <- 0:250
  p <- stats::dpois(matrix(k, length(y), length(k), byrow = TRUE), y)
  expected <- drop(p %*% reference_expected_root(k, readout))
  counts <- stats::approx(expected, y, d, rule = 2, ties = "ordered")$y
  high <- which(d > expected[length(expected)])
  r <- sqrt(3 / 2)
  dh <- d[high]
  counts[high] <- dh^2 / 4 + r / (4 * dh) - 11 / (8 * dh^2) + 5 * r / (8 * dh^3) - 1 / 8 -
    readout^2
  counts
}

reference_algebraic_inverse <- function(d, readout) pmax(d^2 / 4 - 3 / 8 - readout^2, 0)

# Blocks of 4 x 4 Haar cells of z: mean, mean squared diagonal detail and
# mean squared Laplacian of the cell means / 5, those with a missing or
# clipped sample or on the border left out.
reference_noise_blocks <- function(z, white) {
  rows <- 2 * (nrow(z) %/% 8 * 4)
  cols <- 2 * (ncol(z) %/% 8 * 4)
  r <- seq(1, rows, 2)
  cc <- seq(1, cols, 2)
  a <- z[r, cc, drop = FALSE]
  b <- z[r, cc + 1, drop = FALSE]
  c <- z[r + 1, cc, drop = FALSE]
  d <- z[r + 1, cc + 1, drop = FALSE]
  detail <- (a - b - c + d) / 2
  means <- (a + b + c + d) / 4
  values <- z[!is.na(z)]
  top <- max(values)
  bottom <- min(values)
  clipped <- matrix(FALSE, nrow(means), ncol(means))
  if (mean(values == top) >= 0.001) clipped <- clipped | pmax(a, b, c, d) >= top
  near <- mean(values > bottom & values <= bottom + 0.005 * max(white, top - bottom))
  if (mean(values == bottom) >= 0.01 && near >= 0.002) {
    clipped <- clipped | pmin(a, b, c, d) <= bottom
  }
  usable <- !is.na(detail) & !is.na(means) & !clipped
  lap <- matrix(NA_real_, nrow(means), ncol(means))
  if (nrow(means) >= 3 && ncol(means) >= 3) {
    i <- 2:(nrow(means) - 1)
    j <- 2:(ncol(means) - 1)
    lap[i, j] <- 4 * means[i, j] - means[i - 1, j] - means[i + 1, j] - means[i, j - 1] -
      means[i, j + 1]
  }
  block_means <- function(m) {
    br <- nrow(m) %/% 4
    bc <- ncol(m) %/% 4
    a <- array(as.numeric(m[seq_len(br * 4), seq_len(bc * 4)]), c(4, br, 4, bc))
    colMeans(matrix(aperm(a, c(1, 3, 2, 4)), 16))
  }
  blocks <- data.frame(mean = block_means(means), variance = block_means(detail^2),
                       texture = block_means(lap^2) / 5)
  kept <- block_means(usable) == 1 & !is.na(blocks$texture)
  rownames(blocks) <- NULL
  blocks <- blocks[kept, ]
  rownames(blocks) <- NULL
  blocks
}

# The stabilized noise's variance per value: Var f = E f^2 - (E f)^2 on the
# inverse's grid of means (E f^2 with the normal's part in closed form),
# read at the count the 5 x 5 box mean around a value stands for.
reference_stabilized_variance <- function(d, readout) {
  y <- seq(0, 10, length.out = 800)^2
  k <- 0:250
  shifted <- k + 3 / 8 + readout^2
  positive <- if (readout == 0) shifted else {
    shifted * stats::pnorm(shifted / readout) + readout * stats::dnorm(shifted / readout)
  }
  p <- stats::dpois(matrix(k, length(y), length(k), byrow = TRUE), y)
  expected <- drop(p %*% reference_expected_root(k, readout))
  variance <- drop(p %*% (4 * positive)) - expected^2
  box <- reference_box_mean(d, 2L)
  counts <- reference_exact_inverse(box, readout)
  v <- stats::approx(y, variance, counts, rule = 2, ties = "ordered")$y
  v[counts >= 100] <- 1
  array(pmax(v, 0), dim(d))
}

# The mean of the values present within r rows and r columns, the box cut
# at the edges.
reference_box_mean <- function(m, r) {
  rows <- row(m)
  cols <- col(m)
  matrix(vapply(seq_along(m), function(i) {
    mean(m[abs(rows - rows[i]) <= r & abs(cols - cols[i]) <= r], na.rm = TRUE)
  }, numeric(1)), nrow(m))
}
