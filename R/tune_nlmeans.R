# The filter sweep at the preset's geometry, as multiples of its filter.
tuning_filter_factors <- c(0.5, 0.7, 0.85, 1, 1.25, 1.6)
# The probe's step, as a share of sigma: small enough that the denoiser is
# close to linear over it, large enough that single-precision rounding of
# the outputs stays far below the change it measures.
probe_step <- 0.01
# Images above this many pixels are scored on tiles of this side covering
# this share of them (at least `tuning_min_tiles`).
tuning_tile_side <- 128L
tuning_tile_share <- 0.25
tuning_min_tiles <- 4L
# Probes are averaged until they hold this many values, up to `max_probes`.
probe_values <- 65536
max_probes <- 4L
# Another candidate replaces the preset only if its estimate is lower by
# more than this share: within it the estimate's own scatter decides.
preset_margin <- 0.005
tuning_full_pixels <- 8L * tuning_tile_side^2

#' Choose denoising parameters per image by Stein's unbiased risk estimate
#'
#' Scores a small set of [nlmeans()] parameter candidates around the
#' presets by their Monte-Carlo SURE, an estimate of the mean squared error
#' against the clean image made from the noisy image and `sigma` alone
#' (Ramani, Blu and Unser, 2008). [nlmeans()] with `tune = TRUE` denoises
#' with the best of them.
#'
#' @inheritParams nlmeans
#' @param x One noisy image (not a stack), as [nlmeans()] takes it.
#' @param window,bloc,filter Parameters to hold fixed; those left `NULL`
#'   are searched.
#' @param seed The seed of the probe's private generator. Neither R's
#'   random numbers (`.Random.seed`) nor the package's generator move.
#' @param subsample Score large images on a sample of tiles (see Details);
#'   `FALSE` scores the whole image.
#'
#' @return A data frame of class `"nlmeans_tuning"`, one row per candidate
#'   in the order scored: `window`, `bloc`, `filter`, `sure_mse` (the
#'   estimated mean squared error, in the squared units of `x`) and
#'   `sure_psnr` (the matching PSNR in dB for `white`). Its attributes
#'   `sigma`, `white` and `best` (the row with the smallest `sure_mse`) say
#'   what it was scored for. [plot()] draws it.
#'
#' @details
#' **The estimate.** For noise of known standard deviation `sigma`, a
#' denoiser `f` and the noisy colour values `y` (N of them: alpha and
#' missing pixels left out), the mean squared error of `f(y)` against the
#' clean image is estimated without bias by
#' `|y - f(y)|^2 / N - sigma^2 + 2 sigma^2 div f(y) / N`, where the
#' divergence `div f(y)` is measured with one random probe `b` of +1/-1
#' values and a small step `e = sigma / 100`:
#' `b' (f(y + e b) - f(y)) / e`. Each candidate costs two denoising calls;
#' all candidates share the probe, so their differences are estimated more
#' precisely than their levels. Images of fewer than 65536 scored values
#' average up to 4 probes (one more call each), as the probe's scatter
#' shrinks with the number of values. Colour images are scored over their
#' three planes as a whole.
#'
#' **The candidates.** The filter at the preset's window and bloc, at 0.5,
#' 0.7, 0.85, 1, 1.25 and 1.6 times the preset's filter; then the window
#' and bloc of the preset table's neighbouring rows (the presets for the
#' next lower and higher noise levels), with their own filter scaled by the
#' best factor of the sweep. Parameters given are held fixed, and
#' candidates that differ only in them are scored once. The best candidate
#' replaces the preset only if its estimated error is lower by more than
#' 0.5% (0.02 dB), a difference the estimate resolves.
#'
#' **Tiles.** Images above 131072 pixels (362 x 362) are scored on 128 x
#' 128 tiles spread evenly over the image, a quarter of its pixels (at
#' least 4 tiles), laid side by side in one strip and denoised together.
#' This keeps the search within a few preset calls. Patches across the
#' seams between tiles find fewer matches, which penalises larger windows
#' and searches more than smaller ones, so on tiles only the filter is
#' searched, at the preset's window and bloc.
#'
#' For tiled images `sure_psnr` estimates the tiles' PSNR, which runs
#' about 1 dB below the whole image's on the photographs measured below:
#' use it to compare candidates, not as the image's PSNR.
#'
#' **Measured** by `bench/tune.R` (noise unclipped, true sigma given; SURE
#' err: the largest error of SURE's MSE over the candidates on the whole
#' image; chosen - best: the chosen candidate's true PSNR against the best
#' candidate's; cost: `tune = TRUE` over the preset call, same run, on a
#' loaded machine). Gains over the presets are small on these photographs,
#' which the presets were set on; the textures where the presets fall
#' short have not been measured yet.
#'
#' | image | sigma | SURE err % | chosen - best dB | preset dB | tuned dB | cost |
#' |---|---|---|---|---|---|---|
#' | camera 512x512, grey | 10 | 1.7 | -0.05 | 33.61 | 33.69 | 5.2x |
#' | camera | 20 | 3.7 | 0.00 | 30.36 | 30.42 | 3.2x |
#' | camera | 30 | 2.6 | 0.00 | 28.66 | 28.79 | 4.7x |
#' | camera | 50 | 4.5 | 0.00 | 26.99 | 26.99 | 6.0x |
#' | astronaut 512x512, RGB | 10 | 1.1 | 0.00 | 35.86 | 35.93 | 5.6x |
#' | astronaut | 20 | 1.1 | -0.02 | 32.22 | 32.19 | 6.8x |
#' | astronaut | 30 | 1.5 | 0.00 | 29.98 | 29.98 | 4.7x |
#' | astronaut | 50 | 1.8 | -0.01 | 27.06 | 27.06 | 5.3x |
#'
#' **When it holds.** The estimate assumes additive white Gaussian noise of
#' the given `sigma`: give the true value where it is known, as a wrong
#' sigma shifts every score. Noise clipped at black or white (as stored
#' 8-bit images have it in their darkest and brightest parts) is neither
#' Gaussian nor centred there, so the estimate errs on such pixels,
#' typically on the low side, and the more so the more of the image is
#' clipped. Rounding to 8 bits adds noise of variance 1/12 of a step,
#' negligible beside sigma of a few levels.
#'
#' @references
#' Ramani, S., Blu, T. and Unser, M. (2008). Monte-Carlo SURE: a black-box
#' optimization of regularization parameters for general denoising
#' algorithms. *IEEE Transactions on Image Processing*, 17(9), 1540--1554.
#' \doi{10.1109/TIP.2008.2001404}
#'
#' @seealso [nlmeans()] (its `tune` argument).
#' @examples
#' path <- system.file("extdata", "camera.png", package = "tarnivel")
#' clean <- read_image(path)[161:224, 201:264]
#' noisy <- clean + 20 / 255 * matrix(rnorm(length(clean)), nrow(clean))
#' tuning <- tune_nlmeans(noisy, sigma = 20 / 255)
#' tuning
#' plot(tuning)
#' @export
tune_nlmeans <- function(x, sigma = NULL, window = NULL, bloc = NULL, filter = NULL,
                         white = NULL, threads = getOption("tarnivel.threads"), seed = 1L,
                         subsample = TRUE) {
  if (is_image_object(x)) return(with_image_arrays(tune_nlmeans, environment(), restore = FALSE))
  threads <- resolve_threads(threads)
  span <- check_image(x)
  white <- resolve_white(x, white, span)
  check_spread(span, white)
  sigma <- noise_levels(x, sigma, white, threads, span)
  check_parameters(window, bloc, filter, sigma, white)
  score_candidates(x, sigma, list(window = window, bloc = bloc, filter = filter), white,
                   threads, seed, subsample)$table
}

