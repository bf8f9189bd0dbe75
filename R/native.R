# The package's own routine: nlmeans() hands it R's array as it stands and
# gets the denoised array back, with the parameters used attached. NA asks
# for the preset; threads 0 leaves the count to the OpenMP runtime;
# progress is NULL or a function told the share of the work done.
# `passes` is NULL for one pass, or 1 or 2 per frame.
denoise_image <- function(x, sigma, window, bloc, filter, white, threads = 0L, progress = NULL,
                          passes = NULL) {
  .Call(`_tarnivel_denoise_image`, x, as.double(sigma),
        given_or_na(window, NA_integer_), given_or_na(bloc, NA_integer_),
        given_or_na(filter, NA_real_),
        as.double(white), as.integer(threads), progress,
        if (is.null(passes)) NULL else as.integer(passes))
}

# A parameter left NULL goes to the routine as NA of its type.
given_or_na <- function(value, na) {
  if (is.null(value)) return(na)
  storage.mode(value) <- typeof(na)
  value
}

# What the engines decide and the R side's checks and messages need: a
# list of preset_sigma_limit (the 8-bit noise level the presets end at, in
# every table), estimate_patch_side and estimate_min_patches (the noise
# estimate's patches and the fewest it needs). Read once.
engine_constants <- computed_once(function() .Call(`_tarnivel_engine_constants`))

# The lowest and highest values, NA and NaN left out; c(Inf, -Inf) when
# there is none. One native pass on up to `threads` threads, where min()
# and max() would take two on one.
value_range <- function(x, threads = 1L) {
  .Call(`_tarnivel_value_range`, x, as.integer(threads))
}

# Whether the denoiser takes x (one frame) for grey stored as colour.
grey_rgb <- function(x) {
  .Call(`_tarnivel_grey_rgb`, x)
}

# The noise estimate of x's colour planes, NA when a plane has too few
# complete patches; flat_threshold as estimate_sigma.R makes it. A stride
# forces the patch grid's step (x then holds a larger image's grid
# patches side by side); test_grey FALSE counts three planes as colour.
native_noise_sd <- function(x, white, flat_threshold, threads, stride = 0L, test_grey = TRUE) {
  .Call(`_tarnivel_estimate_sigma`, x, as.numeric(white), flat_threshold, threads,
        as.integer(stride), as.logical(test_grey))
}

# c(stride, rows, cols) of the noise estimate's patch grid on a plane of
# height x width.
patch_grid <- function(height, width) {
  .Call(`_tarnivel_patch_grid`, as.integer(height), as.integer(width))
}

# What a band of rows (a double array) tells the tiled denoiser's
# streaming pass: the stats of its first `planes` planes, its grey tests
# and, with a map, whether its samples map to whole numbers.
band_stats <- function(x, planes, offset = NA_real_, scale = 1) {
  .Call(`_tarnivel_band_stats`, x, as.integer(planes), as.double(offset), as.double(scale))
}

# The region c(x0, x1, y0, y1) of the tile x (a double array) denoised
# under its image's mapping and planes; the fill's depth in its attribute.
denoise_tile <- function(x, sigma, window, bloc, filter, white, mapping, planes, region,
                         threads = 0L) {
  .Call(`_tarnivel_denoise_tile`, x, as.double(sigma),
        given_or_na(window, NA_integer_), given_or_na(bloc, NA_integer_),
        given_or_na(filter, NA_real_), as.double(white), mapping, as.integer(planes),
        as.integer(region), as.integer(threads))
}

# Job j denoises inputs[[input[j]]] with window[j], bloc[j], filter[j] and
# passes[j] passes; the list of outputs, the jobs' work shared out to one team.
denoise_batch <- function(inputs, input, window, bloc, filter, sigma, white, threads,
                          passes = rep(1L, length(input))) {
  .Call(`_tarnivel_denoise_batch`, inputs, as.integer(input), as.integer(window),
        as.integer(bloc), as.double(filter), as.double(sigma), as.double(white),
        as.integer(threads), as.integer(passes))
}

# `n` probe values of unit variance from a private generator seeded with
# `seed`: +1/-1, or Gaussian.
random_probe <- function(n, seed, gaussian = FALSE) {
  .Call(`_tarnivel_random_probe`, as.double(n), as.double(seed), as.logical(gaussian))
}

