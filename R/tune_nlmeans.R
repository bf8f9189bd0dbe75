# The filter at the preset's geometry, as multiples of its filter: the
# preset's and twice it, as regular textures and smooth images want two or
# three times the preset's filter; then a step of `sweep_step` up from the
# better. Factors below 1 did not win on the photographs nor the textures
# of bench/tune.R, and each candidate costs two denoising calls.
tuning_filter_factors <- c(1, 2)
sweep_step <- sqrt(2)
# Images scored whole often gain from a search smaller than the preset's;
# on the tiles of large ones it misled, so they are not offered it.
small_bloc <- 5L
# The probe's step, as a share of sigma: small enough that the denoiser is
# close to linear over it, large enough that single-precision rounding of
# the outputs stays far below the change it measures.
probe_step <- 0.01
# Images of up to this many pixels are scored whole: on a few tiles of a
# 512 x 512 photograph the ranking of candidates a few tenths of a dB apart
# was wrong. Larger ones are scored on tiles of `tuning_tile_side`, each
# with the margin it sees of the image, the tiles with their margins
# covering `tuning_tile_share` of it: from `tuning_min_tiles` to
# `tuning_max_tiles`, dozens on such images.
tuning_whole_pixels <- 2^21
tuning_tile_side <- 128L
tuning_tile_share <- 0.35
tuning_min_tiles <- 2L
tuning_max_tiles <- 64L
# Probes are averaged until they hold this many values, up to `max_probes`.
probe_values <- 16384
max_probes <- 4L
# Another candidate replaces the preset only if its estimate is lower by
# more than this share: within it the estimate's own scatter decides.
preset_margin <- 0.005
# ... and by more than `confidence_z` standard errors of the difference,
# measured from its spread over blocks of at least this side and as wide as
# what a pixel's estimate sees (its search and patches), so that blocks are
# close to independent, plus, for a sigma
# that was estimated, what that estimate's error (up to
# `estimated_sigma_error` of it) could shift the difference by.
confidence_block <- 16L
confidence_z <- 2
estimated_sigma_error <- 0.05
# One batch of scoring calls holds at most this many bytes of outputs.
batch_bytes <- 2^28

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
#' @param seed The seed of the probe's private generator, a whole number.
#'   Neither R's random numbers (`.Random.seed`) nor the package's
#'   generator move.
#' @param subsample Score images of more than 2^21 pixels on a sample of
#'   tiles (see Details); `FALSE` scores every image whole.
#' @param passes `1` or `2` to hold the passes fixed; `NULL` scores the
#'   defaults' count (see [nlmeans()]) and, unless `filter` is given, the
#'   other beside it.
#'
#' @return A data frame of class `"nlmeans_tuning"`, one row per candidate
#'   in the order scored: `window`, `bloc`, `filter`, `passes`, `sure_mse` (the
#'   estimated mean squared error, in the squared units of `x`) and
#'   `sure_psnr` (the matching PSNR in dB for `white`). Its attributes
#'   `sigma`, `white` and `best` (the row chosen: the smallest `sure_mse`
#'   where it beats the preset with confidence, else the preset) say what
#'   it was scored for; `confidence` is a list of `choice` (`"preset"` or
#'   `"tuned"`), `gain_db` (SURE's gain of the smallest `sure_mse` over the
#'   preset, in dB) and `needed_db` (the gain it needed to replace the
#'   preset). [plot()] draws it.
#'
#' @details
#' **What SURE is.** Stein's unbiased risk estimate gives the mean squared
#' error of a denoiser's output against the clean image, which the user
#' does not have, from the noisy image and the noise's `sigma` alone: the
#' error is what the output moved away from the noisy image, less the
#' noise, plus how strongly the output follows the noise (the divergence).
#' Its Monte-Carlo form measures that divergence by nudging the input with
#' a random probe, so it needs nothing from the denoiser but two calls.
#'
#' **The estimate.** For noise of known standard deviation `sigma`, a
#' denoiser `f` and the noisy colour values `y` (N of them: alpha and
#' missing pixels left out), the mean squared error of `f(y)` against the
#' clean image is estimated without bias by
#' `|y - f(y)|^2 / N - sigma^2 + 2 sigma^2 div f(y) / N`, where the
#' divergence `div f(y)` is measured with one random probe `b` of +1/-1
#' values and a small step `e = sigma / 100`:
#' `b' (f(y + e b) - f(y)) / e`. Each candidate costs two denoising calls;
#' all candidates share the probe, so their differences are estimated more
#' precisely than their levels. Images of fewer than 16384 scored values
#' average up to 4 probes (one more call each), as the probe's scatter
#' shrinks with the number of values. Colour images are scored over their
#' three planes as a whole.
#'
#' **The candidates**, in two rounds. First the preset's window and bloc
#' with the preset's filter and twice it, in one pass (or the passes
#' given), and the preset in two passes (see Two passes in [nlmeans()]).
#' Then, from the best of them, in its passes,
#' a step of sqrt(2) up (1.4 or 2.8 times the preset's filter); beside it
#' the window and bloc of the preset table's neighbouring rows (the presets
#' for the next lower and higher noise level) with their own filter times
#' the better factor, and, on images scored whole, the preset's window with
#' a search of bloc 5 (small images, whose borders are a large share of
#' them, often gain from it). The search leans up from the presets: on the
#' photographs and textures below, no filter below the preset's was the
#' best, and every candidate costs two denoising calls. All the calls of a
#' round share one team of threads, their work handed out piece by piece:
#' a small image's call alone keeps only a few threads busy. Parameters
#' given are held fixed, and candidates that differ only in them are
#' scored once.
#'
#' **When the preset stays.** The best candidate replaces the preset only
#' if its estimated error is lower by more than 0.5% (0.02 dB) and by more
#' than SURE's doubt about the difference: twice its standard error,
#' measured from how the difference spreads over blocks of 16 x 16 pixels
#' or, where the candidates' search and patches reach further, of that
#' reach, so that blocks are close to independent (the spread holds the
#' probe's scatter and the noise's, and grows as the image shrinks), plus, when `sigma` was estimated rather than given, the shift
#' that a 5% error in it brings through the divergence term. Otherwise the
#' gain is within what the estimate cannot resolve, and the preset is the
#' safer choice.
#'
#' **Tiles.** Images of up to 2^21 pixels (a 1448 x 1448 square) are
#' scored whole: on the few tiles that a 512 x 512 colour photograph
#' holds, SURE once ranked a candidate 0.18 dB above the preset that was
#' 0.15 dB worse on the whole image. Larger ones are scored on 128 x 128
#' tiles, each inside a margin of `bloc + 2 window` pixels of the widest
#' candidate (twice that where two passes are scored, whose pilot sees as
#' far again): all that the tile's pixels see, so that they are denoised as
#' in the whole image. The tiles with their margins take about 35% of the
#' image (at most 64 tiles), spread over it, laid side by side in one strip
#' and denoised together; margins are neither probed nor scored. On tiles the small
#' search is not offered: on the photographs below it won on the tiles
#' and lost on the whole image. For tiled images `sure_psnr` estimates
#' the tiles' PSNR: use it to compare candidates, not as the image's PSNR.
#'
#' **When tuning pays.** Regular textures and smooth images, which the
#' presets were not set on: on the texture set of `bench/textures.R`
#' (checkerboards of 2, 4 and 8 pixels, sinusoidal gratings of periods 5,
#' 10 and 20 pixels, a radial gradient, four 128 x 128 tiles of the
#' photographs; all 128 x 128) at sigma 10 to 50, tuning gained
#' 2.22 dB on average and up to 6.76 dB, mostly from two to three times the
#' preset's filter, wider searches on the gratings, and two passes (chosen
#' in 30 of the 52 cases below). On whole photographs the presets are close
#' to the best and the gain is small (0.07 dB on average). It was never
#' below the presets on these 52 cases, nor on a text page at sigma 25 and
#' a 400 x 512 colour photograph with sigma estimated, four noise draws
#' each (`bench/tune-confidence-results.md`), nor on the 56 cases of
#' `bench/second_pass.R` (1.13 dB better on average); the chosen candidate
#' came within 0.07 dB of the best candidate by true PSNR on the whole
#' photographs. The cost: whole images are scored, so `tune = TRUE` took
#' 5.1 to 31.7 times (median 10) the default call on the same image, on 5
#' threads at a load average of 40 to 120 on 15 cores; the photographs 11
#' to 32 times, the 128 x 128 textures 5 to 22. On one thread (CPU time) it
#' is 5 to 30 on the photographs and 8.5 to 32 on the textures.
#' `bench/tune-results.md` has every case, beside OpenCV's and
#' scikit-image's best settings.
#'
#' **When it holds.** The estimate assumes additive white Gaussian noise of
#' the given `sigma`: give the true value where it is known, as a wrong
#' sigma shifts every score. Noise clipped at black or white (as stored
#' images have it) is neither Gaussian nor centred where the image is
#' near them: there the residual is smaller than the noise and the
#' denoiser follows the probe less, so the estimate runs low. Measured on
#' the preset candidate of the whole photographs: with 4.7% of the values
#' clipped (camera, sigma 20) SURE's MSE was 44% below the true one,
#' against 2.8% above without clipping; with 11% to 20% clipped (astronaut
#' at sigma 20 and 50, camera at 50) it fell below zero, 140% to 335%
#' below the truth, against errors of 0.5% to 1.9% unclipped. Tuning is
#' then no better than a guess: keep it for noise that was not clipped.
#' Rounding to 8
#' bits adds noise of variance 1/12 of a step, negligible beside sigma of
#' a few levels. Even unclipped, a given noise sample's variance is not
#' exactly `sigma^2`: on a 512 x 512 grey image it scatters by about 0.3%,
#' which moves the estimate by that share times `sigma^2 / MSE`, some 3%
#' at sigma 30.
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
                         subsample = TRUE, passes = NULL) {
  if (is_image_object(x)) return(with_image_arrays(tune_nlmeans, environment(), restore = FALSE))
  threads <- resolve_threads(threads)
  check_seed(seed)
  check_flag(subsample, "subsample")
  span <- check_image(x)
  white <- resolve_white(x, white, span)
  check_spread(span, white)
  sigma_given <- !is.null(sigma)
  sigma <- noise_levels(x, sigma, white, threads, span)
  check_parameters(window, bloc, filter, sigma, white)
  if (!is.null(passes)) passes <- check_passes(passes)
  score_candidates(x, sigma, list(window = window, bloc = bloc, filter = filter, passes = passes),
                   white, threads, seed, subsample, sigma_given)$table
}

