# nlmeans(volume = TRUE): one volume, height x width x depth (grey) or
# height x width x channels x depth, denoised with patches and searches
# across its slices.

volume_nlmeans <- function(x, sigma, window, bloc, filter, white, threads, tune, depth_scale,
                           passes = NULL) {
  if (check_flag(tune, "tune")) abort_arg("tune", "is for images only, not with `volume = TRUE`.")
  check_number(depth_scale, "depth_scale")
  span <- check_volume(x, threads)
  white <- resolve_white(x, white, span)
  check_spread(span, white)
  sigma <- volume_noise_level(x, sigma, white, span, threads)
  check_parameters(window, bloc, filter, sigma, white)
  progress <- progress_reporter("Denoising")
  # Two passes only when asked: the defaults' rule was measured on images.
  passes <- if (is.null(passes)) 1L else check_passes(passes)
  recorded_passes(denoise_volume(x, sigma, window, bloc, filter, white, depth_scale, threads,
                                 progress, passes), passes)
}

check_volume <- function(x, threads, arg = "x") {
  check_numeric_array(x, arg)
  d <- dim(x)
  if (!length(d) %in% 3:4) {
    abort_arg(arg, "must be an array height x width x depth or height x width x channels x ",
              "depth for `volume = TRUE`, not ", describe_dims(d), ".")
  }
  if (length(d) == 4 && !d[3] %in% 1:4) {
    abort_arg(arg, "must have 1 to 4 channels, not ", d[3], ".")
  }
  if (any(d == 0)) abort_arg(arg, "has no voxels (", paste(d, collapse = " x "), ").")
  check_samples(x, arg, threads)
}

# One level for the whole volume: the caller's, or one estimate from the
# patches of all its slices side by side. Slices estimated one by one
# would each have few patches, and few patches bias the estimate low.
volume_noise_level <- function(x, sigma, white, span, threads) {
  if (!is.null(sigma)) return(check_number(sigma, "sigma"))
  sigma <- noise_sd(side_by_side(slice_stack(x)), white, span, threads)
  if (sigma == 0) abort_noise_free()
  check_number(sigma, "sigma")
}

# The slices as a stack of frames.
slice_stack <- function(x) {
  d <- dim(x)
  if (length(d) == 4) return(x)
  array(x, c(d[1:2], 1L, d[3]))
}
