#' Add Gaussian noise to an image
#'
#' Adds independent Gaussian noise to every colour sample, drawn with R's
#' own random generator, so that [set.seed()] makes the result
#' reproducible.
#'
#' @param x An image as [nlmeans()] takes it.
#' @param sigma Standard deviation of the noise, in the units of `x`.
#' @param clip If `TRUE`, results are clipped to \[0, `white`\], as a
#'   camera or an image file would store them. Clipped noise is no longer
#'   Gaussian near black and white.
#' @param white The value of full white, used by `clip`; guessed from `x`
#'   when `NULL` (see [nlmeans()]).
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
#' @export
add_noise <- function(x, sigma, clip = FALSE, white = NULL) {
  if (is_stack(x)) check_image_shape(x, stack = TRUE)
  if (is_image_object(x) || is_stack(x)) return(with_image_arrays(add_noise, environment()))
  check_image(x, stack = TRUE)
  check_number(sigma, "sigma")
  check_flag(clip, "clip")
  white <- resolve_white(x, white)
  planes <- colour_planes(x)
  noisy <- planes_of(x, planes)
  noisy <- noisy + stats::rnorm(length(noisy), sd = sigma)
  if (clip) noisy <- pmin(pmax(noisy, 0), white)
  if (is.integer(x)) noisy <- round(noisy)
  replace_planes(x, planes, noisy)
}
