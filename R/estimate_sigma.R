# Patches of 7 x 7 pixels; about 25000 of them give a stable covariance.
patch_side <- 7L
target_patches <- 25000
# Fewer patches than dimensions leave the covariance singular.
min_patches <- 2L * patch_side^2
# Share of pure-noise patches that the texture test keeps.
flat_quantile <- 0.99
# The selection is discrete, so the estimate may swing by a few tenths of a
# percent between two patch sets; well below its accuracy.
refine_tolerance <- 0.005
max_refinements <- 8L

#' Estimate the noise level of an image
#'
#' A robust estimate of the standard deviation of additive white Gaussian
#' noise, from the covariance of the image's low-texture patches. It stays
#' accurate on textured photographs down to a few grey levels, where the
#' median absolute deviation of wavelet coefficients overestimates.
#'
#' @param x An image as [nlmeans()] takes it.
#' @param white The value of full white, guessed from `x` when `NULL` (see
#'   [nlmeans()]). Pixels at 0 or at white may be clipped noise, which is
#'   not Gaussian: patches holding one are left out while enough others
#'   remain.
#'
#' @return The estimated standard deviation, in the units of `x`: a single
#'   number, 0 for a constant image. For colour images, the root mean square
#'   of the three planes' estimates; alpha is ignored, and so are missing
#'   pixels.
#'
#' @details
#' Every 7 x 7 patch (on a grid of stride 1 to 3 or more, for about 25000
#' patches) is a vector of 49 values. For pure noise, the covariance of
#' these vectors has all eigenvalues equal to sigma^2; image structure adds
#' a few large eigenvalues. Following Chen, Zhu and Heng (2015), the
#' eigenvalues are sorted and the largest are dropped until the mean of
#' those left has as many eigenvalues above as below it; that mean estimates
#' sigma^2.
#'
#' Texture leaks into all the eigenvalues, so, following Liu, Tanaka and
#' Okutomi (2013), only weak-texture patches enter: those whose gradient
#' energy (sum of squared differences of neighbouring pixels) lies below
#' the 99% quantile that pure noise of the current estimate would give (a
#' gamma distribution matched to its mean and variance). The estimate and
#' the selection are refined in turn until they agree to 0.5%.
#'
#' Accuracy on the package's photographs (512 x 512), with Gaussian noise
#' of known sigma added by [add_noise()] after `set.seed(2026)`; estimates
#' in 0..255 units. Unclipped, every estimate is within 5% of the truth.
#' Clipping to \[0, 1\] removes part of strong noise near black and
#' white, which the last rows show.
#'
#' | true sigma | 5 | 10 | 20 | 30 | 50 |
#' |---|---|---|---|---|---|
#' | camera (grey) | 5.11 | 10.16 | 20.61 | 30.54 | 50.68 |
#' | astronaut (RGB) | 5.25 | 10.17 | 20.04 | 30.18 | 50.30 |
#' | camera, clipped | 5.13 | 10.18 | 21.00 | 30.83 | 46.86 |
#' | astronaut, clipped | 5.32 | 10.13 | 19.99 | 29.69 | 46.40 |
#'
#' A 512 x 512 grey image takes about 0.3 s, an RGB one 0.7 s.
#'
#' @references
#' Chen, G., Zhu, F. and Heng, P. A. (2015). An efficient statistical
#' method for image noise level estimation. *IEEE International Conference
#' on Computer Vision (ICCV)*, 477--485. \doi{10.1109/ICCV.2015.62}
#'
#' Liu, X., Tanaka, M. and Okutomi, M. (2013). Single-image noise level
#' estimation for blind denoising. *IEEE Transactions on Image Processing*,
#' 22(12), 5226--5237. \doi{10.1109/TIP.2013.2283400}
#'
#' @seealso [nlmeans()], which uses it for its default `sigma`.
#' @examples
#' path <- system.file("extdata", "camera.png", package = "tarnivel")
#' clean <- read_image(path)[1:128, 1:128]
#' set.seed(1)
#' estimate_sigma(add_noise(clean, sigma = 10 / 255)) * 255
#' @export
estimate_sigma <- function(x, white = NULL) {
  if (is_image_object(x)) return(with_image_arrays(estimate_sigma, environment(), restore = FALSE))
  check_image(x)
  white <- resolve_white(x, white)
  planes <- if (is_grey_rgb(x)) 1L else colour_planes(x)
  variances <- vapply(planes, function(p) plane_noise_sd(plane_of(x, p), white)^2,
                      numeric(1))
  sqrt(mean(variances))
}

