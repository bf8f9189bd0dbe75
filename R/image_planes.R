# How R holds an image (column-major height x width [x channels]) and which
# of its planes carry colour: a second channel of grey + alpha and a fourth
# channel of RGBA are alpha, never denoised, noised or measured.

image_channels <- function(x) {
  if (length(dim(x)) >= 3) dim(x)[3] else 1L
}

# A stack holds frames along a fourth dimension, each an image of its own.
image_frames <- function(x) {
  if (length(dim(x)) == 4) dim(x)[4] else 1L
}

frame_of <- function(x, f) {
  frame <- x[, , , f, drop = FALSE]
  dim(frame) <- dim(x)[1:3]
  frame
}

colour_planes <- function(x) {
  if (image_channels(x) >= 3) 1:3 else 1L
}

# Stored as three identical planes: denoised once and copied back. The
# denoiser's own test, so that what is scored as grey is denoised as grey.
is_grey_rgb <- function(x) {
  image_channels(x) >= 3 && grey_rgb(x)
}

# The planes as a height x width x k array, whatever x's own dimensions.
planes_of <- function(x, planes = colour_planes(x)) {
  array(x, c(dim(x)[1:2], image_channels(x)))[, , planes, drop = FALSE]
}

# One plane as a height x width matrix, also for a single row or column.
plane_of <- function(x, p) {
  matrix(planes_of(x, p), dim(x)[1], dim(x)[2])
}

# Writes `values` (height x width x k) over `planes` of x, keeping x's
# storage type and attributes.
replace_planes <- function(x, planes, values) {
  if (is.integer(x)) storage.mode(values) <- "integer"
  if (length(dim(x)) == 2) {
    x[] <- values
  } else {
    x[, , planes] <- values
  }
  x
}
