#' Show what a denoiser removed
#'
#' Draws the method noise, `noisy - denoised`, as an image beside its
#' histogram, over which the Gaussian density of the noise level is drawn.
#' A good denoiser removes noise only: the picture shows no edges or
#' textures of the image, and the histogram follows the curve (a little
#' inside it, since some noise is always kept).
#'
#' @param noisy,denoised Images as [plot_comparison()] takes them, of equal
#'   dimensions.
#' @param sigma The noise level, in the images' units: the one
#'   [nlmeans()] recorded in `denoised`'s `"nlmeans"` attribute, or
#'   [estimate_sigma()] of `noisy` when `denoised` has none.
#' @param file Path of a PNG file to write, or `NULL` to draw on the current
#'   device. The file is two images wide, one screen pixel per image pixel
#'   (enlarged as in [plot_comparison()] for narrow images).
#' @param white The value of full white, guessed from `noisy` when `NULL`
#'   (see [nlmeans()]).
#'
#' @return Invisibly, a list of `file`, `sigma` and `sd`, the standard
#'   deviation of the method noise.
#'
#' @details The image shows `noisy - denoised` scaled so that -3 `sigma` is
#'   black, 0 mid-grey and +3 `sigma` white, clipped beyond; colour images
#'   show each plane in its colour. Alpha planes and missing samples are
#'   left out of the histogram; missing pixels are shown black.
#'
#' @references
#' Buades, A., Coll, B. and Morel, J.-M. (2005). A review of image
#' denoising algorithms, with a new one. *Multiscale Modeling and
#' Simulation*, 4(2), 490--530. \doi{10.1137/040616024}
#'
#' @seealso [plot_comparison()], [view_nlmeans()].
#' @examples
#' path <- system.file("extdata", "camera.png", package = "tarnivel")
#' clean <- read_image(path)[161:224, 201:264]
#' set.seed(1)
#' noisy <- add_noise(clean, sigma = 20 / 255)
#' plot_method_noise(noisy, nlmeans(noisy))
#' @export
plot_method_noise <- function(noisy, denoised, sigma = NULL, file = NULL, white = NULL) {
  if (is_image_object(noisy) || is_image_object(denoised)) {
    return(with_image_arrays(plot_method_noise, environment(), c("noisy", "denoised"),
                             restore = FALSE))
  }
  check_image(noisy, "noisy")
  check_image(denoised, "denoised")
  check_same_shape(noisy, denoised, "noisy", "denoised")
  white <- resolve_white(noisy, white)
  if (is.null(sigma)) sigma <- recorded_sigma(denoised)
  if (is.null(sigma)) sigma <- estimate_sigma(noisy, white)
  check_number(sigma, "sigma")
  noise <- method_noise(noisy, denoised)
  spread <- stats::sd(noise, na.rm = TRUE)
  draw <- function() {
    saved <- graphics::par(mfrow = c(1, 2), mar = c(0, 0, 1.5, 0))
    on.exit(graphics::par(saved))
    draw_image(method_noise_picture(noise, sigma), "method noise, +-3 sigma", 1)
    draw_noise_histogram(noise, sigma, spread)
  }
  if (is.null(file)) {
    draw()
  } else {
    plot_file(file, dim(noisy)[1:2] * enlargement(ncol(noisy), FALSE), c(2, 1), draw)
  }
  invisible(list(file = file, sigma = sigma, sd = spread))
}

recorded_sigma <- function(denoised) {
  sigma <- attr(denoised, "nlmeans")$sigma
  if (length(sigma) == 1) sigma
}

# The colour planes' difference, height x width x planes.
method_noise <- function(noisy, denoised) {
  planes_of(noisy) - planes_of(denoised)
}

# -3 sigma to black, +3 sigma to white.
method_noise_picture <- function(noise, sigma) {
  noise / (6 * sigma) + 0.5
}

draw_noise_histogram <- function(noise, sigma, spread) {
  values <- noise[is.finite(noise)]
  limit <- 4 * sigma
  breaks <- seq(-limit, limit, length.out = 61)
  counts <- graphics::hist(pmin(pmax(values, -limit), limit), breaks = breaks, plot = FALSE)
  curve <- seq(-limit, limit, length.out = 200)
  gaussian <- stats::dnorm(curve, sd = sigma)
  graphics::par(mar = c(2.5, 1, 1.5, 1))
  graphics::plot(counts, freq = FALSE, col = "grey80", border = "grey60", main = "", axes = FALSE,
                 xlab = "", ylab = "", ylim = c(0, max(counts$density, gaussian)))
  graphics::axis(1, at = c(-3, 0, 3) * sigma, labels = c("-3 sigma", "0", "3 sigma"),
                 mgp = c(3, 0.5, 0))
  graphics::lines(curve, gaussian, col = "red", lwd = 1.5)
  graphics::title(main = sprintf("sd %.3g of sigma %.3g", spread, sigma), font.main = 1)
}
