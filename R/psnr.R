#' Peak signal-to-noise ratio
#'
#' Measures how close an image is to a clean reference:
#' `10 * log10(white^2 / mse)`, where `mse` is the mean squared difference
#' over the colour samples.
#'
#' @param x The image to measure, e.g. a noisy or a denoised one, as
#'   [nlmeans()] takes it.
#' @param reference The clean image, of the same dimensions as `x`.
#' @param white The value of full white, guessed from `reference` when
#'   `NULL` (see [nlmeans()]).
#'
#' @return The PSNR in decibels, `Inf` when `x` equals `reference`.
#'   Alpha planes are not compared, and samples missing in either image are
#'   left out.
#'
#' @seealso [nlmeans()], [plot_comparison()].
#' @examples
#' reference <- matrix(0.5, 8, 8)
#' psnr(reference + 0.01, reference)
#' @export
psnr <- function(x, reference, white = NULL) {
  if (is_stack(x)) check_image_shape(x, stack = TRUE)
  if (is_stack(reference)) check_image_shape(reference, "reference", stack = TRUE)
  if (is_image_object(x) || is_image_object(reference) || is_stack(x) || is_stack(reference)) {
    return(with_image_arrays(psnr, environment(), c("reference", "x"), restore = FALSE))
  }
  check_image(x, stack = TRUE)
  check_image(reference, "reference", stack = TRUE)
  check_same_shape(x, reference)
  white <- resolve_white(reference, white)
  planes <- colour_planes(x)
  mse <- mean((planes_of(x, planes) - planes_of(reference, planes))^2, na.rm = TRUE)
  if (is.nan(mse)) abort_arg("x", "and `reference` have no sample in common that is not missing.")
  10 * log10(white^2 / mse)
}