# nlmeans(tune = TRUE): the best candidate's parameters, and its output.
tuned_nlmeans <- function(x, sigma, given, white, threads, sigma_given, search = list()) {
  scored <- score_candidates(x, sigma, given, white, threads, seed = 1L, subsample = TRUE,
                             sigma_given, search)
  best <- scored$table[attr(scored$table, "best"), ]
  out <- scored$output
  if (is.null(out)) {
    out <- denoise_in_passes(x, sigma, best$window, best$bloc, best$filter, white, threads,
                             NULL, best$passes)
  } else {
    # The scorer's output is bare; the routine's keeps what x carries.
    attributes(out) <- attributes(x)
    attr(out, "nlmeans") <- list(sigma = sigma, white = white, window = best$window,
                                 bloc = best$bloc, filter = best$filter, passes = best$passes)
  }
  attr(out, "nlmeans") <- c(attr(out, "nlmeans"), list(tuned = TRUE, sure_psnr = best$sure_psnr,
                                                       tuning = attr(scored$table, "confidence")))
  out
}

check_seed <- function(seed) {
  if (!is.numeric(seed) || length(seed) != 1 || !is.finite(seed) || seed != round(seed)) {
    abort_arg("seed", "must be a single whole number, not ", describe_value(seed), ".")
  }
}

