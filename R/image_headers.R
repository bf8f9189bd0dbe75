# What an image file declares, read before any decoder runs: the decoders
# allocate whatever the header asks for (an 875 KB PNG can declare
# 30000 x 30000 pixels), and libpng and libjpeg pass over a file cut short
# with at most a message on the console.

# Enough for a 200-megapixel photograph; options(tarnivel.max_pixels = )
# moves it.
default_max_pixels <- 2.5e8

max_pixels <- function() {
  check_number(getOption("tarnivel.max_pixels", default_max_pixels), "options(tarnivel.max_pixels)")
}

# The header of a regular image file, or an error that names the file: its
# format, width, height, pages and bits per sample, and for JPEG the number
# of components and whether an Adobe marker stores CMYK inverted.
# `check_size = FALSE` leaves the declared size to a reader that reads a
# window at a time.
image_header <- function(path, arg, check_size = TRUE) {
  check_input_path(path, arg)
  format <- sniff_format(readBin(path, "raw", n = 8))
  if (is.na(format)) abort_arg(arg, "is neither a PNG, a JPEG nor a TIFF file: '", path, "'.")
  need_package(format)
  header <- switch(format, png = png_header(file_bytes(path, arg), path, arg),
                   jpeg = jpeg_header(file_bytes(path, arg), path, arg),
                   tiff = tiff_header(path, arg))
  if (check_size) check_declared_size(header, path, arg)
  c(list(format = format), header)
}

sniff_format <- function(magic) {
  starts <- function(bytes) length(magic) >= length(bytes) && all(magic[seq_along(bytes)] == bytes)
  if (starts(as.raw(c(0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a)))) return("png")
  if (starts(as.raw(c(0xff, 0xd8, 0xff)))) return("jpeg")
  # Classic TIFF and BigTIFF, little- and big-endian.
  for (version in c(0x2a, 0x2b)) {
    if (starts(as.raw(c(0x49, 0x49, version, 0))) || starts(as.raw(c(0x4d, 0x4d, 0, version)))) return("tiff")
  }
  NA_character_
}

file_bytes <- function(path, arg) {
  size <- file.size(path)
  if (size > .Machine$integer.max) {
    abort_arg(arg, "is larger than the 2 GB that read_image() reads in one piece: '", path, "'.")
  }
  readBin(path, "raw", n = size)
}

damaged <- function(arg, format, path, why) {
  abort_arg(arg, "is a damaged ", toupper(format), " file: '", path, "' (", why, ").")
}

check_declared_size <- function(header, path, arg) {
  if (header$width < 1 || header$height < 1) {
    abort_arg(arg, "declares an image of ", header$width, " x ", header$height, " pixels: '", path, "'.")
  }
  pixels <- as.numeric(header$width) * header$height * header$pages
  if (pixels > max_pixels()) {
    pages <- if (header$pages > 1) paste0(" in ", header$pages, " pages") else ""
    abort_arg(arg, "declares ", header$width, " x ", header$height, " pixels", pages,
              ", beyond the limit of ", format(max_pixels()), " (options(tarnivel.max_pixels)): '",
              path, "'.")
  }
}

big_endian <- function(bytes, at, size) {
  sum(as.numeric(bytes[at + seq_len(size) - 1]) * 256^((size - 1):0))
}

png_header <- function(bytes, path, arg) {
  if (length(bytes) < 33 || !all(bytes[13:16] == charToRaw("IHDR"))) {
    damaged(arg, "png", path, "no IHDR chunk at its start")
  }
  why <- png_structure_fault(bytes)
  if (!is.null(why)) damaged(arg, "png", path, why)
  list(width = big_endian(bytes, 17, 4), height = big_endian(bytes, 21, 4), pages = 1,
       bits = if (as.integer(bytes[25]) == 16) 16 else 8)
}

# Walks the chunks: each must end inside the file, and IEND must come.
png_structure_fault <- function(bytes) {
  at <- 9
  while (at + 7 <= length(bytes)) {
    size <- big_endian(bytes, at, 4)
    if (size >= 2^31) return("a chunk declares a size beyond 2 GB")
    is_end <- all(bytes[at + 4:7] == charToRaw("IEND"))
    at <- at + 12 + size
    if (at - 1 > length(bytes)) return("it ends inside a chunk")
    if (is_end) return(NULL)
  }
  "it ends before its IEND chunk"
}

# Start-of-frame markers: every 0xC0..0xCF but DHT (C4), JPG (C8) and DAC (CC).
jpeg_frame_markers <- setdiff(0xc0:0xcf, c(0xc4, 0xc8, 0xcc))

# Walks the segments up to the first scan, then looks for the end marker:
# inside scan data 0xFF is always followed by 0x00 or a restart marker, so
# 0xFF 0xD9 after the scan starts is the end of the image.
jpeg_header <- function(bytes, path, arg) {
  fault <- function(why) damaged(arg, "jpeg", path, why)
  n <- length(bytes)
  at <- 3
  frame <- NULL
  adobe <- FALSE
  repeat {
    if (at + 3 > n) fault("it ends before its image data")
    if (bytes[at] != 0xff) fault("a segment does not start with a marker")
    marker <- as.integer(bytes[at + 1])
    if (marker == 0xff || marker == 0x01 || marker %in% 0xd0:0xd7) {
      at <- at + if (marker == 0xff) 1 else 2
      next
    }
    if (marker == 0xd9) fault("it ends before its image data")
    size <- big_endian(bytes, at + 2, 2)
    if (size < 2 || at + 1 + size > n) fault("it ends inside a segment")
    segment <- bytes[at + 3 + seq_len(size - 2)]
    if (marker %in% jpeg_frame_markers && size >= 8) {
      frame <- list(height = big_endian(segment, 2, 2), width = big_endian(segment, 4, 2),
                    components = as.integer(segment[6]))
    }
    if (marker == 0xee && size >= 7 && all(segment[1:5] == charToRaw("Adobe"))) adobe <- TRUE
    at <- at + 2 + size
    if (marker == 0xda) break
  }
  if (is.null(frame)) fault("it has no frame header")
  if (at > n) fault("its end marker is missing: it was cut short")
  marks <- which(bytes[at:n] == 0xff) + at - 1
  if (!any(bytes[marks[marks < n] + 1] == 0xd9)) fault("its end marker is missing: it was cut short")
  c(frame, list(pages = 1, bits = 8, adobe = adobe))
}

# libtiff reads the directories without decoding a pixel. The tags it does
# not know (a GeoTIFF's georeferencing, GDAL's metadata) say nothing of the
# pixels.
tiff_header <- function(path, arg) {
  pages <- withCallingHandlers(
    read_call(path, arg, "TIFF", tiff::readTIFF(path, all = TRUE, payload = FALSE)),
    warning = function(w) {
      if (grepl("Unknown field with tag", conditionMessage(w), fixed = TRUE)) invokeRestart("muffleWarning")
    })
  if (nrow(pages) == 0) damaged(arg, "tiff", path, "it holds no image")
  layout <- tiff_layout(pages, path, arg)
  list(width = pages$width[1], height = pages$length[1], pages = nrow(pages), bits = layout$bits,
       channels = as.integer(pages$samples.per.pixel[1]), layout = layout)
}