# The presets the denoiser reads, for 1 (grey) or 3 (colour) planes: a data
# frame of upper_sigma (8-bit levels), window, bloc and filter by rising sigma.
preset_table <- function(planes) {
  as.data.frame(.Call(`_tarnivel_preset_table`, as.integer(planes)))
}

# The volume routine, as denoise_image() for one volume: x is height x
# width x depth or height x width x channels x depth, sigma one number.
denoise_volume <- function(x, sigma, window, bloc, filter, white, depth_scale = 1,
                           threads = 0L, progress = NULL, passes = 1L) {
  .Call(`_tarnivel_denoise_volume`, x, as.double(sigma),
        given_or_na(window, NA_integer_), given_or_na(bloc, NA_integer_),
        given_or_na(filter, NA_real_),
        as.double(white), as.double(depth_scale), as.integer(threads), progress,
        as.integer(passes))
}

# The Rician routine: denoise_image(), or denoise_volume() with `volume`,
# for magnitudes whose noise has level sigma in their real and imaginary parts.
denoise_rician <- function(x, sigma, volume, window, bloc, filter, white, depth_scale = 1,
                           threads = 0L, progress = NULL) {
  .Call(`_tarnivel_denoise_rician`, x, as.double(sigma), as.logical(volume),
        given_or_na(window, NA_integer_), given_or_na(bloc, NA_integer_),
        given_or_na(filter, NA_real_),
        as.double(white), as.double(depth_scale), as.integer(threads), progress)
}

# The volume presets, as preset_table() gives the image presets.
volume_preset_table <- function(planes) {
  as.data.frame(.Call(`_tarnivel_volume_preset_table`, as.integer(planes)))
}

# The defaults nlmeans() chooses for 1 (grey) or 3 (colour) planes, of
# images or volumes: a list of rows (upper_sigma, window, bloc, by rising
# 8-bit sigma) and knots (sigma, filter: the filter is linear between them).
default_table <- function(planes, volume = FALSE) {
  .Call(`_tarnivel_default_table`, as.integer(planes), as.logical(volume))
}

# Those defaults at 8-bit noise level `level`: a list of window, bloc and
# filter, or NULL beyond their range.
default_parameters <- function(level, planes, volume = FALSE) {
  .Call(`_tarnivel_default_parameters`, as.double(level), as.integer(planes), as.logical(volume))
}

# The Poisson-Gaussian path. `view` is planes_view(x); `params` holds a
# gain, variance and offset per colour plane transformed, the first ones.
# x stabilized, as doubles:
stabilize_planes <- function(x, view, params, threads = 1L) {
  .Call(`_tarnivel_stabilize`, x, as.integer(view), as.double(params$gain),
        as.double(params$variance), as.double(params$offset), as.integer(threads))
}

# d back in the image's units, by the exact unbiased inverse or the
# algebraic one, plane p held within ranges[, p], as integers if asked.
# `in_place` writes doubles over d itself: only for a d that nothing else
# refers to, such as the engine's fresh result.
unstabilize_planes <- function(d, view, params, exact, ranges, integer, threads = 1L,
                               in_place = FALSE) {
  .Call(`_tarnivel_unstabilize`, d, as.integer(view), as.double(params$gain),
        as.double(params$variance), as.double(params$offset), as.logical(exact),
        as.double(ranges), as.logical(integer), as.logical(in_place), as.integer(threads))
}

# The lowest and highest values (rows) of the first `planes` colour planes
# (columns) over all frames, NA and NaN left out.
plane_ranges <- function(x, view, planes, threads = 1L) {
  .Call(`_tarnivel_plane_ranges`, x, as.integer(view), as.integer(planes), as.integer(threads))
}

# The noise fit's blocks of colour planes `planes` of x from its rows
# `rows`, less offset[p]: per plane a list of mean, variance and texture
# (estimate_noise.R).
native_noise_blocks <- function(x, planes, rows, offset, white, threads = 1L) {
  .Call(`_tarnivel_noise_blocks`, x, as.integer(planes), as.integer(rows), as.double(offset),
        as.double(white), as.integer(threads))
}
