# Poisson-Gaussian noise, z = gain * Poisson(y / gain) + N(0, variance),
# made Gaussian of unit variance by the generalized Anscombe transformation
# and brought back by the exact unbiased inverse (Makitalo and Foi, 2013).
# In units of counts (z / gain) the transformation is 2 sqrt(z + 3/8 + s^2)
# with s the read-out's standard deviation in counts, so both directions
# are worked out there.

# Both directions, and the exact inverse's table (E[f(z) | y] up to 100
# counts, the closed form above), are native: stabilize_planes() and
# unstabilize_planes() in native.R.

# Presets of the stabilized image by its 8-bit noise level 255 / f(white):
# the Gaussian ones up to `stabilized_from`, these rows of our own above
# (up to `upper_sigma`). At a few photons the transformation leaves the
# noise below unit variance, almost every candidate weighs fully, and the
# Gaussian presets' search of 17 blurs: a small one keeps the detail.
# Measured on the stabilized photographs at 1 to 4 photons per pixel
# (bench/noise_models.R, "stabilized presets"). One photon stabilizes to
# about 109, beyond the Gaussian presets' 100.
stabilized_from <- 55
# Up to this many steps of the tuning's filter beyond its usual ones:
# smooth images want filters far above the presets' there.
stabilized_climb <- 4L
stabilized_rows <- data.frame(upper_sigma = c(75, Inf), window = c(3L, 3L), bloc = c(8L, 6L),
                              filter = c(0.3, 0.3))

# The stabilized image's preset table for a number of colour planes, in the
# Gaussian table's form, so that the tuning searches around it; its rows
# hold their own filters, whatever the level.
stabilized_preset_table <- function(planes, level = NULL) {
  gaussian <- preset_table(planes)
  below <- gaussian[gaussian$upper_sigma < stabilized_from, ]
  at <- gaussian[gaussian$upper_sigma >= stabilized_from, ][1, ]
  at$upper_sigma <- stabilized_from
  rbind(below, at, stabilized_rows[names(gaussian)], make.row.names = FALSE)
}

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
  denoised <- denoise_stabilized(stabilized, arguments, stable_white,
                                 stabilized_variance(sqrt(params$variance) / params$gain))
  # Held within the input's range, on its storage type; the engine's
  # result, held nowhere else, is overwritten.
  out <- unstabilize_planes(denoised, view, params, inverse == "exact", ranges, is.integer(x),
                            threads, in_place = TRUE)
  record_noise(out, denoised, model)
}

# The denoiser at sigma 1 on the stabilized image, one image tuned there
# by SURE unless the caller says `tune = FALSE`: no fixed table suits both
# smooth and textured images (a fixed one lost up to 7 dB on smooth ones to
# the Gaussian path at its best sigma). SURE takes the stabilized noise's
# variance per value, `variance(d)`: close to 1 from a few counts, but
# weaker below (0 at none), where SURE at 1 over-smooths (0.6 dB lost on a
# photograph at one photon).
denoise_stabilized <- function(stabilized, arguments, stable_white, variance) {
  arguments$sigma <- 1
  arguments$white <- stable_white
  one_image <- !isTRUE(arguments$volume) && !is_stack(stabilized)
  tune <- if (is.null(arguments$tune)) one_image else check_flag(arguments$tune, "tune")
  arguments$tune <- NULL
  if (!tune) {
    return(do.call(nlmeans, c(list(stabilized), stabilized_parameters(arguments, stabilized))))
  }
  if (!one_image) abort_arg("tune", "= TRUE takes one image, not a stack nor a volume.")
  check_image(stabilized)
  check_given_parameters(arguments$window, arguments$bloc, arguments$filter)
  given <- list(window = arguments$window, bloc = arguments$bloc, filter = arguments$filter,
                passes = if (!is.null(arguments$passes)) check_passes(arguments$passes))
  search <- list(presets = stabilized_preset_table, climb = stabilized_climb, variance = variance)
  tuned_nlmeans(stabilized, 1, given, stable_white, resolve_threads(arguments$threads),
                sigma_given = TRUE, search = search)
}

# The variance of the stabilized noise at each value of d (per colour
# plane, with its read-out level in counts), read at the count that the
# mean of the 5 x 5 values around it stands for; 1 from 100 counts up, where
# it is 1 within 1e-3. Native (stabilized_variance.h): the tables of
# E f^2 - (E f)^2 and the map took as long as the tuning's engine calls.
stabilized_variance <- function(readouts) {
  function(d) {
    shape <- dim(d)
    planes <- if (length(shape) == 3) shape[3] else 1L
    .Call(`_tarnivel_stabilized_variance`, d, as.integer(c(shape[1:2], planes)),
          as.double(readouts))
  }
}

# The stabilized presets' row for what the caller left out.
stabilized_parameters <- function(arguments, stabilized) {
  rows <- stabilized_preset_table(length(colour_planes(stabilized)))
  level <- 255 / arguments$white
  if (level <= stabilized_from) return(arguments)
  row <- rows[which(level <= rows$upper_sigma)[1], ]
  for (name in c("window", "bloc", "filter")) {
    if (is.null(arguments[[name]])) arguments[[name]] <- row[[name]]
  }
  arguments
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
