# Gaussian noise of its own level per colour channel: the channels scaled
# to one common level, so that their noise weighs alike in the patch
# distances, denoised at it, and scaled back.

channel_sigma_nlmeans <- function(x, channel_sigma, arguments) {
  volume <- isTRUE(arguments$volume)
  planes <- view_colour_planes(x, volume)
  channel_sigma <- rep_len(channel_sigma, length(planes))
  level <- common_level(channel_sigma)
  arguments$white <- noise_white(x, arguments$white)
  arguments$sigma <- level
  scaled <- x
  storage.mode(scaled) <- "double"
  for (p in planes) {
    scaled <- map_plane(scaled, p, function(v) v * (level / channel_sigma[p]), volume)
  }
  denoised <- do.call(nlmeans, c(list(scaled), arguments))
  out <- denoised
  for (p in planes) {
    out <- map_plane(out, p, function(v) v * (channel_sigma[p] / level), volume)
  }
  model <- new_noise("gaussian", data.frame(sigma = channel_sigma), white = arguments$white)
  record_noise(within_range(out, x, planes, volume), denoised, model)
}

# The level whose presets suit the scaled channels. Scaled to one noise
# level, a channel of low noise has its contrasts magnified and one of high
# noise shrunk: the distances' signal over noise is that of the harmonic
# root mean square of the levels, not of their root mean square (which put
# three colour images' presets one row too far and lost up to 0.7 dB to
# the best single sigma; bench/noise_models.R). Equal levels scale by
# exactly 1: the plain path's bits.
common_level <- function(channel_sigma) {
  if (all(channel_sigma == channel_sigma[1])) return(channel_sigma[1])
  1 / sqrt(mean(1 / channel_sigma^2))
}

check_channel_sigma <- function(channel_sigma, x, arguments) {
  if (!is.null(arguments$sigma)) {
    abort_arg("channel_sigma", "replaces `sigma`: give one of them, not both.")
  }
  channels <- length(view_colour_planes(x, isTRUE(arguments$volume)))
  ok <- is.numeric(channel_sigma) && length(channel_sigma) == channels &&
    all(is.finite(channel_sigma) & channel_sigma > 0)
  if (!ok) {
    abort_arg("channel_sigma", "must be ", channels, " positive finite numbers, one per colour ",
              "channel of `x`, not ", describe_value(channel_sigma), ".")
  }
  channel_sigma
}
