#' Add noise to an image
#'
#' Adds independent noise to every colour sample, drawn with R's own random
#' generator, so that [set.seed()] makes the result reproducible: Gaussian
#' by default, or photon (Poisson) noise with Gaussian read-out noise, or
#' the Rician noise of magnitude images.
#'
#' @param x An image as [nlmeans()] takes it.
#' @param sigma Standard deviation of the noise, in the units of `x`: of
#'   the Gaussian noise, of the read-out noise for `"poisson-gaussian"`
#'   (0 when not given), or of the Gaussian noise of both the real and the
#'   imaginary part for `"rician"`.
#' @param clip If `TRUE`, results are clipped to \[0, `white`\], as a
#'   camera or an image file would store them. Clipped noise is no longer
#'   Gaussian near black and white.
#' @param white The value of full white, used by `clip`; guessed from `x`
#'   when `NULL` (see [nlmeans()]).
#' @param noise `"gaussian"`, `"poisson-gaussian"` (`gain * rpois(x / gain)
#'   + rnorm(sd = sigma)`: `x` is the clean intensity, at least 0) or
#'   `"rician"` (`sqrt((x + rnorm(sd = sigma))^2 + rnorm(sd = sigma)^2)`).
#' @param gain For `"poisson-gaussian"`: the value of one photon in the
#'   units of `x`, `white / peak` for `peak` photons at white.
#'
#' @return The noisy image, of the same class, shape and storage type as `x`:
#'   integer input is rounded back to integers. Alpha planes are left as
#'   they are; missing pixels stay missing.
#'
#' @seealso [estimate_sigma()], [psnr()].
#' @examples
#' x <- matrix(0.5, 4, 4)
#' set.seed(1)
#' add_noise(x, sigma = 0.1)
#' add_noise(matrix(250L, 2, 2), sigma = 20, clip = TRUE)
#' add_noise(matrix(0.5, 2, 2), noise = "poisson-gaussian", gain = 1 / 10)
#' @export
add_noise <- function(x, sigma, clip = FALSE, white = NULL, noise = "gaussian", gain = NULL) {
  if (is_stack(x)) check_image_shape(x, stack = TRUE)
  if (is_image_object(x) || is_stack(x)) return(with_image_arrays(add_noise, environment()))
  check_image(x, stack = TRUE)
  noise <- check_noise_name(noise)
  if (noise == "poisson-gaussian" && missing(sigma)) sigma <- 0
  check_number(sigma, "sigma", allow_zero = noise == "poisson-gaussian")
  check_flag(clip, "clip")
  white <- resolve_white(x, white)
  planes <- colour_planes(x)
  noisy <- noisy_planes(planes_of(x, planes), noise, sigma, gain)
  if (clip) noisy <- pmin(pmax(noisy, 0), white)
  if (is.integer(x)) noisy <- round(noisy)
  replace_planes(x, planes, noisy)
}
