# The noise models beside the additive white Gaussian one that the engine
# assumes: how nlmeans() reaches them, the object that carries a model's
# parameters, and the planes they act on.

noise_model_names <- c("gaussian", "poisson-gaussian", "rician")

#' A noise model with known parameters
#'
#' Builds the object that [estimate_noise()] returns, from parameters the
#' caller knows (a camera's gain and read-out noise from its calibration,
#' say), for the `noise` argument of [nlmeans()].
#'
#' @param noise `"gaussian"`, `"poisson-gaussian"` or `"rician"`.
#' @param gain For `"poisson-gaussian"`: the value one photon adds, in the
#'   image's units (white / peak photons); one per colour channel or one
#'   for all.
#' @param variance For `"poisson-gaussian"`: the variance of the read-out
#'   noise in the image's units squared, at least 0; one per channel or one
#'   for all.
#' @param offset For `"poisson-gaussian"`: the black level, the value of no
#'   photons; one per channel or one for all.
#' @param sigma For `"gaussian"` (one value per colour channel) and
#'   `"rician"` (one value): the standard deviation of the noise.
#'
#' @return An object of class `tarnivel_noise`: a list of `model`, and
#'   `parameters`, a data frame with one row per colour channel.
#' @seealso [estimate_noise()], [nlmeans()].
#' @examples
#' model <- noise_model("poisson-gaussian", gain = 1 / 50, variance = 0.02^2)
#' model
#' @export
noise_model <- function(noise, gain = NULL, variance = 0, offset = 0, sigma = NULL) {
  noise <- check_noise_name(noise)
  parameters <- switch(noise,
    "poisson-gaussian" = channel_columns(list(
      gain = check_positive_values(gain, "gain"),
      variance = check_positive_values(variance, "variance", TRUE),
      offset = check_finite_values(offset, "offset"))),
    data.frame(sigma = check_positive_values(sigma, "sigma"))
  )
  new_noise(noise, parameters)
}

# Parameters one per channel or one for all: the channels' count is the
# longest's, which every other must match unless it is one.
channel_columns <- function(columns) {
  lengths <- lengths(columns)
  channels <- max(lengths)
  wrong <- which(lengths != 1 & lengths != channels)
  if (length(wrong) > 0) {
    longest <- names(columns)[which.max(lengths)]
    abort_arg(names(columns)[wrong[1]], "has ", lengths[wrong[1]], " values, but `", longest,
              "` has ", channels, ": give one per channel or one for all.")
  }
  as.data.frame(columns)
}

new_noise <- function(noise, parameters, points = NULL, white = NULL) {
  parameters <- cbind(channel = seq_len(nrow(parameters)), parameters)
  structure(list(model = noise, parameters = parameters, points = points, white = white),
            class = "tarnivel_noise")
}

check_noise_name <- function(noise) {
  if (!is.character(noise) || length(noise) != 1 || !noise %in% noise_model_names) {
    abort_arg("noise", "must be one of ", paste0('"', noise_model_names, '"', collapse = ", "),
              " or a model from estimate_noise() or noise_model(), not ", describe_value(noise),
              ".")
  }
  noise
}

check_positive_values <- function(value, arg, allow_zero = FALSE) {
  ok <- is.numeric(value) && length(value) >= 1 && all(is.finite(value)) &&
    all(value > 0 | (allow_zero & value == 0))
  if (!ok) {
    wanted <- if (allow_zero) "non-negative" else "positive"
    abort_arg(arg, "must be ", wanted, " finite numbers, one per channel or one for all, not ",
              describe_value(value), ".")
  }
  as.numeric(value)
}

check_finite_values <- function(value, arg) {
  if (!is.numeric(value) || length(value) < 1 || !all(is.finite(value))) {
    abort_arg(arg, "must be finite numbers, one per channel or one for all, not ",
              describe_value(value), ".")
  }
  as.numeric(value)
}

