# Blocks of 4 x 4 Haar cells (8 x 8 pixels) give one local mean and one
# local variance each; a bin of the fit holds at least this many blocks.
block_cells <- 4L
block_coefficients <- block_cells^2
bin_blocks <- 25L
fit_bins <- 30L
min_fit_blocks <- 100L
# A block whose Laplacian of cell means exceeds what the fitted noise
# explains by this factor holds structure, not noise: noise alone passes
# about 85% of blocks at 1.5, whose Laplacian and Haar details are
# independent for Gaussian noise, so the test costs blocks, not bias.
texture_ratio <- 1.5

#' Estimate the parameters of a noise model from one image
#'
#' For `"poisson-gaussian"`, fits the noise-level function `var(z | y) = a
#' y + b` per colour channel from the local means and variances of the
#' image's smooth regions; for `"gaussian"`, one standard deviation per
#' colour channel by [estimate_sigma()]; for `"rician"`, the standard
#' deviation of the Gaussian noise beneath the magnitudes, from a Rician fit
#' of the background.
#'
#' @param x An image as [nlmeans()] takes it; for a stack, its frames are
#'   measured together.
#' @param noise `"poisson-gaussian"`, `"gaussian"` or `"rician"`.
#' @param white The value of full white, guessed from `x` when `NULL`;
#'   samples clipped at white are left out of the fit.
#' @param offset For `"poisson-gaussian"`: the black level, the value of no
#'   photons, one per channel or one for all. One image cannot tell it
#'   apart from the read-out variance, so it is given, not estimated.
#'
#' @return An object of class `tarnivel_noise`, as [noise_model()] makes,
#'   that [nlmeans()] takes as its `noise`: `model`, `parameters` (one row
#'   per colour channel: `gain`, `variance` and `offset`, or `sigma`),
#'   `white`, and for `"poisson-gaussian"` `points`, the blocks the fit
#'   used (`channel`, `mean`, `variance`). `plot()` draws the points and
#'   the fitted line per channel: check it before trusting the result.
#'
#' @details
#' **Poisson-Gaussian** (after Foi, Trimeche, Katkovnik and Egiazarian,
#' 2008). The finest diagonal Haar coefficients of the image, `(z11 - z12 -
#' z21 + z22) / 2` over 2 x 2 cells, hold the noise with its local variance
#' and cancel the image's level and its slopes. Over blocks of 8 x 8
#' pixels, the mean of the pixels estimates `y` and the mean of the squared
#' coefficients `var(z | y)`. Blocks whose Laplacian of cell means exceeds
#' 1.5 times what their noise explains hold edges or texture and are left
#' out, as are the levels where most blocks do (fewer than a quarter pass:
#' the few that do still hold fine detail or dithering in their variance),
#' as are blocks touching samples clipped at white (a level that holds at
#' least 0.1% of the samples) or at black (the lowest value, when it holds
#' at least 1% of the samples and values follow closely above it, as
#' clipped read-out noise makes them; pure photon counts, whose zeros are
#' real, are kept). The blocks are sorted by mean into bins, each bin's
#' median variance (corrected for the median of a chi-squared variable)
#' is fitted by weighted least squares, and blocks far above the line
#' (texture the first test missed) are dropped before a second fit. The
#' bins are weighted by their precision under the line, which includes the
#' error of their levels: black under read-out noise spreads over bins of
#' one variance at different levels.
#'
#' A fit with a gain that is not positive is an error. Where the line
#' would cross below 0 at black, the read-out variance is 0 and the gain is
#' fitted alone, with a warning when the crossing is far below, beyond the
#' fit's own scatter (a narrow range of levels, say, which cannot tell the
#' two apart).
#'
#' **Rician.** The background is found as the blocks of 4 x 4 samples whose
#' mean lies near the commonest block mean of the darker half of the image,
#' and its samples are fitted by maximum likelihood with a Rician
#' distribution of a signal `A >= 0` and noise `sigma`. Air without signal
#' gives `A` near 0 (the Rayleigh distribution); air that holds some, as
#' in phantoms or scans with a floor of ghosting, still gives the right
#' sigma, where the mode of the background taken as Rayleigh would be too
#' high.
#'
#' @references
#' Foi, A., Trimeche, M., Katkovnik, V. and Egiazarian, K. (2008). Practical
#' Poissonian-Gaussian noise modeling and fitting for single-image raw-data.
#' *IEEE Transactions on Image Processing*, 17(10), 1737--1754.
#' \doi{10.1109/TIP.2008.2001399}
#'
#' @seealso [noise_model()], [nlmeans()], [estimate_sigma()].
#' @examples
#' set.seed(1)
#' field <- outer(1:128, 1:128, function(r, c) 0.2 + 0.6 * (r + c) / 256)
#' noisy <- add_noise(field, noise = "poisson-gaussian", gain = 1 / 30)
#' model <- estimate_noise(noisy, "poisson-gaussian", white = 1)
#' model
#' plot(model)
#' @export
estimate_noise <- function(x, noise = "poisson-gaussian", white = NULL, offset = 0) {
  if (is_image_object(x)) {
    return(with_image_arrays(estimate_noise, environment(), restore = FALSE))
  }
  check_image(x, stack = TRUE)
  noise <- check_noise_name(noise)
  offset <- check_finite_values(offset, "offset")
  sample <- side_by_side(x)
  channels <- length(colour_planes(sample))
  if (!length(offset) %in% c(1, channels)) {
    abort_arg("offset", "has ", length(offset), " values, but `x` has ", channels,
              " colour channels: give one per channel or one for all.")
  }
  estimate_model(sample, noise, noise_white(x, white), offset)
}

