# Argument checks shared by the exported functions. Every message names the
# argument at fault, so that an error deep in a pipeline says what to fix.

abort_arg <- function(arg, ...) {
  stop("`", arg, "` ", ..., call. = FALSE)
}

# Short vectors are shown, so that a missing value among them is seen.
describe_value <- function(value) {
  if (is.null(value)) return("NULL")
  if (is.atomic(value) && length(value) %in% 2:4) {
    return(paste0("c(", paste(vapply(value, describe_value, ""), collapse = ", "), ")"))
  }
  if (length(value) != 1) return(paste0("of length ", length(value)))
  if (is.character(value)) return(encodeString(value, quote = "\""))
  format(value)
}

check_number <- function(value, arg, allow_zero = FALSE) {
  ok <- is.numeric(value) && length(value) == 1 && is.finite(value) &&
    (value > 0 || (allow_zero && value == 0))
  if (!ok) {
    wanted <- if (allow_zero) "a single non-negative" else "a single positive"
    abort_arg(arg, "must be ", wanted, " finite number, not ", describe_value(value), ".")
  }
  invisible(value)
}

check_whole_number <- function(value, arg, max) {
  check_number(value, arg, allow_zero = TRUE)
  if (value != round(value)) abort_arg(arg, "must be a whole number, not ", value, ".")
  if (value > max) abort_arg(arg, "must be at most ", max, ", not ", value, ".")
  invisible(value)
}

# `stack` admits a fourth dimension of frames, and the error names it;
# functions that take stacks frame by frame pass it for their frames too.
# Returns the range of the values (see value_range()), which the check
# needs anyway.
check_image <- function(x, arg = "x", stack = FALSE, threads = 1L) {
  check_image_shape(x, arg, stack)
  check_samples(x, arg, threads)
}

# The type and the dimensions alone, as functions that take stacks frame
# by frame check them before looking at any frame.
check_image_shape <- function(x, arg = "x", stack = FALSE) {
  check_numeric_array(x, arg)
  d <- dim(x)
  if (!length(d) %in% if (stack) 2:4 else 2:3) {
    abort_arg(arg, "must be a matrix (height x width) or an array ",
              "(height x width x channels", if (stack) " [x frames]", "), not ",
              describe_dims(d), ".")
  }
  if (length(d) >= 3 && !d[3] %in% 1:4) {
    abort_arg(arg, "must have 1 to 4 channels, not ", d[3], ".")
  }
  if (d[1] == 0 || d[2] == 0) abort_arg(arg, "has no pixels (", d[1], " x ", d[2], ").")
  if (length(d) == 4 && d[4] == 0) {
    abort_arg(arg, "has no frames (", paste(d, collapse = " x "), ").")
  }
  invisible(d)
}

check_numeric_array <- function(x, arg) {
  if (inherits(x, "nativeRaster")) {
    abort_arg(arg, "is a nativeRaster (packed 8-bit colours, from `native = TRUE`); pass the ",
              "array of read_image() or png::readPNG(native = FALSE) instead.")
  }
  if (!is.numeric(x)) {
    abort_arg(arg, "must be a numeric matrix or array, not ", typeof(x), ".")
  }
}

describe_dims <- function(d) {
  if (is.null(d)) "a vector" else paste0("an array of ", length(d), " dimensions")
}

# The size and the values, once the shape is known; returns their range.
check_samples <- function(x, arg, threads = 1L) {
  if (prod(as.numeric(dim(x))) > .Machine$integer.max) {
    abort_arg(arg, "is too large: at most ", .Machine$integer.max, " values.")
  }
  check_span(value_range(x, threads), arg)
}

# The checks of a range of values, which a pass over an image in bands
# makes too.
check_span <- function(span, arg = "x") {
  if (span[1] <= span[2] && any(is.infinite(span))) abort_arg(arg, "has infinite values.")
  # Every frame is shifted to start at 0: the distance from its lowest to
  # its highest value must be a double too.
  if (span[1] <= span[2] && !is.finite(span[2] - span[1])) {
    abort_arg(arg, "spans ", format(span[1]), " to ", format(span[2]), ", a distance beyond the ",
              "largest double (", format(.Machine$double.xmax), "): values must lie within a ",
              "range of at most that width, such as -8e307 to 8e307. Rescale `", arg, "`.")
  }
  invisible(span)
}

check_same_shape <- function(x, reference, arg_x = "x", arg_ref = "reference") {
  if (!identical(dim(x), dim(reference))) {
    abort_arg(arg_x, "and `", arg_ref, "` must have the same dimensions, not ",
              paste(dim(x), collapse = " x "), " and ", paste(dim(reference), collapse = " x "), ".")
  }
  invisible(x)
}

check_flag <- function(value, arg) {
  if (!is.logical(value) || length(value) != 1 || is.na(value)) {
    abort_arg(arg, "must be TRUE or FALSE, not ", describe_value(value), ".")
  }
  invisible(value)
}
