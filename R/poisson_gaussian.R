# Poisson-Gaussian noise, z = gain * Poisson(y / gain) + N(0, variance),
# made Gaussian of unit variance by the generalized Anscombe transformation
# and brought back by the exact unbiased inverse (Makitalo and Foi, 2013).
# In units of counts (z / gain) the transformation is 2 sqrt(z + 3/8 + s^2)
# with s the read-out's standard deviation in counts, so both directions
# are worked out there.

# Both directions, and the exact inverse's table (E[f(z) | y] up to 100
# counts, the closed form above), are native: stabilize_planes() and
# unstabilize_planes() in native.R.

# Presets of the stabilized image by its 8-bit noise level 255 / f(white),
# in place of the Gaussian ones above `above`. At a few photons the
# transformation leaves the noise below unit variance, almost every
# candidate weighs fully, and the Gaussian presets' search of 17 blurs: a
# small one keeps the detail. Measured on the stabilized photographs at 1
# to 4 photons per pixel (bench/noise_models.R, "stabilized presets"). One
# photon stabilizes to about 109, beyond the Gaussian presets' 100.
stabilized_presets <- data.frame(above = c(75, 55), window = c(3L, 3L), bloc = c(6L, 8L),
                                 filter = c(0.3, 0.3))

# nlmeans() on Poisson-Gaussian data: each colour channel stabilized with its
# own parameters, denoised together at sigma 1, and inverted.
poisson_gaussian_nlmeans <- function(x, model, arguments, inverse = "exact") {
  volume <- isTRUE(arguments$volume)
  view <- planes_view(x, volume)
  planes <- view_colour_planes(x, volume)
  params <- channel_parameters(model, length(planes))
  threads <- argument_threads(arguments$threads)
  ranges <- plane_ranges(x, view, length(planes), threads)
  check_counts(ranges, params)
  white <- noise_white(x, arguments$white)
  stabilized <- stabilize_planes(x, view, params, threads)
  stable_white <- max(stabilize_planes(rep(white, length(planes)), c(1, 1, length(planes), 1),
                                       params))
  denoised <- do.call(nlmeans, c(list(stabilized), stabilized_arguments(arguments, stable_white)))
  # Held within the input's range, on its storage type.
  out <- unstabilize_planes(denoised, view, params, inverse == "exact", ranges, is.integer(x),
                            threads)
  record_noise(out, denoised, model)
}

# The inner call's parameters: sigma 1 on the stabilized scale, and the
# stabilized presets for what the caller left out.
stabilized_arguments <- function(arguments, stable_white) {
  arguments$sigma <- 1
  arguments$white <- stable_white
  row <- stabilized_preset(255 / stable_white)
  if (is.null(row)) return(arguments)
  for (name in c("window", "bloc", "filter")) {
    if (is.null(arguments[[name]])) arguments[[name]] <- row[[name]]
  }
  arguments
}

stabilized_preset <- function(level) {
  rows <- which(level > stabilized_presets$above)
  if (length(rows) == 0) return(NULL)
  as.list(stabilized_presets[rows[1], c("window", "bloc", "filter")])
}

check_counts <- function(ranges, params) {
  for (p in seq_len(ncol(ranges))) {
    lowest <- ranges[1, p]
    # Read-out noise reaches a few of its deviations below black, no further.
    floor <- params$offset[p] - 6 * sqrt(params$variance[p]) - params$gain[p]
    if (is.finite(lowest) && lowest < floor) {
      abort_arg("x", "has values down to ", format(lowest, digits = 4), " in channel ", p,
                ", far below the black level (offset ", format(params$offset[p]),
                "): negative counts. Give the right `offset` in the noise model.")
    }
  }
}