estimate_model <- function(x, noise, white, offset = 0) {
  check_fit_scale(x, noise)
  planes <- colour_planes(x)
  switch(noise,
    "gaussian" = new_noise(noise, data.frame(sigma = vapply(planes, function(p) {
      estimate_sigma(plane_of(x, p), white = white)
    }, numeric(1))), white = white),
    "poisson-gaussian" = fit_poisson_gaussian(x, planes, white, offset),
    "rician" = new_noise(noise, data.frame(sigma = rician_sigma(x, white)), white = white)
  )
}

fit_poisson_gaussian <- function(x, planes, white, offset) {
  offset <- rep_len(offset, length(planes))
  blocks <- native_noise_blocks(x, planes, sampled_rows(dim(x)[1], dim(x)[2]), offset,
                                white - offset, argument_threads(NULL))
  fits <- lapply(planes, function(p) fit_noise_level(blocks[[p]], p))
  parameters <- data.frame(gain = vapply(fits, `[[`, numeric(1), "gain"),
                           variance = vapply(fits, `[[`, numeric(1), "variance"),
                           offset = offset)
  kept <- lapply(fits, `[[`, "kept")
  points <- data.frame(channel = rep(planes, vapply(kept, sum, integer(1))),
                       mean = unlist(lapply(planes, function(p) {
                         blocks[[p]]$mean[kept[[p]]] + offset[p]
                       })),
                       variance = unlist(lapply(planes, function(p) {
                         blocks[[p]]$variance[kept[[p]]]
                       })))
  new_noise("poisson-gaussian", parameters, points, white)
}

