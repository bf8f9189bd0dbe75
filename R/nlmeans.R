# The routine takes integer pixels; the weights do not change when pixels
# and sigma scale together. Data on an 8-bit grid (integer 0..255, or
# [0, 1] values read from an 8-bit PNG or JPEG) map to 0..255 exactly, where
# the core's patch sums are cheapest. Anything finer maps white to 65535:
# [0, 1] data keeps steps of 1/65535 and 16-bit data maps exactly. Noisy
# values up to 256 x white stay exact in single precision.
float_exact <- 2^24

# Levels per white of the grid the core works on: 255 when every finite
# value of `planes` lies on the 8-bit grid, 65535 otherwise.
pixel_scale <- function(planes, white) {
  steps <- planes * (255 / white)
  on_8bit_grid <- all(abs(steps - round(steps)) < 1e-6, na.rm = TRUE)
  (if (on_8bit_grid) 255 else 65535) / white
}

# Far beyond any useful patch; keeps the native sizes inside 32 bits.
max_window <- 50L
max_bloc <- 10000L

#' Denoise an image with patch-wise non-local means
#'
#' Compares the square patch around every pixel with the patches in a
#' search window around it, weights each candidate by how far its distance
#' lies beyond what the noise alone explains, and averages the patch
#' estimates that cover each pixel (Buades, Coll and Morel, 2005).
#'
#' @param x The noisy image: a numeric matrix (grey, height x width) or a
#'   numeric array height x width x channels with 1 to 4 channels (grey,
#'   grey + alpha, RGB, RGBA), as [png::readPNG()] and [jpeg::readJPEG()]
#'   return it; values in \[0, 1\] or integer-valued in 0..255 or 0..65535.
#' @param sigma Standard deviation of the noise in the units of `x`.
#'   Estimated from `x` by [estimate_sigma()] when not given.
#' @param window Patch half-size: patches are (2 `window` + 1)^2 pixels. A
#'   whole number from 0 to 50.
#' @param bloc Search half-size: candidates lie at most `bloc` pixels away
#'   in each direction. A whole number from 0 to 10000; 0 leaves the image
#'   unchanged.
#' @param filter Positive filtering parameter: `filter * sigma` is the width
#'   of the weight kernel. Larger values smooth more.
#' @param white The value of full white: 1 for \[0, 1\] data, 255 or 65535
#'   for integer data. Guessed from `x` when `NULL` (see Details).
#'
#' @return An object of the same shape, storage type and value range as
#'   `x`: integer input gives integer output, and every denoised value is a
#'   weighted mean of input values, so it stays within their range. The
#'   attribute `"nlmeans"` holds the parameters used: a list of `sigma`,
#'   `white`, `window`, `bloc` and `filter`.
#'
#' @details
#' **Presets.** Parameters left `NULL` come from the presets for the
#' equivalent 8-bit noise level `sigma * 255 / white`, with separate tables
#' for grey and colour images; given parameters are used as they are. The
#' presets cover 8-bit noise levels up to 100, i.e. `sigma` up to
#' `100 / 255 * white` (0.39 for \[0, 1\] data); beyond that all of
#' `window`, `bloc` and `filter` must be given.
#'
#' **White.** When `white` is `NULL`, it is 1 if the largest value of `x`
#' is at most 4, 255 if it is at most 1020 (4 x 255), and 65535 otherwise.
#' The headroom lets noisy data reach past full white: noise at the presets'
#' limit carries values to about 3.2 x white. Pass `white` for data of
#' another depth (10- or 12-bit frames) or for a nearly black 8-bit image.
#'
#' **Channels.** Grey + alpha and RGBA images are denoised on their colour
#' planes; the alpha plane comes back untouched. An RGB image whose three
#' planes are identical is denoised as grey and its planes stay identical.
#'
#' **Precision.** The result does not depend on the units: denoising
#' \[0, 1\] data equals denoising the same image in 0..255 and dividing by
#' 255. Data on an 8-bit grid (as 8-bit PNG and JPEG files give it) is
#' denoised exactly as it is; finer data is held on a grid of 65535 steps
#' to white, so \[0, 1\] data keeps 65536 levels rather than 256.
#'
#' **Missing pixels** (`NA`, `NaN`) stay missing in the result. For the
#' computation they are filled with the mean of their neighbours, so that
#' the pixels around them are denoised as usual.
#'
#' @references
#' Buades, A., Coll, B. and Morel, J.-M. (2005). A non-local algorithm for
#' image denoising. *IEEE Computer Society Conference on Computer Vision and
#' Pattern Recognition (CVPR)*, 2, 60--65. \doi{10.1109/CVPR.2005.38}
#'
#' @seealso [estimate_sigma()], [add_noise()], [psnr()], [nlmeans_file()].
#' @examples
#' path <- system.file("extdata", "camera.png", package = "tarnivel")
#' clean <- read_image(path)[161:224, 201:264]
#' set.seed(1)
#' noisy <- add_noise(clean, sigma = 20 / 255)
#' denoised <- nlmeans(noisy)
#' attr(denoised, "nlmeans")
#' c(noisy = psnr(noisy, clean), denoised = psnr(denoised, clean))
#' @export
nlmeans <- function(x, sigma = estimate_sigma(x, white), window = NULL, bloc = NULL,
                    filter = NULL, white = NULL) {
  check_image(x)
  white <- resolve_white(x, white)
  check_sigma(sigma, estimated = missing(sigma))
  grey <- length(colour_planes(x)) == 1 || is_grey_rgb(x)
  planes <- if (grey) 1L else 1:3
  params <- nlmeans_parameters(sigma, white, grey, window, bloc, filter)
  denoised <- denoise_planes(planes_of(x, planes), sigma, white, params)

  targets <- colour_planes(x)
  values <- denoised[, , rep_len(seq_along(planes), length(targets)), drop = FALSE]
  original <- planes_of(x, targets)
  values[is.na(original)] <- original[is.na(original)]
  if (is.integer(x)) values <- round(values)
  y <- replace_planes(x, targets, values)
  attr(y, "nlmeans") <- c(list(sigma = sigma, white = white), params)
  y
}