# nlmeans(tune = TRUE): the best candidate's parameters, and its output.
tuned_nlmeans <- function(x, sigma, given, white, threads) {
  if (image_frames(x) > 1) {
    abort_arg("tune", "= TRUE takes one image, not a stack: tune each frame on its own.")
  }
  scored <- score_candidates(x, sigma, given, white, threads, seed = 1L, subsample = TRUE)
  best <- scored$table[attr(scored$table, "best"), ]
  out <- scored$output
  if (is.null(out)) out <- denoise_image(x, sigma, best$window, best$bloc, best$filter, white, threads)
  attr(out, "nlmeans") <- c(attr(out, "nlmeans"), list(tuned = TRUE, sure_psnr = best$sure_psnr))
  out
}

# Scores the candidates on `x` or its tiles; `output` is the best
# candidate's denoised image when the whole of a double `x` was scored.
score_candidates <- function(x, sigma, given, white, threads, seed, subsample) {
  # Denoised as grey, so scored as grey: a probe would set the planes apart.
  grey_rgb <- is_grey_rgb(x)
  if (grey_rgb) x <- x[, , 1]
  tiled <- subsample && prod(dim(x)[1:2]) > tuning_full_pixels
  y <- if (tiled) image_tiles(x) else x
  storage.mode(y) <- "double"
  scorer <- sure_scorer(y, sigma, white, threads, seed)
  planes <- length(colour_planes(x))
  rows <- preset_table(planes)
  level <- sigma * 255 / white
  row <- if (level <= max(rows$upper_sigma)) which(level <= rows$upper_sigma)[1] else NA
  preset <- if (is.na(row)) list() else as.list(rows[row, c("window", "bloc", "filter")])
  centre <- utils::modifyList(preset, Filter(Negate(is.null), given))
  sweep <- if (is.null(given$filter)) centre$filter * tuning_filter_factors else centre$filter
  scores <- lapply(sweep, function(h) scorer(centre$window, centre$bloc, h))
  centre_row <- if (is.null(given$filter)) which(tuning_filter_factors == 1) else 1L
  factor <- sweep[best_candidate(vapply(scores, `[[`, numeric(1), "mse"), centre_row)] /
    centre$filter
  # Tiles' edges favour small searches, so tiles choose only the filter.
  free_geometry <- (is.null(given$window) || is.null(given$bloc)) && !tiled
  neighbours <- if (free_geometry) intersect(row + c(-1, 1), seq_len(nrow(rows))) else integer()
  for (neighbour in neighbours) {
    candidate <- utils::modifyList(as.list(rows[neighbour, c("window", "bloc", "filter")]),
                                   Filter(Negate(is.null), given))
    if (is.null(given$filter)) candidate$filter <- candidate$filter * factor
    seen <- vapply(scores, function(s) s$window == candidate$window && s$bloc == candidate$bloc &&
                     abs(s$filter - candidate$filter) < 1e-6, logical(1))
    if (!any(seen)) scores <- c(scores, list(scorer(candidate$window, candidate$bloc,
                                                    candidate$filter)))
  }
  table <- tuning_table(scores, sigma, white, preset = centre_row)
  best <- attr(table, "best")
  output <- if (!tiled && !grey_rgb && is.double(x)) scores[[best]]$output
  list(table = table, output = output)
}