# One channel's blocks (black at 0): the fitted gain and read-out
# variance, and which blocks the fit kept.
fit_noise_level <- function(blocks, channel) {
  count <- length(blocks$mean)
  if (count < min_fit_blocks) abort_few_blocks(count, channel)
  if (!any(blocks$variance > 0)) {
    abort_arg("x", "shows no noise in channel ", channel, ": its smooth blocks are constant. ",
              "Denoise it with `noise = \"gaussian\"` and a sigma, or give the parameters ",
              "with noise_model().")
  }
  first <- line <- fit_line(blocks$mean, blocks$variance)
  # Tested against the line, not a block's own variance, which would keep
  # the blocks whose variance came out high; against the higher of the
  # first line and the latest, as each round's cut would otherwise tighten
  # the next (read-out variance shrank to half in two rounds) and the first,
  # of medians, runs low at few photons.
  cut <- stats::qchisq(0.99, block_coefficients) / block_coefficients
  for (round in 1:2) {
    expected <- pmax(line_at(line, blocks$mean), line_at(first, blocks$mean))
    smooth <- blocks$texture <= texture_ratio * expected
    kept <- smooth & blocks$variance <= cut * expected & in_smooth_levels(blocks$mean, smooth)
    if (sum(kept) < min_fit_blocks) abort_few_blocks(sum(kept), channel)
    line <- fit_line(blocks$mean[kept], blocks$variance[kept], cut)
  }
  line <- checked_line(line, blocks$mean[kept], channel)
  list(gain = line[["gain"]], variance = line[["variance"]], kept = kept)
}

# Whether each block lies among levels where at least min_smooth_share of
# the blocks pass the texture test (noise alone passes most): the few that
# pass among textured blocks are the least textured of them, and still
# hold some of it, at the scale of pixels (dithering, fine detail), that
# the test of the cells cannot see.
min_smooth_share <- 0.25

in_smooth_levels <- function(mean, smooth) {
  bins <- max(1L, min(fit_bins, length(mean) %/% bin_blocks))
  bin <- integer(length(mean))
  bin[order(mean)] <- cut(seq_along(mean), bins, labels = FALSE)
  share <- tapply(smooth, bin, mean)
  share[bin] >= min_smooth_share
}

# Large images are fitted on evenly spaced bands of block rows, about
# fit_pixels of them: the fit's points are plenty long before.
fit_pixels <- 2^20

sampled_rows <- function(rows, cols) {
  band <- 2L * block_cells
  bands <- rows %/% band
  keep <- max(1L, min(bands, ceiling(fit_pixels / (band * cols))))
  if (keep >= bands) return(seq_len(rows))
  chosen <- round(seq(1, bands, length.out = keep))
  as.vector(outer(seq_len(band), (chosen - 1L) * band, `+`))
}

abort_few_blocks <- function(count, channel) {
  abort_arg("x", "has only ", count, " smooth unclipped blocks of 8 x 8 pixels in channel ",
            channel, ", too few to fit its noise; give the parameters with noise_model().")
}

line_at <- function(line, mean) pmax(line[["gain"]] * mean + line[["variance"]], 0)

checked_line <- function(line, means, channel) {
  if (!is.finite(line[["gain"]]) || line[["gain"]] <= 0) {
    abort_arg("x", "gives a noise fit with gain ", format(line[["gain"]], digits = 3),
              " in channel ", channel, ": its noise does not grow with the signal. Use ",
              "`noise = \"gaussian\"`, or give the parameters with noise_model().")
  }
  if (!"negative" %in% names(line)) return(line)
  negative <- line[["negative"]]
  # Far below, and below by more than its scatter: a small image's fit of
  # no read-out noise crosses a little below as often as above.
  far <- -negative > max(0.05 * line[["gain"]] * stats::median(means), 3 * line[["error"]])
  if (is.finite(negative) && isTRUE(far)) {
    warning("The noise fit of channel ", channel, " finds a negative read-out variance (",
            format(negative, digits = 3), "); 0 is assumed and the gain fitted alone.",
            call. = FALSE)
  }
  line
}

# Bins of blocks sorted by mean, weighted by their precision. The first
# fit, over all the blocks, takes each bin's median variance (corrected for
# the median of a chi-squared variable); the later ones, over blocks cut at
# `cut` times the line, the mean corrected for the cut. Medians alone are
# biased low at few photons, whose squared coefficients have heavy tails.
fit_line <- function(mean, variance, cut = NULL) {
  bins <- max(2L, min(fit_bins, length(mean) %/% bin_blocks))
  # The bins hold runs of the blocks sorted by mean (ties in their order).
  order <- order(mean)
  bin <- cut(seq_along(mean), bins, labels = FALSE)
  counts <- tabulate(bin, bins)
  level <- bin_means(mean[order], bin, counts)
  n <- block_coefficients
  variance <- if (is.null(cut)) {
    bin_medians(variance[order], bin, counts) * n / stats::qchisq(0.5, n)
  } else {
    bin_means(variance[order], bin, counts) / stats::pchisq(cut * n, n + 2)
  }
  line <- weighted_line(level, variance, counts)
  for (round in seq_len(weight_rounds)) {
    line <- weighted_line(level, variance, bin_weights(line, level, counts))
  }
  line
}

