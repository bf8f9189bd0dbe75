# Blocks of 4 x 4 Haar cells (8 x 8 pixels) give one local mean and one
# local variance each; a bin of the fit holds at least this many blocks.
block_cells <- 4L
block_coefficients <- block_cells^2
bin_blocks <- 25L
fit_bins <- 30L
min_fit_blocks <- 100L
# A block whose Laplacian of cell means exceeds what the fitted noise
# explains by this factor holds structure, not noise.
texture_ratio <- 2

#' Estimate the parameters of a noise model from one image
#'
#' For `"poisson-gaussian"`, fits the noise-level function `var(z | y) = a
#' y + b` per colour channel from the local means and variances of the
#' image's smooth regions; for `"gaussian"`, one standard deviation per
#' colour channel by [estimate_sigma()]; for `"rician"`, the standard
#' deviation of the Gaussian noise beneath the magnitudes, from the mode of
#' the background.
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
#' twice what their noise explains hold edges or texture and are left out,
#' as are blocks touching samples clipped at white (a level that holds at
#' least 0.1% of the samples) or at black (the lowest value, when it holds
#' at least 1% of the samples and values follow closely above it, as
#' clipped read-out noise makes them; pure photon counts, whose zeros are
#' real, are kept). The blocks are sorted by mean into bins, each bin's
#' median variance (corrected for the median of a chi-squared variable)
#' is fitted by weighted least squares, and blocks far above the line
#' (texture the first test missed) are dropped before a second fit.
#'
#' A fit with a gain that is not positive is an error. Where the line
#' would cross below 0 at black, the read-out variance is 0 and the gain is
#' fitted alone, with a warning when the crossing is far below (a narrow
#' range of levels, say, which cannot tell the two apart).
#'
#' **Rician.** In a magnitude image the background (no signal) follows a
#' Rayleigh distribution whose mode is sigma; the mode is taken from a
#' density estimate of the samples below the median.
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
  estimate_model(side_by_side(x), noise, noise_white(x, white), offset)
}

estimate_model <- function(x, noise, white, offset = 0) {
  planes <- colour_planes(x)
  switch(noise,
    "gaussian" = new_noise(noise, data.frame(sigma = vapply(planes, function(p) {
      estimate_sigma(plane_of(x, p), white = white)
    }, numeric(1))), white = white),
    "poisson-gaussian" = fit_poisson_gaussian(x, planes, white, offset),
    "rician" = new_noise(noise, data.frame(sigma = rician_sigma(x)), white = white)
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
  line <- fit_line(blocks$mean, blocks$variance)
  # Tested against the line, not a block's own variance, which would keep
  # the blocks whose variance came out high.
  cut <- stats::qchisq(0.99, block_coefficients) / block_coefficients
  for (round in 1:2) {
    expected <- line_at(line, blocks$mean)
    kept <- blocks$texture <= texture_ratio * expected & blocks$variance <= cut * expected
    if (sum(kept) < min_fit_blocks) abort_few_blocks(sum(kept), channel)
    line <- fit_line(blocks$mean[kept], blocks$variance[kept], cut)
  }
  line <- checked_line(line, blocks$mean[kept], channel)
  list(gain = line[["gain"]], variance = line[["variance"]], kept = kept)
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
  negative <- if ("negative" %in% names(line)) line[["negative"]] else 0
  if (is.finite(negative) && -negative > 0.05 * line[["gain"]] * stats::median(means)) {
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
  # Bins of no noise (black without photons) would take all the weight.
  weight <- counts / pmax(variance, 1e-3 * max(variance))^2
  coef <- stats::coef(stats::lm.wfit(cbind(1, level), variance, weight))
  if (is.finite(coef[[1]]) && coef[[1]] >= 0) return(c(gain = coef[[2]], variance = coef[[1]]))
  # The best line with a read-out variance of at least 0 then has none: a
  # narrow range of levels cannot tell a negative intercept from a steeper
  # slope.
  c(gain = sum(weight * level * variance) / sum(weight * level^2), variance = 0,
    negative = coef[[1]])
}

# Means and medians of values in runs `bin` (1, 1, 2, ...) of `counts`.
bin_means <- function(values, bin, counts) as.numeric(rowsum(values, bin)) / counts

bin_medians <- function(values, bin, counts) {
  sorted <- values[order(bin, values)]
  first <- cumsum(counts) - counts
  (sorted[first + (counts + 1) %/% 2] + sorted[first + counts %/% 2 + 1]) / 2
}

# sigma of the Gaussian noise under Rician magnitudes: the mode of the
# background's Rayleigh distribution, from the dark half of the samples.
rician_sigma <- function(x) {
  values <- as.numeric(planes_of(x))
  values <- values[is.finite(values)]
  check_magnitudes(min(values, 0))
  dark <- values[values > 0 & values <= stats::median(values)]
  if (length(dark) < 100) {
    abort_arg("x", "has too few dark samples to estimate the Rician noise; give `sigma`.")
  }
  density <- stats::density(dark, n = 1024)
  density$x[which.max(density$y)]
}