# A function scoring one candidate on `y`: its SURE and its output. Small
# images average several probes, whose values the divergence needs many of.
sure_scorer <- function(y, sigma, white, threads, seed) {
  counted <- colour_values(y)
  n <- sum(counted)
  probes <- lapply(seq_len(min(max_probes, ceiling(probe_values / n))) - 1,
                   function(k) random_probe(n, seed + k))
  step <- probe_step * sigma
  sigmas <- rep(sigma, image_frames(y))
  function(window, bloc, filter) {
    out <- denoise_image(y, sigmas, window, bloc, filter, white, threads)
    divergence <- mean(vapply(probes, function(probe) {
      nudged <- y
      nudged[counted] <- y[counted] + step * probe
      moved <- denoise_image(nudged, sigmas, window, bloc, filter, white, threads)
      sum(probe * (moved[counted] - out[counted])) / step
    }, numeric(1)))
    residual <- sum((y[counted] - out[counted])^2) / n
    used <- attr(out, "nlmeans")
    list(window = used$window[1], bloc = used$bloc[1], filter = used$filter[1],
         mse = residual - sigma^2 + 2 * sigma^2 * divergence / n, output = out)
  }
}

# `preset` is the row of the centre candidate, which the best must beat by
# the margin.
tuning_table <- function(scores, sigma, white, preset) {
  table <- data.frame(window = vapply(scores, `[[`, integer(1), "window"),
                      bloc = vapply(scores, `[[`, integer(1), "bloc"),
                      filter = vapply(scores, `[[`, numeric(1), "filter"),
                      sure_mse = vapply(scores, `[[`, numeric(1), "mse"))
  table$sure_psnr <- 10 * log10(white^2 / pmax(table$sure_mse, .Machine$double.xmin))
  structure(table, class = c("nlmeans_tuning", "data.frame"), sigma = sigma, white = white,
            best = best_candidate(table$sure_mse, preset))
}

