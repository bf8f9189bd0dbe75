# The denoiser propagates a missing value to every pixel that compares a
# patch holding it, leaving a noisy hole of about twice the search size
# around each one. Missing pixels are therefore filled from their
# neighbours for the computation only, and put back afterwards.

# Each missing pixel takes the mean of its available 3 x 3 neighbours;
# larger holes fill from their rim inwards. A plane with nothing available
# stays as it is.
fill_missing <- function(planes) {
  for (p in seq_len(dim(planes)[3])) planes[, , p] <- fill_plane(plane_of(planes, p))
  planes
}

fill_plane <- function(plane) {
  missing <- is.na(plane)
  if (all(missing)) return(plane)
  while (any(missing)) {
    sums <- neighbour_sum(ifelse(missing, 0, plane))
    counts <- neighbour_sum(!missing)
    reached <- missing & counts > 0
    plane[reached] <- sums[reached] / counts[reached]
    missing[reached] <- FALSE
  }
  plane
}

neighbour_sum <- function(m) {
  h <- nrow(m)
  w <- ncol(m)
  padded <- matrix(0, h + 2, w + 2)
  padded[2:(h + 1), 2:(w + 1)] <- m
  total <- matrix(0, h, w)
  for (dy in 0:2) for (dx in 0:2) total <- total + padded[dy + 1:h, dx + 1:w]
  total
}
