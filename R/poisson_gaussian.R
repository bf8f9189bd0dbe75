# Poisson-Gaussian noise, z = gain * Poisson(y / gain) + N(0, variance),
# made Gaussian of unit variance by the generalized Anscombe transformation
# and brought back by the exact unbiased inverse (Makitalo and Foi, 2013).
# In units of counts (z / gain) the transformation is 2 sqrt(z + 3/8 + s^2)
# with s the read-out's standard deviation in counts, so both directions
# are worked out there.

# Counts up to which the inverse is tabulated; above, the closed form is
# within 1e-4 counts of the exact inverse.
exact_inverse_counts <- 100
exact_inverse_points <- 800L

# The transformation in counts: unit variance for any count.
anscombe_counts <- function(counts, readout) {
  2 * sqrt(pmax(counts + 3 / 8 + readout^2, 0))
}

# E[2 sqrt(max(k + n + 3/8 + s^2, 0))] for n ~ N(0, s^2), per count k,
# by quadrature on a fixed grid of the normal's quantiles.
expected_root <- function(k, readout) {
  if (readout == 0) return(anscombe_counts(k, 0))
  t <- seq(-8, 8, by = 0.02)
  w <- stats::dnorm(t)
  w <- w / sum(w)
  shifted <- outer(k + 3 / 8 + readout^2, readout * t, `+`)
  drop((2 * sqrt(pmax(shifted, 0))) %*% w)
}

# The exact expectation of the transformation of a count of mean y, on a
# grid of y dense near 0, where the algebraic inverse is most biased.
exact_inverse_table <- function(readout) {
  y <- seq(0, sqrt(exact_inverse_counts), length.out = exact_inverse_points)^2
  k <- 0:ceiling(exact_inverse_counts + 12 * sqrt(exact_inverse_counts) + 30)
  p <- stats::dpois(matrix(k, length(y), length(k), byrow = TRUE), y)
  list(y = y, expected = drop(p %*% expected_root(k, readout)))
}

# The tables of the read-out levels met in this session: a channel's costs
# a few tenths of a second, and calls repeat on the same camera.
inverse_tables <- new.env(parent = emptyenv())

cached_inverse_table <- function(readout) {
  key <- sprintf("%.17g", readout)
  if (is.null(inverse_tables[[key]])) {
    if (length(ls(inverse_tables)) >= 64) rm(list = ls(inverse_tables), envir = inverse_tables)
    inverse_tables[[key]] <- exact_inverse_table(readout)
  }
  inverse_tables[[key]]
}

# The closed form of Makitalo and Foi, accurate beyond a few counts.
closed_form_inverse <- function(d, readout) {
  r <- sqrt(3 / 2)
  d^2 / 4 + r / (4 * d) - 11 / (8 * d^2) + 5 * r / (8 * d^3) - 1 / 8 - readout^2
}

# The count whose transformation's expectation is d: interpolated in the
# table, 0 below its first entry, the closed form above its last.
exact_inverse_counts_of <- function(d, readout) {
  table <- cached_inverse_table(readout)
  top <- table$expected[length(table$expected)]
  counts <- stats::approx(table$expected, table$y, d, rule = 2, ties = "ordered")$y
  high <- which(d > top)
  counts[high] <- closed_form_inverse(d[high], readout)
  counts
}

algebraic_inverse_counts <- function(d, readout) {
  pmax(d^2 / 4 - 3 / 8 - readout^2, 0)
}

# One channel's forward and inverse transformation in the image's units.
stabilize_channel <- function(z, gain, variance, offset) {
  anscombe_counts((z - offset) / gain, sqrt(variance) / gain)
}

