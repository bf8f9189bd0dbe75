# The viewer's preview: the visible crop (its central part when large)
# denoised from the crop read with the margin its pixels depend on, so that
# it equals the same pixels of a whole-image run.

# Rows x columns previewed at most; a 1000 x 700 crop answers a slider
# within a fraction of a second on a few cores.
preview_limit <- c(rows = 700, cols = 1000)

# The defaults nlmeans() chooses for a noise level; beyond their range
# those at its end.
preset_parameters <- function(sigma, white, planes, volume = FALSE) {
  limit <- engine_constants()$preset_sigma_limit
  default_parameters(min(sigma * 255 / white, limit), planes, volume)
}

# The central part of `visible` (a list of rows and cols) within the limit.
preview_region <- function(visible) {
  list(rows = central(visible$rows, preview_limit[["rows"]]),
       cols = central(visible$cols, preview_limit[["cols"]]))
}

central <- function(index, limit) {
  if (length(index) <= limit) return(index)
  start <- (length(index) - limit) %/% 2
  index[start + seq_len(limit)]
}

# Pixels up to 2 window + bloc away are read: an output pixel depends on
# the patches of its candidates and on every patch covering it.
preview_margin <- function(parameters) {
  2L * parameters$window + parameters$bloc
}

# `frame` denoised on `region` only, with `parameters` (sigma, window,
# bloc, filter) in the passes nlmeans() takes for them; the result is the
# region's pixels. A second pass reads as far again, through its pilot.
denoise_region <- function(frame, region, parameters, white, threads) {
  passes <- chosen_passes(NULL, parameters$sigma)
  padded <- padded_region(dim(frame), region, passes * preview_margin(parameters))
  denoised <- denoise_in_passes(crop_of(frame, padded), parameters$sigma, parameters$window,
                                parameters$bloc, parameters$filter, white, threads, NULL, passes)
  crop_of(denoised, inner_region(region, padded))
}

# Slice `slice` of a volume (a stack of slices) on `region`: the slab of
# slices that its pixels depend on, cropped with the margin, denoised as a
# volume.
denoise_volume_region <- function(volume, slice, region, parameters, white, threads, depth_scale) {
  padded <- padded_region(dim(volume), region, preview_margin(parameters))
  depth <- 2 * ceiling(parameters$window / depth_scale) + ceiling(parameters$bloc / depth_scale)
  slices <- max(1, slice - depth):min(image_frames(volume), slice + depth)
  slab <- volume[padded$rows, padded$cols, , slices, drop = FALSE]
  denoised <- denoise_volume(slab, parameters$sigma, parameters$window, parameters$bloc,
                             parameters$filter, white, depth_scale, threads)
  crop_of(frame_of(denoised, slice - slices[1] + 1), inner_region(region, padded))
}

# The region grown by `margin` within an image of `dims`.
padded_region <- function(dims, region, margin) {
  grow <- function(index, size) max(1, index[1] - margin):min(size, index[length(index)] + margin)
  list(rows = grow(region$rows, dims[1]), cols = grow(region$cols, dims[2]))
}

inner_region <- function(region, padded) {
  list(rows = region$rows - padded$rows[1] + 1, cols = region$cols - padded$cols[1] + 1)
}

# The nlmeans() call that gives these parameters, with numbers that read
# back exactly. The viewer shows one pass, which an image's defaults might
# not take.
nlmeans_code <- function(name, parameters, depth_scale = NULL) {
  volume <- if (!is.null(depth_scale)) {
    scale <- if (depth_scale != 1) paste0(", depth_scale = ", exact_number(depth_scale))
    paste0(", volume = TRUE", scale)
  } else {
    ", passes = 1"
  }
  sprintf("nlmeans(%s, sigma = %s, window = %d, bloc = %d, filter = %s%s)", name,
          exact_number(parameters$sigma), as.integer(parameters$window),
          as.integer(parameters$bloc), exact_number(parameters$filter), paste0(volume, ""))
}

# The shortest of 15 to 17 significant digits that reads back as `v`.
exact_number <- function(v) {
  for (digits in 15:17) {
    text <- trimws(formatC(v, digits = digits, format = "g"))
    if (as.numeric(text) == v) break
  }
  text
}

# Parameters from the controls, checked as numbers within the ranges the
# controls offer; a list of `error` alone when one is not.
checked_parameters <- function(sigma, window, bloc, filter) {
  checks <- list(
    sigma = list(sigma, 0, Inf, FALSE), filter = list(filter, 0, Inf, FALSE),
    window = list(window, 0, max_window, TRUE), bloc = list(bloc, 0, max_bloc, TRUE)
  )
  for (name in names(checks)) {
    check <- checks[[name]]
    value <- check[[1]]
    ok <- is.numeric(value) && length(value) == 1 && is.finite(value) &&
      value >= check[[2]] && value <= check[[3]] && (!check[[4]] || value == round(value)) &&
      (check[[4]] || value > 0)
    if (!ok) {
      wanted <- "a positive number"
      if (check[[4]]) wanted <- paste("a whole number from 0 to", check[[3]])
      return(list(error = paste0("`", name, "` must be ", wanted, ".")))
    }
  }
  list(sigma = sigma, window = as.integer(window), bloc = as.integer(bloc), filter = filter)
}
