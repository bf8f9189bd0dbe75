# Share of pure-noise patches that the texture test keeps.
flat_quantile <- 0.99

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
#' @param threads The most threads the estimate may use; see
#'   [tarnivel_threads()].
#'
#' @return The estimated standard deviation, in the units of `x`: a single
#'   number, 0 for a constant image (missing pixels aside), whatever its
#'   size, and 0 or nearly so for one without noise (a clean image on a few
#'   grey levels). Data at any scale gets the estimate of its rescaled copy
#'   (times 1e-200 or 1e200 alike).
#'   Any other image must hold at least 98 patches of 7 x 7 pixels (16 x 16
#'   pixels hold 100). For colour images, the root mean square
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
#' The estimate runs in C++ on the OpenMP threads: it reads about 25000
#' patches a plane, however large the image, which keep all of a machine's
#' threads busy. A 512 x 512 image takes a few milliseconds on many threads
#' and 10 to 40 ms on one (grey to RGB); a 6000 x 4000 RGB photograph well
#' under half a second.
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
estimate_sigma <- function(x, white = NULL, threads = getOption("tarnivel.threads")) {
  if (is_stack(x)) check_image_shape(x, stack = TRUE)
  if (is_image_object(x) || is_stack(x)) {
    return(with_image_arrays(estimate_sigma, environment(), restore = FALSE))
  }
  threads <- resolve_threads(threads)
  span <- check_image(x, stack = TRUE, threads = threads)
  noise_sd(x, resolve_white(x, white, span), span, threads)
}

# The estimate of a checked frame whose values span `span`, for its white.
noise_sd <- function(x, white, span, threads) {
  if (span[1] == span[2]) return(0)
  check_patch_count(dim(x))
  # A stack of one frame is that frame.
  if (length(dim(x)) == 4) dim(x) <- dim(x)[1:3]
  sd <- native_noise_sd(x, white, flat_threshold(), threads)
  if (is.na(sd)) abort_few_patches()
  sd
}

abort_few_patches <- function() {
  k <- engine_constants()
  abort_arg("x", "has fewer than ", k$estimate_min_patches, " ", k$estimate_patch_side, " x ",
            k$estimate_patch_side,
            " patches without missing pixels, too few to estimate its noise; give `sigma`.")
}

check_patch_count <- function(d) {
  k <- engine_constants()
  side <- k$estimate_patch_side
  patches <- prod(pmax(d[1:2] - side + 1, 0))
  if (patches < k$estimate_min_patches) {
    abort_arg("x", "is too small to estimate its noise: its ", d[1], " x ", d[2], " pixels hold ",
              patches, " patches of ", side, " x ", side, ", where at least ",
              k$estimate_min_patches, " are needed (16 x 16 pixels hold 100); give `sigma`.")
  }
}

# Gradient energy of a side x side patch of unit-variance white noise is
# a quadratic form n'Mn; a gamma matched to its mean (tr M) and variance
# (2 tr M^2) gives its quantile. Computed here, where qgamma() is at hand.
flat_energy_threshold <- function(side, quantile) {
  step <- diag(side)[-1, , drop = FALSE] - diag(side)[-side, , drop = FALSE]
  m <- crossprod(kronecker(step, diag(side))) + crossprod(kronecker(diag(side), step))
  mean <- sum(diag(m))
  variance <- 2 * sum(m * m)
  stats::qgamma(quantile, shape = mean^2 / variance, scale = variance / mean)
}

# Fixed by the native patch and the quantile: computed once, on first use.
flat_threshold <- computed_once(function() {
  flat_energy_threshold(engine_constants()$estimate_patch_side, flat_quantile)
})
