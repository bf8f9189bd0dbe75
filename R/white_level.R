# The value of full white, which fixes what a sigma means in 8-bit terms and
# what PSNR measures against.

# Noise carries data a little past its range (at the presets' limit, sigma
# 100 of 255, by up to about 3.2 x white), hence the factor 4 of headroom
# above white and 3 below black.
white_headroom <- 4
standard_whites <- c(1, 255, 65535)

# Data off the standard scales takes its white from the spread of the bulk
# of its values, which a few outliers do not move; an evenly spaced sample
# gives it for any size of image.
spread_quantiles <- c(0.001, 0.999)
spread_sample <- 1e5

guess_white <- function(x, span = value_range(x)) {
  sampled_white(span, evenly_picked(x), is.integer(x))
}

# The guess from the values' range and their evenly picked sample, which a
# pass over an image too big to hold gathers as well.
sampled_white <- function(span, picked, integer) {
  if (span[1] > span[2]) return(1)
  if (is_16bit_integers(picked, integer, span)) return(65535)
  white <- standard_whites[span[2] <= white_headroom * standard_whites][1]
  on_scale <- !is.na(white) && span[1] >= -(white_headroom - 1) * white &&
    span[2] >= white / 255
  if (on_scale) white else bulk_spread(picked, span)
}

# Noise carries 8-bit integers past 255 at their bright end only: when
# most of them lie above, they are 16-bit data.
is_16bit_integers <- function(picked, integer, span) {
  integer && span[2] > 255 && span[2] <= 65535 && stats::median(picked, na.rm = TRUE) > 255
}

evenly_picked <- function(x) {
  x[picked_indices(length(x))]
}

picked_indices <- function(n) seq.int(1, n, length.out = min(n, spread_sample))

bulk_spread <- function(picked, span) {
  bulk <- diff(stats::quantile(picked, spread_quantiles, na.rm = TRUE, names = FALSE))
  if (bulk > 0) return(bulk)
  if (span[2] > span[1]) return(span[2] - span[1])
  1
}

resolve_white <- function(x, white, span = value_range(x)) {
  if (is.null(white)) return(guess_white(x, span))
  check_number(white, "white")
}
