# The package's one native routine, and the preset table it holds.

call_denoiser <- function(pixels, width, height, channels, sigma, use_presets,
                          window, bloc, filter) {
  .Call(`_tarnivel_rcpp_nlmeans`, pixels, width, height, channels, sigma,
        use_presets, window, bloc, filter)
}

# The presets are tuned for 8-bit data; the routine reports them without
# denoising anything when given an empty image (channels 1: the grey table,
# channels 0: the colour table).
preset_limit <- 100

preset_parameters <- function(sigma8, grey) {
  r <- call_denoiser(integer(0), 0L, 0L, if (grey) 1L else 0L, sigma8, TRUE, 0L, 0L, 0)
  list(window = r$window, bloc = r$bloc, filter = r$filter)
}
