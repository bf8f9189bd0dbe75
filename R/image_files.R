#' Read and write PNG, JPEG and TIFF images
#'
#' `read_image()` reads a PNG, JPEG or TIFF file through the png, jpeg or
#' tiff package, which must be installed; the format is recognised from the
#' file's content, not its name. `write_image()` writes one, the format
#' chosen by the file extension (`.png`, `.jpg`, `.jpeg`, `.tif`, `.tiff`).
#'
#' @param path Path of the file.
#' @param x An image as [nlmeans()] takes it, or a height x width x channels
#'   x frames array to write as the pages of a TIFF file.
#' @param white The value of full white of `x`, guessed when `NULL` (see
#'   [nlmeans()]). For 32-bit TIFF, `x` is divided by `white` only when it
#'   is given.
#' @param quality JPEG quality: above 0, at most 1.
#' @param bits Bits per sample: 8 or 16 for PNG, 8 for JPEG, 8, 16 or 32
#'   (float) for TIFF. When `NULL`, the depth `read_image()` recorded in
#'   `x`'s `"bits"` attribute if there is one (the nearest the format
#'   holds), else 16 for data finer than 8 bits (where the format allows),
#'   else 8.
#'
#' @return `read_image()`: a numeric matrix (grey) or a height x width x
#'   channels array (grey + alpha, RGB, RGBA); a TIFF file of several pages
#'   gives a height x width x channels x pages array. Values are in
#'   \[0, 1\], but float TIFF samples (16- or 32-bit) come as stored. The
#'   attribute `"bits"` holds the file's depth: 8, 16 or 32 (any float).
#'   `write_image()`: `path`, invisibly.
#'
#' @details
#' **Reading.** Only regular files are read: a folder, a FIFO or a device
#' is refused before it is opened. A file cut short or damaged is an error
#' that names it (a JPEG whose scan libjpeg finds corrupt too, although
#' libjpeg would decode it, with a grey band), and so is one whose header declares more pixels (over
#' all pages) than `getOption("tarnivel.max_pixels")`, by default 2.5e8,
#' which is checked before anything is decoded. A CMYK JPEG or TIFF comes
#' back as RGB, without colour profiles, with the inverted CMYK of Adobe's
#' JPEG writers recognised by their marker. TIFF files of 8, 16 and 32
#' bits per sample are read as stored; those of 1, 2 and 4 bits, with
#' separate planes, YCbCr colours or JPEG compression as libtiff's RGBA
#' interface decodes them, at 8 bits; 16-bit floats as 32-bit ones. The
#' orientation tag is applied. Refused, with the layout named: signed
#' integers, 64-bit samples, separate planes above 8 bits or with alpha, colour spaces other
#' than grey, RGB, palette, YCbCr and CMYK, and pages of different layouts.
#'
#' **Writing.** `write_image()` scales by `white`, clips to \[0, 1\] and
#' rounds to the depth, with a warning when more than 5% of the samples
#' lie more than a quarter of white outside \[0, white\] (a wrong `white`,
#' mostly; noise carries samples only a little past black and white);
#' missing pixels are written black (NaN in 32-bit TIFF, which is neither
#' clipped nor rounded). 16-bit PNG files are written
#' through the magick package; without it, a PNG whose depth was not asked
#' for is written with 8 bits and a warning. JPEG cannot hold alpha, and only TIFF holds
#' several frames. The file is first written beside `path` under a
#' temporary name, read back and checked, and then renamed over `path`: a
#' full disk or any other failure leaves `path` as it was and no
#' temporary file. An existing file at `path` is replaced, keeping its
#' permissions; when `path` is a symbolic link, the file it points to is
#' replaced and the link kept. A folder, FIFO or device is never written.
#'
#' @seealso [nlmeans_file()].
#' @examples
#' x <- read_image(system.file("extdata", "camera.png", package = "tarnivel"))
#' dim(x)
#' attr(x, "bits")
#' path <- tempfile(fileext = ".tif")
#' write_image(x[1:64, 1:64], path, bits = 16)
#' attr(read_image(path), "bits")
#' unlink(path)
#' @name image_files
NULL

