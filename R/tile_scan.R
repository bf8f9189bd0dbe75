# The whole-image quantities of a tiled denoise, from passes over a source
# in bands of rows, by the rules nlmeans() applies to the image in memory:
# the range and white (from the same evenly picked sample), the planes
# denoised (grey stored as colour), the engine's map of the samples and
# sigma (from the same grid patches the estimate takes in memory).

# Bands of `rows` rows: a list of row ranges covering 1..height.
row_bands <- function(height, rows) {
  starts <- seq.int(1L, height, by = rows)
  lapply(starts, function(s) s:min(height, s + rows - 1L))
}

# The rows (or columns) of a side of `n` that the estimate's patches cover:
# all of them for a grid whose patches overlap, else each grid patch's side.
grid_lines <- function(n, grid) {
  side <- engine_constants()$estimate_patch_side
  if (grid[1] < side) return(seq_len(n))
  corners <- seq.int(0L, n - side, by = grid[1])
  as.vector(outer(seq_len(side), corners, `+`))
}

# Pass one: everything but sigma's estimate itself and the map's whole
# test, which need white.
scan_source <- function(source, band_rows, estimate) {
  d <- source_dims(source)
  # Alpha (the second of two channels, the fourth of four) is not denoised.
  colour <- if (d[3] >= 3L) 3L else 1L
  picked <- trunc(picked_indices(prod(as.numeric(d))))
  plane <- as.numeric(d[1]) * d[2]
  picked_channel <- (picked - 1) %/% plane
  picked_rest <- (picked - 1) %% plane
  picked_row <- picked_rest %% d[1] + 1
  picked_col <- picked_rest %/% d[1] + 1
  grid <- patch_grid(d[1], d[2])
  sample_rows <- if (estimate) grid_lines(d[1], grid) else integer()
  sample_cols <- if (estimate) grid_lines(d[2], grid) else integer()
  scan <- list(dims = d, colour = colour, span = c(Inf, -Inf), picked = numeric(length(picked)),
               lowest = rep(Inf, colour), highest = rep(-Inf, colour),
               whole = rep(TRUE, colour), missing = rep(FALSE, colour),
               grey = colour == 3L, grey_estimate = colour == 3L, grid = grid,
               patches = if (estimate) array(0, c(length(sample_rows), length(sample_cols), colour)))
  for (rows in row_bands(d[1], band_rows)) {
    block <- source_read(source, rows, seq_len(d[2]))
    span <- value_range(block)
    scan$span <- c(min(scan$span[1], span[1]), max(scan$span[2], span[2]))
    here <- which(picked_row >= rows[1] & picked_row <= rows[length(rows)])
    scan$picked[here] <- block[cbind(picked_row[here] - rows[1] + 1, picked_col[here],
                                     picked_channel[here] + 1)]
    stats <- band_stats(block, colour)
    scan$lowest <- pmin(scan$lowest, stats$lowest)
    scan$highest <- pmax(scan$highest, stats$highest)
    scan$whole <- scan$whole & stats$whole
    scan$missing <- scan$missing | stats$missing
    scan$grey <- scan$grey && stats$grey
    scan$grey_estimate <- scan$grey_estimate && stats$grey_estimate
    if (estimate) {
      taken <- match(rows, sample_rows)
      scan$patches[taken[!is.na(taken)], , ] <-
        block[!is.na(taken), sample_cols, seq_len(colour), drop = FALSE]
    }
    bytes <- length(block) * 8
    block <- NULL
    collect_after(bytes)
  }
  scan
}

# The planes the engine takes and their stats merged.
scan_planes <- function(scan) {
  planes <- if (scan$grey) 1L else scan$colour
  k <- seq_len(planes)
  list(planes = planes, lowest = min(scan$lowest[k]), highest = max(scan$highest[k]),
       whole = all(scan$whole[k]), missing = any(scan$missing[k]))
}

# Sigma as noise_sd() finds it on the whole image: the grid's patches,
# gathered by the scan side by side, on a grid of a patch's stride.
scanned_sigma <- function(scan, white, threads) {
  if (scan$span[1] == scan$span[2]) abort_noise_free()
  check_patch_count(scan$dims)
  side <- engine_constants()$estimate_patch_side
  patches <- scan$patches
  if (scan$grey_estimate) patches <- patches[, , 1, drop = FALSE]
  stride <- if (scan$grid[1] < side) 0L else side
  sd <- native_noise_sd(patches, white, flat_threshold(), threads, stride, test_grey = FALSE)
  if (is.na(sd)) abort_few_patches()
  if (sd == 0) abort_noise_free()
  sd
}

# The engine's map of the samples, as engine_input() makes it for the whole
# image, and whether its fill rounds; a second pass over the source when
# whether the mapped samples are whole matters and is not known.
source_mapping <- function(source, planes, white, band_rows) {
  offset <- if (planes$lowest <= planes$highest) planes$lowest else 0
  scale <- 255 / white
  exact <- planes$whole && planes$highest - planes$lowest <= engine_constants()$float_exact_spread
  round_fill <- planes$whole && (exact || scale == 1)
  needs_test <- (exact && scale != 1) || (planes$missing && !round_fill)
  if (needs_test) {
    maps_whole <- source_maps_whole(source, planes$planes, offset, scale, band_rows)
    if (exact && !maps_whole) scale <- 1
    round_fill <- round_fill || maps_whole
  }
  list(offset = offset, scale = scale, lowest = planes$lowest, highest = planes$highest,
       whole = planes$whole, missing = planes$missing, round_fill = round_fill)
}

source_maps_whole <- function(source, planes, offset, scale, band_rows) {
  d <- source_dims(source)
  for (rows in row_bands(d[1], band_rows)) {
    block <- source_read(source, rows, seq_len(d[2]))
    whole <- band_stats(block, planes, offset, scale)$maps_whole
    bytes <- length(block) * 8
    block <- NULL
    collect_after(bytes)
    if (!whole) return(FALSE)
  }
  TRUE
}
