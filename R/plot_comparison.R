#' Show a noisy and a denoised image side by side
#'
#' Draws the two images next to each other with base graphics, each titled
#' with its PSNR against `reference` when one is given, on the current
#' device or into a PNG file. With `zoom`, both show the same square crop,
#' enlarged without smoothing so that single pixels are seen, and an inset
#' of the whole image marks where the crop comes from.
#'
#' @param noisy,denoised Images as [nlmeans()] takes them, one frame each
#'   (not a stack), of equal dimensions; also `magick-image`, imager `cimg`
#'   and terra `SpatRaster` objects of one frame (see [image_objects]).
#' @param reference The clean image, or `NULL` for titles without PSNR.
#' @param file Path of a PNG file to write, or `NULL` to draw on the current
#'   device. The file is two images wide and one high, one screen pixel per
#'   image pixel, plus a line for the titles. Images narrower than 14
#'   pixels, and crops, are enlarged by a whole factor to at least 64 and
#'   256 pixels wide, so that their titles can be read.
#' @param white The value of full white, guessed from `reference` (or
#'   `noisy`) when `NULL` (see [nlmeans()]).
#' @param zoom `NULL` for the whole images, or `c(row, col, size)`: the
#'   square crop of `size` x `size` pixels whose top-left pixel is at
#'   `row`, `col` (1-based). The PSNR in the titles is then the crop's.
#'
#' @return `file`, invisibly.
#'
#' @details Values are shown on \[0, `white`\] and clipped to it; alpha
#'   planes are not shown, missing pixels are shown black.
#'
#' @seealso [psnr()], [plot_method_noise()], [view_nlmeans()] to zoom and
#'   tune interactively.
#' @examples
#' path <- system.file("extdata", "camera.png", package = "tarnivel")
#' clean <- read_image(path)[161:224, 201:264]
#' set.seed(1)
#' noisy <- add_noise(clean, sigma = 20 / 255)
#' denoised <- nlmeans(noisy, sigma = 20 / 255)
#' plot_comparison(noisy, denoised, reference = clean)
#' plot_comparison(noisy, denoised, reference = clean, zoom = c(20, 30, 16))
#' @export
plot_comparison <- function(noisy, denoised, reference = NULL, file = NULL, white = NULL,
                            zoom = NULL) {
  images <- c("noisy", "denoised", if (!is.null(reference)) "reference")
  if (any(vapply(list(noisy, denoised, reference), is_image_object, logical(1)))) {
    return(with_image_arrays(plot_comparison, environment(), images, restore = FALSE))
  }
  check_image(noisy, "noisy")
  check_image(denoised, "denoised")
  check_same_shape(noisy, denoised, "noisy", "denoised")
  if (!is.null(reference)) {
    check_image(reference, "reference")
    check_same_shape(noisy, reference, "noisy", "reference")
  }
  white <- resolve_white(if (is.null(reference)) noisy else reference, white)
  crop <- check_zoom(zoom, dim(noisy))
  shown <- lapply(list(noisy = noisy, denoised = denoised, reference = reference), crop_of, crop)
  titles <- c("noisy", "denoised")
  if (!is.null(reference)) {
    scores <- c(psnr(shown$noisy, shown$reference, white),
                psnr(shown$denoised, shown$reference, white))
    titles <- sprintf("%s, PSNR %.2f dB", titles, scores)
  }
  draw <- function() {
    saved <- graphics::par(mfrow = c(1, 2), mar = c(0, 0, 1.5, 0))
    on.exit(graphics::par(saved))
    for (i in 1:2) {
      draw_image(shown[[i]], titles[i], white)
      if (!is.null(crop)) draw_inset(list(noisy, denoised)[[i]], crop, white)
    }
  }
  if (is.null(file)) {
    draw()
    return(invisible(NULL))
  }
  plot_file(file, dim(shown$noisy)[1:2] * enlargement(ncol(shown$noisy), !is.null(crop)),
            c(2, 1), draw)
}

# A crop is drawn at least this wide in a file, an image at least the
# first when narrower than 14 pixels: below that the titles' font would
# shrink under a point.
min_file_width <- c(image = 64, crop = 256)