plane_noise_sd <- function(plane, white) {
  if (any(dim(plane) < patch_side)) {
    abort_arg("x", "is too small to estimate its noise: at least ", patch_side, " x ",
              patch_side, " pixels; give `sigma`.")
  }
  missing <- is.na(plane)
  plane[missing] <- 0
  energy <- gradient_energy(plane, patch_side)
  stride <- max(1L, floor(sqrt(length(energy) / target_patches)))
  corners <- as.matrix(expand.grid(seq(1, nrow(energy), by = stride),
                                   seq(1, ncol(energy), by = stride)))
  complete <- patches_without(missing, corners)
  unclipped <- patches_without(missing | plane == 0 | plane == white, corners)
  usable <- if (sum(unclipped) >= min_patches) unclipped else complete
  if (sum(usable) < min_patches) {
    abort_arg("x", "has too few complete ", patch_side, " x ", patch_side,
              " patches to estimate its noise; give `sigma`.")
  }
  patches <- patch_matrix(plane, corners[usable, , drop = FALSE])
  refine_noise_sd(patches, energy[corners[usable, , drop = FALSE]])
}

# Alternates the noise estimate and the choice of the patches flat enough
# for it.
refine_noise_sd <- function(patches, energy) {
  sd <- tail_eigen_sd(patches)
  threshold <- flat_energy_threshold(patch_side, flat_quantile)
  for (i in seq_len(max_refinements)) {
    flat <- energy < sd^2 * threshold
    if (sum(flat) < min_patches) break
    refined <- tail_eigen_sd(patches[flat, , drop = FALSE])
    converged <- abs(refined - sd) <= refine_tolerance * sd
    sd <- refined
    if (converged) break
  }
  sd
}

# Drops the largest eigenvalues until the rest are balanced about their
# mean, as the eigenvalues of pure noise are.
tail_eigen_sd <- function(patches) {
  centred <- patches - rep(colMeans(patches), each = nrow(patches))
  covariance <- crossprod(centred) / (nrow(patches) - 1)
  values <- sort(eigen(covariance, symmetric = TRUE, only.values = TRUE)$values)
  k <- seq_along(values)
  means <- cumsum(values) / k
  within <- outer(k, k, "<=")
  above <- colSums(outer(values, means, ">") & within)
  below <- colSums(outer(values, means, "<") & within)
  sqrt(max(means[max(which(above == below))], 0))
}

# Gradient energy of a side x side patch of unit-variance white noise is
# a quadratic form n'Mn; a gamma matched to its mean (tr M) and variance
# (2 tr M^2) gives its quantile.
flat_energy_threshold <- function(side, quantile) {
  step <- diag(side)[-1, , drop = FALSE] - diag(side)[-side, , drop = FALSE]
  m <- crossprod(kronecker(step, diag(side))) + crossprod(kronecker(diag(side), step))
  mean <- sum(diag(m))
  variance <- 2 * sum(m * m)
  stats::qgamma(quantile, shape = mean^2 / variance, scale = variance / mean)
}

# Sum of squared differences between neighbours inside each side x side
# patch, indexed by the patch's top-left pixel.
gradient_energy <- function(plane, side) {
  h <- nrow(plane)
  w <- ncol(plane)
  across <- (plane[, -1, drop = FALSE] - plane[, -w, drop = FALSE])^2
  down <- (plane[-1, , drop = FALSE] - plane[-h, , drop = FALSE])^2
  box_sum(across, side, side - 1) + box_sum(down, side - 1, side)
}

patches_without <- function(flagged, corners) {
  box_sum(flagged * 1, patch_side, patch_side)[corners] == 0
}

box_sum <- function(a, box_h, box_w) {
  s <- matrix(0, nrow(a) + 1, ncol(a) + 1)
  s[-1, -1] <- t(apply(apply(a, 2, cumsum), 1, cumsum))
  h <- nrow(s) - box_h
  w <- ncol(s) - box_w
  s[box_h + 1:h, box_w + 1:w, drop = FALSE] - s[1:h, box_w + 1:w, drop = FALSE] -
    s[box_h + 1:h, 1:w, drop = FALSE] + s[1:h, 1:w, drop = FALSE]
}

patch_matrix <- function(plane, corners) {
  offsets <- expand.grid(dy = seq_len(patch_side) - 1L, dx = seq_len(patch_side) - 1L)
  vapply(seq_len(nrow(offsets)), function(k) {
    plane[cbind(corners[, 1] + offsets$dy[k], corners[, 2] + offsets$dx[k])]
  }, numeric(nrow(corners)))
}
