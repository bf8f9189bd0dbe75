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
# The side of the box whose mean stands for a value's count, when the
# stabilized noise's variance is read at it.
variance_box <- 5L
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
  # Held within the input's range, on its storage type.
  out <- unstabilize_planes(denoised, view, params, inverse == "exact", ranges, is.integer(x),
                            threads)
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
# mean of the values around it stands for; 1 from `variance_counts` up.
stabilized_variance <- function(readouts) {
  tables <- lapply(readouts, variance_table)
  function(d) {
    shape <- dim(d)
    planes <- if (length(shape) == 3) shape[3] else 1L
    dim(d) <- c(shape[1:2], planes)
    for (p in seq_len(planes)) {
      s <- readouts[min(p, length(readouts))]
      counts <- exact_counts(box_mean(matrix(d[, , p], shape[1]), variance_box), s)
      table <- tables[[min(p, length(tables))]]
      v <- stats::approx(table$y, table$variance, counts, rule = 2, ties = "ordered")$y
      v[counts >= variance_counts] <- 1
      d[, , p] <- pmax(v, 0)
    }
    dim(d) <- shape
    d
  }
}

# Counts beyond which the stabilized noise's variance is 1 within 1e-3.
variance_counts <- 100
variance_points <- 800L

# The counts whose transformation (read-out level `readout` in counts)
# has expectation d, by the exact unbiased inverse.
exact_counts <- function(d, readout) {
  c(unstabilize_planes(as.double(d), c(length(d), 1L, 1L, 1L),
                       list(gain = 1, variance = readout^2, offset = 0), exact = TRUE,
                       ranges = c(-Inf, Inf), integer = FALSE))
}

# Var f = E f^2 - (E f)^2 on a grid of means y dense near 0, where E f^2
# is 4 E[max(k + n + 3/8 + s^2, 0)], the normal's part in closed form.
variance_table <- function(readout) {
  y <- seq(0, sqrt(variance_counts), length.out = variance_points)^2
  k <- 0:ceiling(variance_counts + 12 * sqrt(variance_counts) + 30)
  shifted <- k + 3 / 8 + readout^2
  positive <- if (readout == 0) shifted else {
    shifted * stats::pnorm(shifted / readout) + readout * stats::dnorm(shifted / readout)
  }
  p <- stats::dpois(matrix(k, length(y), length(k), byrow = TRUE), y)
  list(y = y, variance = drop(p %*% (4 * positive)) - expected_transform(y, readout)^2)
}

# E f at means y: where the exact inverse, which is monotone, reaches y,
# found by bisection on it (at y = 0 the inverse's last 0, E f(0)).
expected_transform <- function(y, readout) {
  lo <- rep(0, length(y))
  hi <- rep(2 * sqrt(max(y) + 3 / 8 + readout^2) + 1, length(y))
  for (step in 1:50) {
    mid <- (lo + hi) / 2
    below <- exact_counts(mid, readout) <= y
    lo[below] <- mid[below]
    hi[!below] <- mid[!below]
  }
  (lo + hi) / 2
}

# The mean over a side x side box around each value, the box cut at the
# edges and its missing values left out (NA where all are).
box_mean <- function(m, side) {
  r <- side %/% 2
  sums <- function(v) {
    n <- length(v)
    total <- c(0, cumsum(v))
    hi <- pmin(seq_len(n) + r, n) + 1
    lo <- pmax(seq_len(n) - r, 1)
    total[hi] - total[lo]
  }
  box_sums <- function(m) matrix(t(apply(matrix(apply(m, 2, sums), nrow(m)), 1, sums)), nrow(m))
  present <- !is.na(m)
  m[!present] <- 0
  box_sums(m) / box_sums(present + 0)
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
