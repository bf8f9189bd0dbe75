# The value of full white, which fixes what a sigma means in 8-bit terms and
# what PSNR measures against.

# Noise carries data a little past its range (at the presets' limit, sigma
# 100 of 255, by up to about 3.2 x white), hence the factor 4 of headroom.
white_headroom <- 4

guess_white <- function(x) {
  top <- suppressWarnings(max(x, na.rm = TRUE))
  if (top <= white_headroom) return(1)
  if (top <= white_headroom * 255) return(255)
  65535
}

resolve_white <- function(x, white) {
  if (is.null(white)) return(guess_white(x))
  check_number(white, "white")
}