# The defaults nlmeans() takes, as rows of window and bloc for the
# tuning's search, each with the filter the defaults take at `level`.
default_rows <- function(planes, level) {
  rows <- default_table(planes)$rows
  at <- default_parameters(level, planes)
  rows$filter <- if (is.null(at)) NA_real_ else at$filter
  rows
}

# Scores the candidates on `x` or its tiles, in two rounds: the preset's
# filter and twice it at the preset's geometry, then a step up from the
# better, and the neighbouring geometries at the better factor. `output` is
# the best candidate's denoised image when the whole of a double `x` was
# scored. `search` may change the search: `presets`, the table of presets
# for a number of colour planes at an 8-bit noise level (the centres); `climb`, how many further
# steps up the filter follow from the best while it keeps improving; and
# `variance`, the noise's variance at each value of an image, for noise
# whose level varies (sigma then sets the denoiser's level alone).
score_candidates <- function(x, sigma, given, white, threads, seed, subsample,
                             sigma_given = TRUE, search = list()) {
  search <- utils::modifyList(list(presets = default_rows, climb = 0L), search)
  if (!any(colour_values(x))) {
    abort_arg("x", "has no colour value that is not missing: there is nothing to tune on.")
  }
  # Denoised as grey, so scored as grey: a probe would set the planes apart.
  grey_rgb <- is_grey_rgb(x)
  if (grey_rgb) x <- x[, , 1]
  given <- Filter(Negate(is.null), given)
  level <- sigma * 255 / white
  rows <- search$presets(length(colour_planes(x)), level)
  row <- if (level <= max(rows$upper_sigma)) which(level <= rows$upper_sigma)[1] else NA
  preset <- if (is.na(row)) list() else as.list(rows[row, c("window", "bloc", "filter")])
  centre <- utils::modifyList(preset, given)
  geometries <- neighbour_geometries(rows, row, centre, given)
  # The other count of passes is offered where the smoothing is free.
  offer_passes <- is.null(given$passes) && is.null(given$filter)
  # A second pass sees as far again, through its pilot.
  reach <- max(vapply(c(list(centre), geometries), function(g) g$bloc + 2 * g$window, numeric(1))) *
    if (offer_passes || identical(given$passes, 2L)) 2 else 1
  tiles <- if (subsample && prod(dim(x)[1:2]) > tuning_whole_pixels) image_tiles(x, reach)
  if (is.null(tiles) && is.null(given$bloc) && centre$bloc != small_bloc) {
    geometries <- c(geometries, list(utils::modifyList(centre, list(bloc = small_bloc))))
  }
  y <- if (is.null(tiles)) x else tiles$strip
  storage.mode(y) <- "double"
  scorer <- sure_scorer(y, sigma, white, threads, seed, tiles$scored, search$variance,
                        block = reach)

  free_filter <- is.null(given$filter)
  factors <- if (free_filter) tuning_filter_factors else 1
  preset_row <- which(factors == 1)
  # The default's passes first, the other count beside it.
  centre$passes <- chosen_passes(given$passes, sigma)
  first <- lapply(factors, function(k) scaled(centre, k))
  if (offer_passes) first <- c(first, list(scaled(other_passes(centre), 1)))
  scores <- scorer(first)
  factor_of <- function(score) score$filter / score$base_filter
  best <- scores[[best_candidate(scores, preset_row)]]
  centre$passes <- best$passes
  refined <- if (free_filter) list(scaled(centre, factor_of(best) * sweep_step))
  moved <- lapply(geometries, function(g) scaled(utils::modifyList(g, list(passes = best$passes)),
                                                 factor_of(best)))
  scores <- c(scores, scorer(unseen(c(refined, moved), scores)))
  if (free_filter) scores <- climb_filter(scores, scorer, preset_row, search$climb)
  table <- tuning_table(scores, sigma, white, preset = preset_row, sigma_given)
  output <- if (is.null(tiles) && !grey_rgb && is.double(x)) scores[[attr(table, "best")]]$output
  list(table = table, output = output)
}