#' @export
print.tarnivel_noise <- function(x, ...) {
  cat("<tarnivel noise model: ", x$model, ">\n", sep = "")
  print(x$parameters, row.names = FALSE, digits = 4)
  if (!is.null(x$points)) {
    cat("fitted on ", nrow(x$points), " smooth blocks\n", sep = "")
  }
  invisible(x)
}

# nlmeans() under a model other than one Gaussian sigma; `arguments` are
# nlmeans()'s others, given on to the Gaussian denoiser that each model
# ends in.
noise_nlmeans <- function(x, noise, channel_sigma, arguments) {
  arguments[c("x", "noise", "channel_sigma")] <- NULL
  # Checked before any model's own steps, whose errors would not name them.
  check_numeric_array(x, "x")
  if (!is.null(arguments$passes)) check_passes(arguments$passes)
  for (flag in c("volume", "tune")) {
    if (!is.null(arguments[[flag]])) check_flag(arguments[[flag]], flag)
  }
  name <- if (inherits(noise, "tarnivel_noise")) noise$model else check_noise_name(noise)
  if (!is.null(channel_sigma)) {
    if (name != "gaussian") {
      abort_arg("channel_sigma", "is the level of Gaussian noise per channel, not used with ",
                "`noise = \"", name, "\"`.")
    }
    if (inherits(noise, "tarnivel_noise")) {
      abort_arg("channel_sigma", "is given twice: in `channel_sigma` and in the model `noise`; ",
                "give one.")
    }
    return(channel_sigma_nlmeans(x, check_channel_sigma(channel_sigma, x, arguments), arguments))
  }
  if (name == "rician") return(rician_nlmeans(x, noise, arguments))
  if (!is.null(arguments$sigma)) {
    abort_arg("sigma", "is not used with `noise = \"", name, "\"`: its model's ",
              "parameters are estimated, or given with noise_model().")
  }
  model <- resolve_noise(noise, x, noise_white(x, arguments$white), isTRUE(arguments$volume))
  switch(model$model,
    "gaussian" = channel_sigma_nlmeans(x, model$parameters$sigma, arguments),
    "poisson-gaussian" = poisson_gaussian_nlmeans(x, model, arguments)
  )
}

# The model to use: the caller's object, or one estimated from x for a
# model named by its name.
resolve_noise <- function(noise, x, white, volume) {
  if (inherits(noise, "tarnivel_noise")) return(noise)
  noise <- check_noise_name(noise)
  estimate_model(sample_image(x, volume), noise, white)
}

# The frames or slices side by side, as one image for the estimates.
sample_image <- function(x, volume) {
  if (volume) x <- slice_stack(x)
  side_by_side(x)
}

# The fits square the values: beyond these magnitudes the squares leave
# the doubles' range (or fall to 0), and the fit would fail on them.
fit_scale <- sqrt(c(.Machine$double.xmin, .Machine$double.xmax)) * c(1e10, 1e-10)

check_fit_scale <- function(x, noise) {
  if (noise == "gaussian") return(invisible())
  span <- suppressWarnings(range(x, finite = TRUE))
  largest <- max(abs(span))
  if (is.finite(largest) && largest > 0 && (largest < fit_scale[1] || largest > fit_scale[2])) {
    abort_arg("x", "has values up to ", format(largest, digits = 3), ", beyond what the ",
              "noise fit of `noise = \"", noise, "\"` can square; scale them (to 0..1, say) ",
              "or give the parameters with noise_model().")
  }
}

# One row of parameters per colour channel, a single row standing for all.
channel_parameters <- function(model, channels) {
  rows <- nrow(model$parameters)
  if (rows != 1 && rows != channels) {
    abort_arg("noise", "holds parameters for ", rows, " channels, but `x` has ", channels, ".")
  }
  model$parameters[rep_len(seq_len(rows), channels), , drop = FALSE]
}

