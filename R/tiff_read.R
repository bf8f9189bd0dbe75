# TIFF files are decoded through the tiff package in one of two ways. Its
# direct mode hands over the stored samples, at full depth, but only for
# the plain layouts: one plane of interleaved samples, grey, RGB, palette
# or CMYK, 8, 16 or 32 bits (16-bit floats as their bits, decoded here).
# Everything of at most 8 bits that is laid out otherwise (1-, 2- and 4-bit
# samples, separate planes, YCbCr, JPEG compression) goes through libtiff's
# RGBA interface, which converts every such layout itself. What neither
# reads correctly is refused by name before anything is decoded.

# The layout of every page, which must be the same on all of them:
# `decoder` is "direct" or "rgba", `bits` the depth the file's samples
# have once read, and `half`, `cmyk`, `white_is_zero` and `orientation`
# what direct reads still have to undo.
tiff_layout <- function(pages, path, arg) {
  refuse <- function(...) abort_arg(arg, "holds ", ..., ": '", path, "'.")
  check_same_layout(pages, refuse)
  page <- tiff_defaults(as.list(pages[1, , drop = FALSE]))
  depth <- page$bits.per.sample
  float <- identical(page$sample.format, "float")
  space <- page$color.space
  planar <- identical(page$planar.config, "separate")
  check_tiff_samples(page$sample.format, depth, space, as.integer(page$samples.per.pixel), refuse)
  if (float && !depth %in% c(16, 32)) {
    refuse(depth, "-bit floating-point samples; read_image() reads 16- and 32-bit floats")
  }
  if (!page$orientation %in% names(tiff_orientations)) refuse("an unknown orientation")
  if (!space %in% names(tiff_colour_spaces)) {
    refuse("colours in the ", space, " space; read_image() reads grey, RGB, palette, YCbCr ",
           "and CMYK")
  }
  if (float && space == "white is zero") refuse("float samples with white as zero")
  plain <- !planar && depth %in% c(8, 16, 32) && space != "YCbCr" &&
    !grepl("JPEG", page$compression, ignore.case = TRUE)
  if (!plain) check_rgba_layout(page, planar, refuse)
  half <- float && depth == 16
  list(decoder = if (plain) "direct" else "rgba", half = half,
       bits = if (depth >= 32 || half) 32 else if (depth > 8) 16 else 8,
       cmyk = space == "separated", white_is_zero = space == "white is zero",
       grey = tiff_colour_spaces[[space]] == "grey", orientation = page$orientation,
       windowed = nrow(pages) == 1 && windowed_layout(page, depth, float, planar),
       tile = if (is.null(page$tile.width) || is.na(page$tile.width)) NULL else page$tile.width)
}

# The layouts whose windows, read through terra (GDAL), give the samples
# the decoders above give: grey or RGB, with or without alpha, upright,
# 8- or 16-bit unsigned or 32-bit float, and separate planes at 8 bits.
windowed_layout <- function(page, depth, float, planar) {
  compressed_as_jpeg <- grepl("JPEG", page$compression, ignore.case = TRUE)
  page$color.space %in% c("black is zero", "RGB") && page$orientation == "top.left" &&
    !compressed_as_jpeg && (if (float) depth == 32 else depth %in% c(8, 16)) &&
    (!planar || depth == 8)
}

check_same_layout <- function(pages, refuse) {
  uniform <- c("width", "length", "samples.per.pixel", "bits.per.sample", "sample.format",
               "planar.config", "compression", "color.space", "orientation")
  varying <- Filter(function(column) length(unique(pages[[column]])) > 1,
                    intersect(uniform, names(pages)))
  if (length(varying) > 0) {
    refuse("pages of different sizes or layouts (", gsub(".", " ", varying[1], fixed = TRUE),
           "), which read_image() cannot stack")
  }
}

# What libtiff's RGBA interface would get wrong: it reads 8 bits at most,
# premultiplies alpha, converts no CMYK laid out otherwise, and flips rows
# and columns but never transposes.
check_rgba_layout <- function(page, planar, refuse) {
  layout <- tiff_layout_name(page, planar)
  depth <- page$bits.per.sample
  if (depth > 8) {
    refuse(layout, " at ", depth, " bits per sample; read_image() reads that layout at up to 8 bits")
  }
  space <- page$color.space
  if (planar && as.integer(page$samples.per.pixel) %in% c(2, 4) && space != "separated") {
    refuse("separate planes with alpha; read_image() reads alpha stored beside the colours")
  }
  if (space == "separated") refuse(layout, " in CMYK")
  if ("transpose" %in% tiff_orientations[[page$orientation]]) {
    refuse(layout, " turned a quarter (orientation ", page$orientation,
           "); read_image() reads that layout upright or upside down")
  }
}

