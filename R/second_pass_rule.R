# Whether the defaults take a second pass. Below the 8-bit noise level
# `second_pass_from_level` a second pass lost on all but smooth images of
# the training set (bench/second_pass_rule.R), so it is not weighed there.
# From that level up, one and two passes are compared by SURE on crops of
# the image, and two taken where they gain at least `second_pass_gain_db`:
# photographs gain a tenth of a dB at twice the cost, smooth images and
# regular textures one to three dB.
second_pass_from_level <- 20
second_pass_gain_db <- 0.3
# The crops: tiles of `second_pass_tile_side` pixels with a margin of the
# window, in all covering `second_pass_share` of the image (at least one
# tile, at least `second_pass_least_pixels` and at most
# `second_pass_most_pixels` with the margins), scored with one probe on the
# call's threads. Images too small for one tile are scored whole.
second_pass_tile_side <- 40L
second_pass_share <- 0.01
second_pass_least_pixels <- 2048
second_pass_most_pixels <- 2^17
second_pass_seed <- 34L
# The comparison adds about a tenth to a one-pass call from a megapixel up,
# but a fifth to a half on 512 x 512 pixels, whose few small calls cost
# more than their pixels (bench/second_pass_cost.R): smaller frames keep
# one pass unless asked (or tuned).
second_pass_least_area <- 2^20

# The defaults' passes for each frame of `x`: one on frames under
# `second_pass_least_area`, else the crops' comparison's.
default_passes <- function(x, sigma, given, white, threads) {
  if (prod(dim(x)[1:2]) < second_pass_least_area) return(rep_len(1L, length(sigma)))
  compared_passes(x, sigma, given, white, threads)
}

# All frames alike, as frames of one scene: two where every frame is at or
# above the level and the frames' gains, each on crops of its own at its
# own level, average at least the threshold.
compared_passes <- function(x, sigma, given, white, threads) {
  levels <- sigma * 255 / white
  takes <- all(is.finite(levels) & levels >= second_pass_from_level) &&
    mean(vapply(seq_along(sigma), function(f) {
      second_pass_gain(if (is_stack(x)) frame_of(x, f) else x, sigma[f], given, white, threads)
    }, numeric(1))) >= second_pass_gain_db
  rep_len(if (takes) 2L else 1L, length(sigma))
}

# What two passes gain over one (dB of SURE's MSE) on crops of the image
# `x`, with the parameters given and the defaults for the others.
second_pass_gain <- function(x, sigma, given, white, threads) {
  if (is_grey_rgb(x)) x <- x[, , 1]
  level <- sigma * 255 / white
  defaults <- default_parameters(level, length(colour_planes(x)))
  parameters <- utils::modifyList(as.list(defaults), Filter(Negate(is.null), given))
  if (!all(c("window", "bloc", "filter") %in% names(parameters))) return(-Inf)
  y <- second_pass_crops(x, parameters$window)
  scored <- if (is.list(y)) y$scored
  y <- if (is.list(y)) y$strip else y
  storage.mode(y) <- "double"
  scorer <- sure_scorer(y, sigma, white, threads, second_pass_seed,
                        scored, most_probes = 1L)
  candidates <- lapply(1:2, function(p) {
    list(window = parameters$window, bloc = parameters$bloc, filter = parameters$filter,
         passes = p)
  })
  mse <- vapply(scorer(candidates), `[[`, numeric(1), "mse")
  # Below zero SURE does not see the noise sigma describes (clipped, or
  # sigma wrong): no gain it shows can be trusted.
  if (!all(is.finite(mse) & mse > 0)) -Inf else db_ratio(mse[1], mse[2])
}

# Tiles of `x` with `margin` pixels around each (image_tiles()), or `x`
# itself where not one fits.
second_pass_crops <- function(x, margin) {
  area <- prod(dim(x)[1:2])
  padded <- (second_pass_tile_side + 2 * margin)^2
  budget <- min(second_pass_most_pixels, max(second_pass_least_pixels, second_pass_share * area))
  tiles <- image_tiles(x, margin, second_pass_tile_side, share = max(budget, padded) / area,
                       fewest = 1L)
  if (is.null(tiles)) x else tiles
}