# x seen as height x width x channels x frames, whatever it holds: a
# volume without channels is one channel of many slices.
planes_view <- function(x, volume = FALSE) {
  d <- dim(x)
  if (is.null(d) || length(d) == 2) return(c(NROW(x), NCOL(x), 1L, 1L))
  if (length(d) == 3) return(if (volume) c(d[1:2], 1L, d[3]) else c(d, 1L))
  d
}

# Applies f to colour plane p of every frame, keeping x's shape.
map_plane <- function(x, p, f, volume = FALSE) {
  view <- planes_view(x, volume)
  shape <- dim(x)
  dim(x) <- view
  x[, , p, ] <- f(x[, , p, ])
  dim(x) <- shape
  x
}

view_colour_planes <- function(x, volume = FALSE) {
  if (planes_view(x, volume)[3] >= 3) 1:3 else 1L
}

# White for the noise model: the caller's or the guess nlmeans() makes.
noise_white <- function(x, white) {
  if (is.null(white)) guess_white(x, value_range(x)) else check_number(white, "white")
}

# A model's output within the input's range, on x's storage type.
within_range <- function(out, x, planes, volume = FALSE) {
  for (p in planes) {
    range <- suppressWarnings(range(map_values(x, p, volume), na.rm = TRUE))
    out <- map_plane(out, p, function(v) pmin(pmax(v, range[1]), range[2]), volume)
  }
  if (is.integer(x)) {
    out <- round(out)
    storage.mode(out) <- "integer"
  }
  out
}

map_values <- function(x, p, volume) {
  view <- planes_view(x, volume)
  dim(x) <- view
  x[, , p, ]
}

# The inner call's parameters, and the model with its parameters beside them.
record_noise <- function(out, denoised, model) {
  model$points <- NULL
  attr(out, "nlmeans") <- c(attr(denoised, "nlmeans"), list(noise = model))
  out
}

#' @export
plot.tarnivel_noise <- function(x, ...) {
  if (is.null(x$points)) {
    abort_arg("x", "holds no fitted points: only fits of `noise = \"poisson-gaussian\"` do.")
  }
  channels <- x$parameters$channel
  old <- graphics::par(mfrow = c(1, length(channels)))
  on.exit(graphics::par(old))
  for (ch in channels) plot_channel_fit(x, ch, ...)
  invisible(x)
}

plot_channel_fit <- function(x, ch, ...) {
  points <- x$points[x$points$channel == ch, ]
  p <- x$parameters[ch, ]
  graphics::plot(points$mean, points$variance, pch = 16, cex = 0.4,
                 col = grDevices::adjustcolor("grey30", 0.4),
                 xlab = "local mean", ylab = "local variance",
                 main = if (length(x$parameters$channel) > 1) paste("channel", ch) else "", ...)
  graphics::abline(a = p$variance - p$gain * p$offset, b = p$gain, col = "firebrick", lwd = 2)
  graphics::legend("topleft", bty = "n", legend = sprintf("a = %.3g, b = %.3g", p$gain,
                                                          p$variance))
}

# Noise of a model drawn with R's generator over clean values.
noisy_planes <- function(clean, noise, sigma, gain) {
  n <- length(clean)
  switch(noise,
    "gaussian" = clean + stats::rnorm(n, sd = sigma),
    "poisson-gaussian" = {
      check_number(gain, "gain")
      if (any(clean < 0, na.rm = TRUE)) {
        abort_arg("x", "must be at least 0 for photon counts, not as low as ",
                  format(min(clean, na.rm = TRUE), digits = 4), ".")
      }
      noisy <- clean
      noisy[] <- gain * stats::rpois(n, ifelse(is.na(clean), 0, clean / gain)) +
        stats::rnorm(n, sd = sigma)
      noisy[is.na(clean)] <- NA
      noisy
    },
    "rician" = sqrt((clean + stats::rnorm(n, sd = sigma))^2 + stats::rnorm(n, sd = sigma)^2)
  )
}