#' @rdname image_files
#' @export
read_image <- function(path) {
  read_image_file(path, "path")
}

#' @rdname image_files
#' @export
write_image <- function(x, path, white = NULL, quality = 0.95, bits = NULL) {
  check_image(x, "x", stack = TRUE)
  output <- check_output(path, "path")
  check_write_options(output$format, quality, bits)
  check_output_holds(x, output, "x")
  write_image_file(x, output, white, quality, bits)
}

read_image_file <- function(path, arg, header = image_header(path, arg)) {
  image <- decode_image(header, path, arg)
  attr(image, "bits") <- header$bits
  image
}

# `output` from check_output(), checked against `x` by check_output_holds().
write_image_file <- function(x, output, white, quality, bits) {
  bits <- resolve_bits(x, output$format, bits, white)
  values <- file_samples(x, white, bits, output$path)
  bytes <- encode_image(values, output$format, bits, quality)
  write_atomically(output, function(temp) write_bytes(bytes, temp),
                   function(temp) check_written(temp, output, dim(values)))
}

check_write_options <- function(format, quality, bits) {
  check_number(quality, "quality")
  if (quality > 1) abort_arg("quality", "must be at most 1, not ", quality, ".")
  depths <- format_depths[[format]]
  if (!is.null(bits) && !(is.numeric(bits) && length(bits) == 1 && bits %in% depths)) {
    last <- length(depths)
    listed <- if (last == 1) depths else paste(toString(depths[-last]), "or", depths[last])
    abort_arg("bits", "must be ", listed, " for a ", toupper(format),
              " file, not ", describe_value(bits), ".")
  }
}

check_output_holds <- function(x, output, arg) {
  d <- dim(x)
  if (length(d) == 4 && output$format != "tiff") {
    abort_arg(output$arg, "is a ", toupper(output$format), " file, which holds one image, not the ",
              d[4], " frames of `", arg, "`; write a .tif file.")
  }
  if (output$format == "jpeg" && !image_channels(x) %in% c(1, 3)) {
    abort_arg(output$arg, "is a JPEG file, which cannot hold the alpha plane of `", arg,
              "`; write a PNG or TIFF file.")
  }
}

# Given bits win; then the recorded depth, or 16 for data finer than 8-bit
# steps; then the deepest the format holds up to that. A default of 16-bit
# PNG without magick to write it falls back to 8 bits, with a warning, so
# that a plain write still gives a file.
resolve_bits <- function(x, format, bits, white) {
  if (!is.null(bits)) return(bits)
  wanted <- attr(x, "bits")
  if (is.null(wanted)) wanted <- if (on_8bit_grid(x, resolve_white(x, white))) 8 else 16
  depths <- format_depths[[format]]
  chosen <- max(depths[depths <= wanted], 8)
  if (format == "png" && chosen == 16 && !has_package("magick")) {
    warning("Writing 8 bits: 16-bit PNG files need the 'magick' package; install it with ",
            "install.packages(\"magick\") to keep the finer steps, or pass `bits = 8`.",
            call. = FALSE)
    chosen <- 8
  }
  chosen
}

# The temporary file must read back as an image of `output`'s format, with
# the dimensions `d` when they are given; one written band by band may be
# larger than a whole read takes.
check_written <- function(temp, output, d = NULL, check_size = TRUE) {
  header <- tryCatch(image_header(temp, output$arg, check_size), error = function(e) {
    abort_arg(output$arg, "was written but did not read back: '", output$path, "' (",
              conditionMessage(e), ").")
  })
  if (header$format != output$format) {
    abort_arg(output$arg, "was written but read back as ", toupper(header$format), ": '", output$path, "'.")
  }
  if (is.null(d)) return(invisible())
  expected <- c(d[2], d[1], if (length(d) == 4) d[4] else 1)
  if (!identical(as.numeric(c(header$width, header$height, header$pages)), as.numeric(expected))) {
    abort_arg(output$arg, "was written but read back as ", header$width, " x ", header$height,
              " pixels in ", header$pages, " pages: '", output$path, "'.")
  }
}