best_candidate <- function(mse, preset) {
  lowest <- which.min(mse)
  if (mse[lowest] < mse[preset] * (1 - preset_margin)) lowest else preset
}

# Which values of `y` the score counts: the colour planes' present values.
colour_values <- function(y) {
  d <- dim(y)
  planes <- if (length(d) == 2) 1L else d[3]
  counted <- array(!is.na(y), d)
  if (planes %in% c(2L, 4L)) {
    alpha <- slice.index(counted, 3) == planes
    counted[alpha] <- FALSE
  }
  counted
}


# Tiles of `x` spread evenly over it, side by side in one strip: one call
# on a strip keeps every thread busy where a stack of small frames would not.
image_tiles <- function(x, side = tuning_tile_side) {
  d <- dim(x)
  channels <- if (length(d) == 2) 1L else d[3]
  dim(x) <- c(d[1:2], channels)
  rows <- d[1] %/% side
  cols <- d[2] %/% side
  wanted <- max(tuning_min_tiles, ceiling(tuning_tile_share * d[1] * d[2] / side^2))
  cells <- unique(round(seq(1, rows * cols, length.out = min(wanted, rows * cols))))
  strip <- array(0, c(side, side * length(cells), channels))
  for (k in seq_along(cells)) {
    r <- ((cells[k] - 1) %% rows) * side
    c <- ((cells[k] - 1) %/% rows) * side
    strip[, (k - 1) * side + seq_len(side), ] <- x[r + seq_len(side), c + seq_len(side), ,
                                                   drop = FALSE]
  }
  if (length(d) == 2) dim(strip) <- dim(strip)[1:2]
  strip
}

#' @describeIn tune_nlmeans The candidates' SURE PSNR against their filter,
#'   one line per window and bloc, the best candidate circled.
#' @param ... Passed to [graphics::plot()].
#' @export
plot.nlmeans_tuning <- function(x, ...) {
  geometry <- paste0("window ", x$window, ", bloc ", x$bloc)
  groups <- unique(geometry)
  graphics::plot(x$filter, x$sure_psnr, type = "n", xlab = "filter",
                 ylab = "SURE PSNR (dB)", ...)
  for (g in seq_along(groups)) {
    on <- geometry == groups[g]
    order <- order(x$filter[on])
    graphics::lines(x$filter[on][order], x$sure_psnr[on][order], type = "b", col = g, pch = 19)
  }
  best <- attr(x, "best")
  graphics::points(x$filter[best], x$sure_psnr[best], cex = 2.5, lwd = 2)
  graphics::legend("bottomright", legend = groups, col = seq_along(groups), pch = 19, bty = "n")
  invisible(x)
}