# Steps of `sweep_step` up the best candidate's filter, at its geometry,
# while each lowers the estimate: at most `steps` of them.
climb_filter <- function(scores, scorer, preset_row, steps) {
  for (i in seq_len(steps)) {
    best <- scores[[best_candidate(scores, preset_row)]]
    step <- unseen(list(scaled(best, best$filter / best$base_filter * sweep_step)), scores)
    if (length(step) == 0) break
    scored <- scorer(step)
    scores <- c(scores, scored)
    if (scored[[1]]$mse >= best$mse) break
  }
  scores
}

# The window and bloc of the preset table's neighbouring rows, with their
# own filters; parameters given stay as given. None if both window and
# bloc are given.
neighbour_geometries <- function(rows, row, centre, given) {
  if (!is.null(given$window) && !is.null(given$bloc)) return(list())
  near <- if (is.na(row)) integer() else intersect(row + c(-1, 1), seq_len(nrow(rows)))
  geometries <- lapply(near, function(r) as.list(rows[r, c("window", "bloc", "filter")]))
  geometries <- lapply(geometries, function(g) utils::modifyList(g, given))
  Filter(function(g) !same_geometry(g, centre), unseen(geometries, list()))
}

# A candidate: `geometry`'s window, bloc and passes (1 unless it has them),
# its filter times `factor` unless the filter was given (then `factor` is 1).
scaled <- function(geometry, factor) {
  base <- if (is.null(geometry$base_filter)) geometry$filter else geometry$base_filter
  passes <- if (is.null(geometry$passes)) 1L else geometry$passes
  list(window = geometry$window, bloc = geometry$bloc, filter = base * factor, base_filter = base,
       passes = passes)
}

