#' Denoise an image file
#'
#' Reads a PNG or JPEG file, denoises it with [nlmeans()] and writes the
#' result to another file.
#'
#' @param input Path of the noisy PNG or JPEG file.
#' @param output Path of the file to write, ending in `.png`, `.jpg` or
#'   `.jpeg`; checked before the denoising starts.
#' @param sigma Standard deviation of the noise on the \[0, 1\] scale of
#'   the file's values (a sigma of 20 grey levels is `20 / 255`). Estimated
#'   with [estimate_sigma()] when `NULL`.
#' @param ... Further arguments of [nlmeans()]: `window`, `bloc`, `filter`.
#'
#' @return The denoised image, invisibly, with the parameters used in its
#'   `"nlmeans"` attribute.
#'
#' @seealso [read_image()], [write_image()].
#' @examples
#' input <- system.file("extdata", "camera.png", package = "tarnivel")
#' output <- tempfile(fileext = ".png")
#' denoised <- nlmeans_file(input, output, sigma = 3 / 255, bloc = 3)
#' attr(denoised, "nlmeans")$window
#' unlink(output)
#' @export
nlmeans_file <- function(input, output, sigma = NULL, ...) {
  output_format(output, "output")
  input_format(input, "input")
  x <- read_image(input)
  if (is.null(sigma)) sigma <- estimate_sigma(x, white = 1)
  denoised <- nlmeans(x, sigma = sigma, white = 1, ...)
  write_image(denoised, output, white = 1)
  invisible(denoised)
}
