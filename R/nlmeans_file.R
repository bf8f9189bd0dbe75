#' Denoise an image file
#'
#' Reads a PNG, JPEG or TIFF file, denoises it with [nlmeans()] and writes
#' the result to another file, at the input's depth unless `bits` says
#' otherwise. The frames of a multi-page TIFF are denoised one by one and
#' written back as pages.
#'
#' @param input Path of the noisy PNG, JPEG or TIFF file.
#' @param output Path of the file to write, ending in `.png`, `.jpg`,
#'   `.jpeg`, `.tif` or `.tiff`. Everything about it that can fail (its
#'   folder, an existing file, a format that cannot hold the image) is
#'   checked before the denoising starts.
#' @param sigma Standard deviation of the noise on the \[0, 1\] scale of
#'   the file's values (a sigma of 20 grey levels is `20 / 255`). Estimated
#'   with [estimate_sigma()] when `NULL`.
#' @param ... Further arguments of [nlmeans()]: `window`, `bloc`, `filter`.
#'   Not `white`: values read from files are in \[0, 1\].
#' @param overwrite If `FALSE`, an existing `output` is an error and is left
#'   alone, also when it is `input`; if `TRUE`, it is replaced in one step
#'   once the result is written and checked, so that `input` survives any
#'   failure even when `output` is `input`.
#' @param quality,bits As for [write_image()]; by default the output has
#'   the input's depth (16-bit in, 16-bit out).
#' @param threads The most threads the denoising may use; see
#'   [tarnivel_threads()].
#'
#' @return The denoised image, invisibly, with the parameters used in its
#'   `"nlmeans"` attribute.
#'
#' @details 32-bit (float) TIFF samples keep their own units; `white` is
#'   then guessed as [nlmeans()] does. For other units, call
#'   [read_image()], [nlmeans()] and [write_image()] in turn.
#'
#' @seealso [read_image()], [write_image()].
#' @examples
#' input <- system.file("extdata", "camera.png", package = "tarnivel")
#' output <- tempfile(fileext = ".png")
#' denoised <- nlmeans_file(input, output, sigma = 3 / 255, bloc = 3)
#' attr(denoised, "nlmeans")$window
#' unlink(output)
#' @export
nlmeans_file <- function(input, output, sigma = NULL, ..., overwrite = FALSE,
                         quality = 0.95, bits = NULL, threads = getOption("tarnivel.threads")) {
  threads <- resolve_threads(threads)
  if ("white" %in% names(list(...))) {
    abort_arg("white", "is not an argument of nlmeans_file(): values read from files are in ",
              "[0, 1]. To denoise in other units, use read_image(), nlmeans() and write_image().")
  }
  if (!isTRUE(overwrite) && !isFALSE(overwrite)) {
    abort_arg("overwrite", "must be TRUE or FALSE, not ", describe_value(overwrite), ".")
  }
  if (!overwrite && is_same_file(input, output)) {
    abort_arg("output", "is the input file '", input, "', which is kept unless `overwrite = TRUE`.")
  }
  target <- check_output(output, "output", overwrite)
  check_write_options(target$format, quality, bits)
  x <- read_image_file(input, "input")
  check_output_holds(x, target, "input")
  # Float samples are in their own units, which nlmeans() guesses.
  white <- if (identical(attr(x, "bits"), 32)) NULL else 1
  # Left out, sigma is estimated by nlmeans(), which then says so when it fails.
  denoised <- nlmeans(x, sigma, white = white, ..., threads = threads)
  # The input's depth, recorded on the result, is narrowed to what the output format holds.
  write_image_file(denoised, target, white, quality, bits)
  invisible(denoised)
}
