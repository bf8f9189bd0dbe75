#' Show a noisy and a denoised image side by side
#'
#' Draws the two images next to each other with base graphics, each titled
#' with its PSNR against `reference` when one is given, on the current
#' device or into a PNG file.
#'
#' @param noisy,denoised Images as [nlmeans()] takes them, one frame each
#'   (not a stack), of equal dimensions.
#' @param reference The clean image, or `NULL` for titles without PSNR.
#' @param file Path of a PNG file to write, or `NULL` to draw on the current
#'   device. The file is two images wide and one high, one screen pixel per
#'   image pixel, plus a line for the titles.
#' @param white The value of full white, guessed from `reference` (or
#'   `noisy`) when `NULL` (see [nlmeans()]).
#'
#' @return `file`, invisibly.
#'
#' @details Values are shown on \[0, `white`\] and clipped to it; alpha
#'   planes are not shown, missing pixels are shown black.
#'
#' @seealso [psnr()].
#' @examples
#' path <- system.file("extdata", "camera.png", package = "tarnivel")
#' clean <- read_image(path)[161:224, 201:264]
#' set.seed(1)
#' noisy <- add_noise(clean, sigma = 20 / 255)
#' plot_comparison(noisy, nlmeans(noisy, sigma = 20 / 255), reference = clean)
#' @export
plot_comparison <- function(noisy, denoised, reference = NULL, file = NULL, white = NULL) {
  check_image(noisy, "noisy")
  check_image(denoised, "denoised")
  check_same_shape(noisy, denoised, "noisy", "denoised")
  if (!is.null(reference)) {
    check_image(reference, "reference")
    check_same_shape(noisy, reference, "noisy", "reference")
  }
  white <- resolve_white(if (is.null(reference)) noisy else reference, white)
  titles <- c("noisy", "denoised")
  if (!is.null(reference)) {
    scores <- c(psnr(noisy, reference, white), psnr(denoised, reference, white))
    titles <- sprintf("%s, PSNR %.2f dB", titles, scores)
  }
  draw <- function() {
    saved <- graphics::par(mfrow = c(1, 2), mar = c(0, 0, 1.5, 0))
    on.exit(graphics::par(saved))
    draw_image(noisy, titles[1], white)
    draw_image(denoised, titles[2], white)
  }
  if (is.null(file)) {
    draw()
    return(invisible(NULL))
  }
  output <- check_output(file, "file")
  if (output$format != "png") abort_arg("file", "must end in .png: '", file, "'.")
  write_atomically(output, function(temp) {
    open_png(temp, dim(noisy))
    on.exit(grDevices::dev.off())
    draw()
  }, function(temp) check_written(temp, output))
}

# Titles are about 26 characters; the font shrinks to fit narrow images.
open_png <- function(file, dims) {
  pointsize <- min(12, dims[2] / 14)
  grDevices::png(file, width = 2 * dims[2], height = dims[1] + ceiling(2 * pointsize),
                 pointsize = pointsize)
}

draw_image <- function(x, title, white) {
  values <- planes_of(x) / white
  values <- pmin(pmax(values, 0), 1)
  values[is.na(values)] <- 0
  picture <- if (dim(values)[3] == 1) plane_of(values, 1) else values
  graphics::plot.new()
  graphics::plot.window(c(0, ncol(x)), c(0, nrow(x)), asp = 1, xaxs = "i", yaxs = "i")
  graphics::rasterImage(grDevices::as.raster(picture), 0, 0, ncol(x), nrow(x),
                        interpolate = FALSE)
  graphics::title(main = title, font.main = 1)
}