unstabilize_channel <- function(d, gain, variance, offset, inverse = "exact") {
  readout <- sqrt(variance) / gain
  counts <- if (inverse == "exact") {
    exact_inverse_counts_of(d, readout)
  } else {
    algebraic_inverse_counts(d, readout)
  }
  gain * counts + offset
}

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
  planes <- view_colour_planes(x, volume)
  params <- channel_parameters(model, length(planes))
  check_counts(x, planes, params, volume)
  white <- noise_white(x, arguments$white)
  stabilized <- x
  storage.mode(stabilized) <- "double"
  for (p in planes) {
    stabilized <- map_plane(stabilized, p, function(z) {
      stabilize_channel(z, params$gain[p], params$variance[p], params$offset[p])
    }, volume)
  }
  stable_white <- max(stabilize_channel(white, params$gain, params$variance, params$offset))
  denoised <- denoise_stabilized(stabilized, arguments, stable_white,
                                 stabilized_variance(sqrt(params$variance) / params$gain))
  out <- denoised
  for (p in planes) {
    out <- map_plane(out, p, function(d) {
      unstabilize_channel(d, params$gain[p], params$variance[p], params$offset[p], inverse)
    }, volume)
  }
  record_noise(within_range(out, x, planes, volume), denoised, model)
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
  given <- list(window = arguments$window, bloc = arguments$bloc, filter = arguments$filter)
  search <- list(presets = stabilized_preset_table, climb = stabilized_climb, variance = variance)
  tuned_nlmeans(stabilized, 1, given, stable_white, resolve_threads(arguments$threads),
                sigma_given = TRUE, search = search)
}

# The variance of the stabilized noise at each value of d (per colour
# plane, with its read-out level in counts), read at the count that the
# mean of the values around it stands for.
stabilized_variance <- function(readouts) {
  tables <- lapply(readouts, variance_table)
  function(d) {
    shape <- dim(d)
    planes <- if (length(shape) == 3) shape[3] else 1L
    dim(d) <- c(shape[1:2], planes)
    for (p in seq_len(planes)) {
      s <- readouts[min(p, length(readouts))]
      counts <- exact_inverse_counts_of(box_mean(d[, , p], variance_box), s)
      table <- tables[[min(p, length(tables))]]
      v <- stats::approx(table$y, table$variance, counts, rule = 2, ties = "ordered")$y
      v[counts >= exact_inverse_counts] <- 1
      d[, , p] <- pmax(v, 0)
    }
    dim(d) <- shape
    d
  }
}

# Var f = E f^2 - (E f)^2 on the inverse's grid of means, where E f^2 is 4
# E[max(k + n + 3/8 + s^2, 0)], the normal's part in closed form.
variance_table <- function(readout) {
  table <- cached_inverse_table(readout)
  k <- 0:ceiling(exact_inverse_counts + 12 * sqrt(exact_inverse_counts) + 30)
  shifted <- k + 3 / 8 + readout^2
  positive <- if (readout == 0) shifted else {
    shifted * stats::pnorm(shifted / readout) + readout * stats::dnorm(shifted / readout)
  }
  p <- stats::dpois(matrix(k, length(table$y), length(k), byrow = TRUE), table$y)
  list(y = table$y, variance = drop(p %*% (4 * positive)) - table$expected^2)
}

# The mean over a side x side box around each value, the box cut at the
# edges.
box_mean <- function(m, side) {
  r <- side %/% 2
  sums <- function(v) {
    n <- length(v)
    total <- c(0, cumsum(v))
    hi <- pmin(seq_len(n) + r, n) + 1
    lo <- pmax(seq_len(n) - r, 1)
    total[hi] - total[lo]
  }
  counts <- function(n) pmin(seq_len(n) + r, n) - pmax(seq_len(n) - r, 1) + 1
  rows <- apply(m, 2, sums)
  both <- t(apply(matrix(rows, nrow(m)), 1, sums))
  both / outer(counts(nrow(m)), counts(ncol(m)))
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

check_counts <- function(x, planes, params, volume) {
  for (p in planes) {
    lowest <- suppressWarnings(min(map_values(x, p, volume), na.rm = TRUE))
    # Read-out noise reaches a few of its deviations below black, no further.
    floor <- params$offset[p] - 6 * sqrt(params$variance[p]) - params$gain[p]
    if (is.finite(lowest) && lowest < floor) {
      abort_arg("x", "has values down to ", format(lowest, digits = 4), " in channel ", p,
                ", far below the black level (offset ", format(params$offset[p]),
                "): negative counts. Give the right `offset` in the noise model.")
    }
  }
}