# Tags a file leaves out have their baseline values; a file without its
# photometric tag is read as readers commonly read it.
tiff_defaults <- function(page) {
  grey <- identical(as.integer(page$samples.per.pixel), 1L)
  defaults <- list(sample.format = "uint", planar.config = "contiguous", compression = "none",
                   orientation = "top.left", color.space = if (grey) "black is zero" else "RGB")
  missing <- vapply(names(defaults), function(tag) is.null(page[[tag]]) || is.na(page[[tag]]), TRUE)
  c(page[setdiff(names(page), names(defaults)[missing])], defaults[missing])
}

# What each colour space the tiff package names decodes to.
tiff_colour_spaces <- c("black is zero" = "grey", "white is zero" = "grey", RGB = "colour",
                        palette = "colour", separated = "colour", YCbCr = "colour")

tiff_layout_name <- function(page, planar) {
  if (planar) return("separate planes")
  if (page$color.space == "YCbCr") return("YCbCr colours")
  paste(page$compression, "compression")
}

# The tiff package reads signed integers as unsigned, wrapping the negative
# ones, and 64-bit samples not at all; a CMYK file must have its four inks.
check_tiff_samples <- function(format, depth, space, channels, refuse) {
  if (identical(format, "int")) {
    refuse("signed ", depth, "-bit integer samples, which read_image() cannot read without ",
           "wrapping the negative ones. Store it as unsigned integers or as 32-bit floats")
  }
  if (depth > 32) {
    refuse(depth, "-bit samples; read_image() reads TIFF files of up to 32 bits per sample")
  }
  if (identical(space, "separated") && !identical(channels, 4L)) {
    refuse("separated (CMYK) colours in ", channels, " channels; read_image() reads CMYK with four")
  }
}

decode_tiff <- function(header, path, arg) {
  layout <- header$layout
  pages <- if (layout$decoder == "direct") {
    read_call(path, arg, "TIFF", tiff::readTIFF(path, all = TRUE))
  } else {
    lapply(read_call(path, arg, "TIFF", tiff::readTIFF(path, all = TRUE, convert = TRUE)),
           rgba_channels, grey = layout$grey)
  }
  if (layout$decoder == "direct") {
    if (layout$half) pages <- lapply(pages, half_floats)
    if (layout$cmyk) pages <- lapply(pages, cmyk_to_rgb, bits = layout$bits)
    if (layout$white_is_zero) pages <- lapply(pages, invert_grey)
    pages <- lapply(pages, orient, orientation = layout$orientation)
  }
  stack_pages(pages)
}

# The RGBA interface gives grey as a matrix, and colour (also of a grey
# file with alpha) as RGB or RGBA planes; a grey file keeps one plane.
rgba_channels <- function(page, grey) {
  if (!grey || length(dim(page)) == 2) return(page)
  page[, , if (dim(page)[3] == 4) c(1, 4) else 1]
}

# The tiff package hands 16-bit floats over as if they were unsigned
# integers, scaled to [0, 1]: their bits, from which IEEE half precision
# gives the value.
half_floats <- function(page) {
  bits <- round(page * 65535)
  sign <- ifelse(bits >= 32768, -1, 1)
  exponent <- (bits %/% 1024) %% 32
  fraction <- (bits %% 1024) / 1024
  value <- ifelse(exponent == 0, fraction * 2^-14, (1 + fraction) * 2^(exponent - 15))
  value[exponent == 31] <- ifelse(fraction[exponent == 31] == 0, Inf, NaN)
  page[] <- sign * value
  page
}

# The grey plane, not the alpha beside it.
invert_grey <- function(page) {
  if (length(dim(page)) == 2) return(1 - page)
  page[, , 1] <- 1 - page[, , 1]
  page
}

# Direct reads come as stored; the RGBA interface turns them upright itself.
orient <- function(page, orientation) {
  steps <- tiff_orientations[[orientation]]
  d <- dim(page)
  if (length(d) == 2) page <- array(page, c(d, 1))
  if ("transpose" %in% steps) page <- aperm(page, c(2, 1, 3))
  if ("rows" %in% steps) page <- page[rev(seq_len(dim(page)[1])), , , drop = FALSE]
  if ("columns" %in% steps) page <- page[, rev(seq_len(dim(page)[2])), , drop = FALSE]
  if (length(d) == 2) page <- page[, , 1]
  page
}

# Where row 0 and column 0 lie, as the steps that bring them top and left.
tiff_orientations <- list(
  top.left = character(), top.right = "columns", bottom.right = c("rows", "columns"),
  bottom.left = "rows", left.top = "transpose", right.top = c("transpose", "columns"),
  right.bottom = c("transpose", "rows", "columns"), left.bottom = c("transpose", "rows")
)