other_passes <- function(candidate) utils::modifyList(candidate, list(passes = 3L - candidate$passes))

same_geometry <- function(a, b) a$window == b$window && a$bloc == b$bloc

same_passes <- function(a, b) identical(as.integer(a$passes), as.integer(b$passes))

# The candidates of `candidates` that neither `scored` nor an earlier one
# of them already holds.
unseen <- function(candidates, scored) {
  kept <- list()
  for (candidate in candidates) {
    seen <- vapply(c(scored, kept), function(s) same_geometry(s, candidate) &&
                     same_passes(s, candidate) && abs(s$filter - candidate$filter) < 1e-6,
                   logical(1))
    if (!any(seen)) kept <- c(kept, list(candidate))
  }
  kept
}

# A function scoring a list of candidates on `y` at once: each one's SURE
# and output. Small images average several probes, whose values the
# divergence needs many of. `scored` (a logical array like `y`, or NULL for
# all) marks the values counted; only they are probed. `variance`, a
# function of `y`, gives the noise's variance per value where it varies.
# The confidence's blocks are at least `block` pixels wide.
sure_scorer <- function(y, sigma, white, threads, seed, scored = NULL, variance = NULL,
                        block = 0, most_probes = max_probes) {
  counted <- colour_values(y)
  if (!is.null(scored)) counted <- counted & scored
  n <- sum(counted)
  noise <- if (is.null(variance)) sigma^2 else variance(y)[counted]
  blocks <- value_blocks(dim(y), counted, max(confidence_block, block))
  block_sizes <- rowsum(rep(1, n), blocks, reorder = FALSE)[, 1]
  probes <- lapply(seq_len(min(most_probes, ceiling(probe_values / n))) - 1,
                   function(k) random_probe(n, seed + k))
  step <- probe_step * sigma
  inputs <- c(list(y), lapply(probes, function(probe) {
    nudged <- y
    nudged[counted] <- y[counted] + step * probe
    nudged
  }))
  function(candidates) {
    if (length(candidates) == 0) return(list())
    outputs <- denoise_candidates(inputs, candidates, sigma, white, threads)
    lapply(seq_along(candidates), function(i) {
      out <- outputs[[i]][[1]]
      # Each value's share of the divergence, averaged over the probes.
      followed <- Reduce(`+`, lapply(seq_along(probes), function(k) {
        probes[[k]] * (outputs[[i]][[k + 1]][counted] - out[counted])
      })) / (length(probes) * step)
      residuals <- (y[counted] - out[counted])^2
      divergence <- sum(followed)
      spread <- if (length(noise) == 1) noise * divergence else sum(noise * followed)
      c(candidates[[i]], list(mse = sum(residuals) / n - mean(noise) + 2 * spread / n,
                              divergence = divergence, n = n, block_sizes = block_sizes,
                              block_sums = rowsum(residuals + 2 * noise * followed, blocks,
                                                  reorder = FALSE)[, 1],
                              output = out))
    })
  }
}

