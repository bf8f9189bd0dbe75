#' Read and write PNG and JPEG images
#'
#' `read_image()` reads a PNG or JPEG file through the png or jpeg package,
#' which must be installed; the format is recognised from the file's
#' content, not its name. `write_image()` writes one, the format chosen by
#' the file extension (`.png`, `.jpg` or `.jpeg`).
#'
#' @param path Path of the file.
#' @param x An image as [nlmeans()] takes it.
#' @param white The value of full white of `x`, guessed when `NULL` (see
#'   [nlmeans()]).
#' @param quality JPEG quality, from 0 to 1.
#'
#' @return `read_image()`: a numeric matrix (grey) or a height x width x
#'   channels array (grey + alpha, RGB, RGBA) with values in \[0, 1\], as
#'   [png::readPNG()] and [jpeg::readJPEG()] return it. `write_image()`:
#'   `path`, invisibly.
#'
#' @details `write_image()` scales by `white`, clips to \[0, 1\] and writes
#'   8 bits per sample; missing pixels are written black. JPEG cannot hold
#'   alpha: an image with an alpha plane must go to a PNG file.
#'
#' @seealso [nlmeans_file()].
#' @examples
#' x <- read_image(system.file("extdata", "camera.png", package = "tarnivel"))
#' dim(x)
#' path <- tempfile(fileext = ".png")
#' write_image(x[1:64, 1:64], path)
#' unlink(path)
#' @name image_files
NULL

#' @rdname image_files
#' @export
read_image <- function(path) {
  format <- input_format(path, "path")
  need_package(format)
  read <- switch(format, png = png::readPNG, jpeg = jpeg::readJPEG)
  tryCatch(read(path), error = function(e) {
    abort_arg("path", "could not be read as ", toupper(format), ": '", path, "' (",
              conditionMessage(e), ").")
  })
}

#' @rdname image_files
#' @export
write_image <- function(x, path, white = NULL, quality = 0.95) {
  check_image(x)
  format <- output_format(path, "path")
  if (format == "jpeg" && !image_channels(x) %in% c(1, 3)) {
    abort_arg("x", "has an alpha plane, which JPEG cannot hold; write a PNG file.")
  }
  check_number(quality, "quality")
  if (quality > 1) abort_arg("quality", "must be at most 1, not ", quality, ".")
  need_package(format)
  white <- resolve_white(x, white)
  values <- pmin(pmax(x / white, 0), 1)
  values[is.na(values)] <- 0
  switch(format, png = png::writePNG(values, path),
         jpeg = jpeg::writeJPEG(values, path, quality = quality))
  invisible(path)
}

check_path <- function(path, arg) {
  if (!is.character(path) || length(path) != 1 || is.na(path) || !nzchar(path)) {
    abort_arg(arg, "must be a single file path, not ", describe_value(path), ".")
  }
  invisible(path)
}

# From the file's first bytes, whatever its name says.
input_format <- function(path, arg) {
  check_path(path, arg)
  if (!file.exists(path) || dir.exists(path)) abort_arg(arg, "names no file: '", path, "'.")
  magic <- readBin(path, "raw", n = 8)
  png_magic <- as.raw(c(0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a))
  if (identical(magic, png_magic)) return("png")
  if (identical(magic[1:3], as.raw(c(0xff, 0xd8, 0xff)))) return("jpeg")
  abort_arg(arg, "is neither a PNG nor a JPEG file: '", path, "'.")
}

# Checked before any work, so that a long denoising does not end in a
# refused file name.
output_format <- function(path, arg) {
  check_path(path, arg)
  extension <- tolower(sub("^.*\\.", "", basename(path)))
  format <- switch(extension, png = "png", jpg = , jpeg = "jpeg", NA_character_)
  if (is.na(format)) abort_arg(arg, "must end in .png, .jpg or .jpeg: '", path, "'.")
  folder <- dirname(path)
  if (!dir.exists(folder)) abort_arg(arg, "is in a folder that does not exist: '", folder, "'.")
  format
}

need_package <- function(package) {
  if (!requireNamespace(package, quietly = TRUE)) {
    stop("The '", package, "' package is needed for ", toupper(package), " files; ",
         "install it with install.packages(\"", package, "\").", call. = FALSE)
  }
}