# The least-squares line through the bins, its read-out variance at least
# 0: with a negative intercept the gain is fitted alone, as a narrow range
# of levels cannot tell a negative intercept from a steeper slope.
weighted_line <- function(level, variance, weight) {
  fit <- stats::lm.wfit(cbind(1, level), variance, weight)
  coef <- stats::coef(fit)
  if (is.finite(coef[[1]]) && coef[[1]] >= 0) return(c(gain = coef[[2]], variance = coef[[1]]))
  c(gain = sum(weight * level * variance) / sum(weight * level^2), variance = 0,
    negative = coef[[1]], error = intercept_error(fit, weight))
}

# The standard error of a weighted fit's intercept, from its scatter.
intercept_error <- function(fit, weight) {
  scatter <- sum(weight * fit$residuals^2) / max(fit$df.residual, 1)
  sqrt(chol2inv(fit$qr$qr)[1, 1] * scatter)
}

# The bins' weights from the line: the spread of a bin's variance, Gaussian
# (2 v^2) and from the photons' heavy tails (a^3 y / 4 for the squared
# Haar details), over its coefficients, and the error of its level seen
# through the gain. The blocks are sorted by their noisy means, so a bin's
# level errs by about a block mean's deviation however many blocks it
# holds: black under read-out noise spreads into bins of one variance at
# different levels, which weighted by the variance alone would flatten the
# line.
weight_rounds <- 3L

bin_weights <- function(line, level, counts) {
  gain <- max(line[["gain"]], 0)
  expected <- line_at(line, level)
  # Bins of no noise (black without photons) would take all the weight.
  expected <- pmax(expected, 1e-3 * max(expected))
  photons <- gain^3 * pmax(level, 0) / 4
  spread <- (2 * expected^2 + photons) / (block_coefficients * counts) +
    gain^2 * expected / (4 * block_coefficients)
  1 / spread
}

# Means and medians of values in runs `bin` (1, 1, 2, ...) of `counts`.
bin_means <- function(values, bin, counts) as.numeric(rowsum(values, bin)) / counts

bin_medians <- function(values, bin, counts) {
  sorted <- values[order(bin, values)]
  first <- cumsum(counts) - counts
  (sorted[first + (counts + 1) %/% 2] + sorted[first + counts %/% 2 + 1]) / 2
}

# sigma of the Gaussian noise under Rician magnitudes. The background's
# samples are fitted by maximum likelihood with a signal of their own,
# which air holds in some scans (ghosts, a coil's floor) and phantoms;
# reading sigma as the mode of a signal-free background's Rayleigh
# distribution would overestimate it by a third where the air holds a
# signal of sigma. A signal below sigma cannot be told from noise there,
# and reads as more noise: the fit only errs high, and the Gaussian
# estimate of the bright regions, where Rician noise is nearly Gaussian,
# bounds it.
rician_sigma <- function(x, white) {
  planes <- lapply(colour_planes(x), function(p) plane_of(x, p))
  check_magnitudes(min(vapply(planes, function(m) min(m, 0, na.rm = TRUE), numeric(1))))
  background <- background_samples(planes)
  # Dark samples all alike (a constant image) hold no noise to fit.
  if (length(background) < 100 || !(stats::sd(background) > 0)) {
    abort_arg("x", "has too few dark samples to estimate the Rician noise, or none that ",
              "vary; give `sigma`.")
  }
  sigma <- rician_fit(background)[["sigma"]]
  bright <- bright_sigma(planes, 3 * sigma, white)
  if (is.na(bright)) sigma else min(sigma, bright)
}