# Every candidate on every input, as many calls at once as the memory cap
# allows, their work shared out to one team; a list per candidate of its
# outputs by input.
denoise_candidates <- function(inputs, candidates, sigma, white, threads) {
  jobs <- expand.grid(input = seq_along(inputs), candidate = seq_along(candidates))
  window <- vapply(candidates, `[[`, numeric(1), "window")[jobs$candidate]
  bloc <- vapply(candidates, `[[`, numeric(1), "bloc")[jobs$candidate]
  filter <- vapply(candidates, `[[`, numeric(1), "filter")[jobs$candidate]
  passes <- vapply(candidates, function(k) if (is.null(k$passes)) 1L else as.integer(k$passes),
                   integer(1))[jobs$candidate]
  # The costliest first, so that the cheap ones fill in around them.
  order <- order(-call_cost(window, bloc) * passes)
  per_batch <- max(1, floor(batch_bytes / (8 * length(inputs[[1]]))))
  outputs <- vector("list", nrow(jobs))
  for (batch in split(order, ceiling(seq_along(order) / per_batch))) {
    outputs[batch] <- denoise_batch(inputs, jobs$input[batch], window[batch], bloc[batch],
                                    filter[batch], sigma, white, threads, passes[batch])
  }
  split(outputs, jobs$candidate)
}

# The relative time of one call: the search's area, times what the patch
# adds (measured; 11 x 11 patches leave the fastest path).
call_cost <- function(window, bloc) {
  (2 * bloc + 1)^2 * c(1, 1.2, 1.4, 1.6, 4.7)[pmin(pmax(window, 1), 5)]
}

# `preset` is the row of the centre candidate, which the best must beat by
# the margin and with confidence.
tuning_table <- function(scores, sigma, white, preset, sigma_given = TRUE) {
  table <- data.frame(window = vapply(scores, function(s) as.integer(s$window), integer(1)),
                      bloc = vapply(scores, function(s) as.integer(s$bloc), integer(1)),
                      filter = vapply(scores, `[[`, numeric(1), "filter"),
                      passes = vapply(scores, function(s) as.integer(s$passes), integer(1)),
                      sure_mse = vapply(scores, `[[`, numeric(1), "mse"))
  table$sure_psnr <- 10 * log10(white^2 / pmax(table$sure_mse, .Machine$double.xmin))
  confidence <- confident_choice(scores, preset, sigma, sigma_given)
  structure(table, class = c("nlmeans_tuning", "data.frame"), sigma = sigma, white = white,
            best = confidence$row, confidence = confidence[names(confidence) != "row"])
}

# The block of `side` pixels each counted value lies in.
value_blocks <- function(d, counted, side = confidence_block) {
  index <- which(counted) - 1
  row <- index %% d[1]
  col <- (index %/% d[1]) %% d[2]
  row %/% side + (col %/% side) * ceiling(d[1] / side)
}

