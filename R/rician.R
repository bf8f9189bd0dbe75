# Rician magnitudes (magnitude MRI): weights from the magnitudes' patches,
# averages of their squares, the bias 2 sigma^2 taken off after
# (Wiest-Daessle et al., 2008), all in the native Rician entry.

rician_nlmeans <- function(x, noise, arguments) {
  volume <- check_flag(isTRUE(arguments$volume), "volume")
  if (isTRUE(arguments$tune)) {
    abort_arg("tune", "= TRUE scores Gaussian noise only, not with `noise = \"rician\"`.")
  }
  if (!is.null(arguments$passes) && check_passes(arguments$passes) == 2L) {
    abort_arg("passes", "= 2 is for Gaussian noise, not with `noise = \"rician\"`.")
  }
  threads <- argument_threads(arguments$threads)
  depth_scale <- if (is.null(arguments$depth_scale)) 1 else arguments$depth_scale
  check_number(depth_scale, "depth_scale")
  span <- if (volume) check_volume(x, threads) else check_image(x, stack = TRUE, threads = threads)
  check_magnitudes(span[1])
  white <- resolve_white(x, arguments$white, span)
  check_spread(span, white)
  sigma <- rician_level(x, noise, arguments$sigma, white, volume)
  check_parameters(arguments$window, arguments$bloc, arguments$filter, sigma, white)
  progress <- progress_reporter("Denoising")
  denoised <- denoise_rician(x, if (volume) sigma else rep(sigma, image_frames(x)), volume,
                             arguments$window, arguments$bloc, arguments$filter, white,
                             depth_scale, threads, progress)
  record_noise(denoised, denoised, new_noise("rician", data.frame(sigma = sigma), white = white))
}

# Magnitudes are never negative: data that are hold something else.
check_magnitudes <- function(lowest) {
  if (lowest < 0) {
    abort_arg("x", "has negative values, which magnitudes do not: not Rician data.")
  }
}

# The level of the noise in the real and imaginary parts: the caller's (as
# `sigma` or in a model), else estimated from the background of all frames
# or slices.
rician_level <- function(x, noise, sigma, white, volume) {
  if (inherits(noise, "tarnivel_noise")) {
    if (!is.null(sigma)) {
      abort_arg("sigma", "is given twice: in `sigma` and in the model `noise`; give one.")
    }
    sigma <- channel_parameters(noise, 1)$sigma
  }
  if (!is.null(sigma)) return(check_number(sigma, "sigma"))
  estimate_model(sample_image(x, volume), "rician", white)$parameters$sigma
}