# Blocks of side x side samples of m, as columns.
block_samples <- function(m, side = block_cells) {
  br <- nrow(m) %/% side
  bc <- ncol(m) %/% side
  a <- array(m[seq_len(br * side), seq_len(bc * side)], c(side, br, side, bc))
  matrix(aperm(a, c(1, 3, 2, 4)), side^2)
}

# The Gaussian estimate over the blocks of 8 x 8 samples whose mean exceeds
# `above` (3 sigma: there the Rician deviation is within 3% of sigma), the
# rest missing; NA when they hold too few patches.
bright_sigma <- function(planes, above, white) {
  sds <- vapply(planes, function(m) {
    index <- block_samples(matrix(seq_along(m), nrow(m)), 2L * block_cells)
    means <- colMeans(matrix(m[index], nrow(index)))
    kept <- index[, is.finite(means) & means > above]
    masked <- matrix(NA_real_, nrow(m), ncol(m))
    masked[kept] <- m[kept]
    native_noise_sd(masked, white, flat_threshold(), argument_threads(NULL))
  }, numeric(1))
  if (all(is.na(sds))) NA_real_ else stats::median(sds, na.rm = TRUE)
}

# The samples of the blocks whose mean lies near the commonest mean of the
# darker half: the background, whole, its dark and bright samples alike.
# A block's mean spreads by at most a seventh of the mean there (Rayleigh
# samples' deviation is 0.52 of their mean, over 16 samples); blocks
# across edges, brighter, are left out.
background_samples <- function(planes) {
  blocks <- do.call(cbind, lapply(planes, block_samples))
  means <- colMeans(blocks)
  usable <- is.finite(means) & means > 0
  if (sum(usable) < 10) return(numeric())
  dark <- means[usable & means <= stats::median(means[usable])]
  density <- stats::density(dark, n = 1024)
  mode <- density$x[which.max(density$y)]
  near <- usable & means >= 0.6 * mode & means <= 1.4 * mode
  as.vector(blocks[, near])
}

# Rician signal A and noise sigma of samples m by maximum likelihood,
# started from the signal-free fit; A may be 0. At most rician_fit_samples
# evenly spaced samples: the fit's precision is plenty long before.
rician_fit_samples <- 50000L

rician_fit <- function(m) {
  if (length(m) > rician_fit_samples) {
    m <- m[round(seq(1, length(m), length.out = rician_fit_samples))]
  }
  scale <- sqrt(mean(m^2) / 2)
  m <- m / scale
  m2 <- m^2
  # Negative log-likelihood of (sigma, A) over the scaled samples, less
  # its term in log(m) alone (-Inf at a sample of 0), and its gradient;
  # log I0(x) = log(besselI(x, 0, TRUE)) + x.
  nll <- function(p) {
    s <- p[1]
    a <- p[2]
    x <- m * a / s^2
    -sum(-2 * log(s) - (m2 + a^2) / (2 * s^2) + log(besselI(x, 0, TRUE)) + x)
  }
  gradient <- function(p) {
    s <- p[1]
    a <- p[2]
    x <- m * a / s^2
    r <- besselI(x, 1, TRUE) / besselI(x, 0, TRUE)
    c(-sum(-2 / s + (m2 + a^2) / s^3 - 2 * r * x / s),
      -sum(-a / s^2 + r * m / s^2))
  }
  fit <- stats::optim(c(0.9, 0.5), nll, gradient, method = "L-BFGS-B",
                      lower = c(1e-3, 0), upper = c(10, 100))
  if (fit$convergence != 0) {
    warning("The Rician fit of the background did not converge; sigma is taken as if the ",
            "background held no signal.", call. = FALSE)
    return(c(sigma = scale, signal = 0))
  }
  c(sigma = fit$par[1] * scale, signal = fit$par[2] * scale)
}