# The lowest-scored candidate if it beats the preset by the margin and by
# more than SURE's doubt about their difference, else the preset. The
# doubt: `confidence_z` standard errors of the difference, from its spread
# over the blocks (which holds the probe's scatter and the noise's, and
# grows as the image shrinks), plus, for an estimated sigma, the shift that
# its error could bring through the divergence term. Returns the row with
# the gain SURE sees (dB) and the gain it would need.
confident_choice <- function(scores, preset, sigma, sigma_given) {
  lowest <- best_candidate(scores, preset)
  mse <- vapply(scores, `[[`, numeric(1), "mse")
  result <- function(row, gain, needed) {
    list(row = row, choice = if (row == preset) "preset" else "tuned",
         gain_db = gain, needed_db = needed)
  }
  if (lowest == preset) {
    needed <- db_ratio(mse[preset], mse[preset] * (1 - preset_margin))
    return(result(preset, db_ratio(mse[preset], min(mse)), needed))
  }
  base <- scores[[preset]]
  rival <- scores[[lowest]]
  n <- base$n
  difference <- base$block_sums - rival$block_sums
  gain <- sum(difference) / n
  k <- length(difference)
  spread <- if (k > 1) {
    sqrt(k / (k - 1) * sum((difference - base$block_sizes * gain)^2)) / n
  } else {
    Inf
  }
  # sigma^2 (1 +- e)^2 moves the divergence term by about 2 e of itself.
  shift <- if (sigma_given) 0 else
    2 * estimated_sigma_error * abs(2 * sigma^2 * (rival$divergence - base$divergence) / n)
  doubt <- confidence_z * spread + shift
  needed <- db_ratio(mse[preset], mse[preset] - max(doubt, preset_margin * mse[preset]))
  row <- if (gain > doubt) lowest else preset
  result(row, db_ratio(mse[preset], mse[lowest]), needed)
}

db_ratio <- function(a, b) 10 * log10(max(a, .Machine$double.xmin) / max(b, .Machine$double.xmin))

best_candidate <- function(scores, preset) {
  mse <- vapply(scores, `[[`, numeric(1), "mse")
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

# Tiles of `x` spread evenly over it, each with a margin of `reach` pixels
# (within the image) around it, side by side in one strip: one call on a
# strip keeps every thread busy where a stack of small frames would not.
# The margins hold what the tiles' pixels see of the image, so that their
# denoised values are the whole image's; `scored` marks the tiles in the
# strip. NULL where the tiles with their margins would not save enough.
image_tiles <- function(x, reach, side = tuning_tile_side, share = tuning_tile_share,
                        fewest = tuning_min_tiles) {
  d <- dim(x)
  channels <- if (length(d) == 2) 1L else d[3]
  # Cells on a grid inset by the margin, so that every margin is image.
  rows <- (d[1] - 2 * reach) %/% side
  cols <- (d[2] - 2 * reach) %/% side
  padded <- side + 2 * reach
  count <- min(tuning_max_tiles, max(rows, 0) * max(cols, 0),
               floor(share * d[1] * d[2] / padded^2))
  if (count < fewest) return(NULL)
  # Spread over rows and columns alike (a Fibonacci lattice).
  spread <- seq_len(count) - 0.5
  cells <- unique(floor(spread / count * rows) +
                    rows * floor((spread * (sqrt(5) - 1) / 2) %% 1 * cols) + 1)
  count <- length(cells)
  # Cut from x as it is: reshaping a large image would copy it whole.
  cut <- function(rows, cols) {
    array(if (length(d) == 2) x[rows, cols] else x[rows, cols, , drop = FALSE],
          c(padded, padded, channels))
  }
  strip <- array(0, c(padded, padded * count, channels))
  scored <- array(FALSE, dim(strip))
  for (k in seq_len(count)) {
    top <- ((cells[k] - 1) %% rows) * side
    left <- ((cells[k] - 1) %/% rows) * side
    into <- (k - 1) * padded
    strip[, into + seq_len(padded), ] <- cut(top + seq_len(padded), left + seq_len(padded))
    scored[reach + seq_len(side), into + reach + seq_len(side), ] <- TRUE
  }
  if (length(d) == 2) {
    dim(strip) <- dim(strip)[1:2]
    dim(scored) <- dim(scored)[1:2]
  }
  list(strip = strip, scored = scored)
}

#' @describeIn tune_nlmeans The candidates' SURE PSNR against their filter,
#'   one line per window and bloc, the best candidate circled.
#' @param ... Passed to [graphics::plot()].
#' @export
plot.nlmeans_tuning <- function(x, ...) {
  geometry <- paste0("window ", x$window, ", bloc ", x$bloc,
                     ifelse(x$passes == 2, ", 2 passes", ""))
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