enlargement <- function(width, cropped) {
  if (cropped) return(max(1, ceiling(min_file_width[["crop"]] / width)))
  if (width < 14) ceiling(min_file_width[["image"]] / width) else 1
}

# The crop's rows and columns, or NULL for the whole image.
check_zoom <- function(zoom, dims) {
  if (is.null(zoom)) return(NULL)
  ok <- is.numeric(zoom) && length(zoom) == 3 && all(is.finite(zoom)) &&
    all(zoom == round(zoom)) && all(zoom >= 1)
  if (!ok) {
    abort_arg("zoom", "must be NULL or c(row, col, size), three whole numbers from 1, not ",
              describe_value(zoom), ".")
  }
  if (zoom[1] + zoom[3] - 1 > dims[1] || zoom[2] + zoom[3] - 1 > dims[2]) {
    abort_arg("zoom", "asks for a crop of ", zoom[3], " x ", zoom[3], " pixels at row ", zoom[1],
              ", column ", zoom[2], ", which passes the image's ", dims[1], " x ", dims[2], ".")
  }
  list(rows = zoom[1] + seq_len(zoom[3]) - 1, cols = zoom[2] + seq_len(zoom[3]) - 1)
}

crop_of <- function(x, crop) {
  if (is.null(x) || is.null(crop)) return(x)
  if (length(dim(x)) == 2) return(x[crop$rows, crop$cols, drop = FALSE])
  x[crop$rows, crop$cols, , drop = FALSE]
}

# Writes what `draw()` puts on a device of `panels` (columns, rows) images
# of `dims` (height, width) pixels each, plus a line of titles, into `file`.
plot_file <- function(file, dims, panels, draw) {
  output <- check_output(file, "file")
  if (output$format != "png") abort_arg("file", "must end in .png: '", file, "'.")
  write_atomically(output, function(temp) {
    pointsize <- min(12, dims[2] / 14)
    grDevices::png(temp, width = panels[1] * dims[2],
                   height = panels[2] * (dims[1] + ceiling(2 * pointsize)), pointsize = pointsize)
    on.exit(grDevices::dev.off())
    draw()
  }, function(temp) check_plot_written(temp, output))
}

# The PNG device reports a failed write only on the console: a picture
# that does not read back whole did not reach the disk.
check_plot_written <- function(temp, output) {
  tryCatch(image_header(temp, output$arg), error = function(e) {
    abort_arg(output$arg, "could not be written: '", output$path,
              "' (the picture did not reach the disk whole; is the disk full?).")
  })
}

draw_image <- function(x, title, white) {
  graphics::plot.new()
  graphics::plot.window(c(0, ncol(x)), c(0, nrow(x)), asp = 1, xaxs = "i", yaxs = "i")
  graphics::rasterImage(image_raster(x, white), 0, 0, ncol(x), nrow(x), interpolate = FALSE)
  graphics::title(main = title, font.main = 1)
}

# Values on [0, white] as a raster; alpha left out, missing pixels black.
image_raster <- function(x, white) {
  values <- planes_of(x) / white
  values <- pmin(pmax(values, 0), 1)
  values[is.na(values)] <- 0
  grDevices::as.raster(if (dim(values)[3] == 1) plane_of(values, 1) else values)
}

# The whole image in the crop's top-right corner, a quarter of its width,
# with the crop outlined on it.
draw_inset <- function(x, crop, white) {
  side <- length(crop$rows)
  scale <- side / 4 / max(dim(x)[1:2])
  step <- max(1, floor(1 / (scale * 2)))
  thumbnail <- crop_of(x, list(rows = seq(1, nrow(x), step), cols = seq(1, ncol(x), step)))
  left <- side - ncol(x) * scale
  bottom <- side - nrow(x) * scale
  graphics::rasterImage(image_raster(thumbnail, white), left, bottom, side, side,
                        interpolate = TRUE)
  graphics::rect(left, bottom, side, side, border = "white")
  graphics::rect(left + (crop$cols[1] - 1) * scale, side - crop$rows[side] * scale,
                 left + crop$cols[side] * scale, side - (crop$rows[1] - 1) * scale,
                 border = "red", lwd = 1.5)
}