check_sigma <- function(sigma, estimated) {
  if (estimated && is.numeric(sigma) && identical(as.numeric(sigma), 0)) {
    abort_arg("sigma", "was estimated as 0: `x` looks noise-free. Give `sigma` to denoise it anyway.")
  }
  check_number(sigma, "sigma")
}

nlmeans_parameters <- function(sigma, white, grey, window, bloc, filter) {
  if (!is.null(window)) check_whole_number(window, "window", max_window)
  if (!is.null(bloc)) check_whole_number(bloc, "bloc", max_bloc)
  if (!is.null(filter)) check_number(filter, "filter")
  params <- list(window = window, bloc = bloc, filter = filter)
  unset <- vapply(params, is.null, logical(1))
  if (any(unset)) {
    sigma8 <- sigma * 255 / white
    if (sigma8 > preset_limit) {
      abort_arg("sigma", "= ", format(sigma), " is above the presets' range: at most ",
                format(preset_limit / 255 * white, digits = 4), " in the units of `x` (white = ",
                format(white), "). Give `window`, `bloc` and `filter` to denoise stronger noise.")
    }
    params[unset] <- preset_parameters(sigma8, grey)[unset]
  }
  list(window = as.integer(params$window), bloc = as.integer(params$bloc),
       filter = as.numeric(params$filter))
}

denoise_planes <- function(planes, sigma, white, params) {
  scale <- pixel_scale(planes, white)
  top <- suppressWarnings(max(abs(planes), na.rm = TRUE))
  if (top * scale > float_exact) {
    abort_arg("x", "has values up to ", format(top), ", beyond 256 x white (white = ",
              format(white), "). Give the right `white` or rescale `x`.")
  }
  d <- dim(planes)
  pixels <- as.integer(round(to_row_major(fill_missing(planes)) * scale))
  r <- call_denoiser(pixels, d[2], d[1], d[3], sigma * scale, FALSE,
                     params$window, params$bloc, params$filter)
  from_row_major(r$denoised, d[1], d[2], d[3]) / scale
}
