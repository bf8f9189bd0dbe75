# How much of the machine's memory a tiled denoise may take, and the tile
# side that fits it.

# The default budget takes this share of the memory the system can give
# without swapping, as terra's memfrac does.
memory_share <- 0.6
# Where the system does not say (no /proc/meminfo), the budget is this
# many gigabytes.
fallback_memory_gb <- 2
bytes_per_gb <- 1024^3

# Gigabytes the system could give now: MemAvailable of /proc/meminfo.
available_memory_gb <- function(meminfo = "/proc/meminfo") {
  lines <- if (file.exists(meminfo)) readLines(meminfo, warn = FALSE) else character()
  line <- grep("^MemAvailable:", lines, value = TRUE)
  if (length(line) != 1) return(NA_real_)
  kb <- suppressWarnings(as.numeric(sub("^MemAvailable:\\s*([0-9]+).*$", "\\1", line)))
  if (is.na(kb)) NA_real_ else kb * 1024 / bytes_per_gb
}

resolve_memory <- function(memory) {
  if (!is.null(memory)) return(check_number(memory, "memory"))
  available <- available_memory_gb()
  if (is.na(available)) fallback_memory_gb else memory_share * available
}

# Bytes per sample held while a block is denoised: what the engine and the
# steps before it take (engine_constants()), the block as read and its
# result as doubles.
block_bytes_per_sample <- function() engine_constants()$denoise_bytes_per_sample + 16

# Bytes of the whole image denoised in memory: a block's, and three more
# doubles a sample for the copies on the way from the file and back to it
# (the decoded samples, the result quantised, its codes): 63 bytes a
# sample were measured on an 8-bit TIFF (bench/bigfile.R).
in_memory_bytes <- function(dims) prod(as.numeric(dims)) * (block_bytes_per_sample() + 24)

# Bytes of a tiled run with tiles of side `tile`: one tile read with its
# halo on each side and denoised, the tile's interior as it is kept, the
# band of rows being gathered from the tiles, with workers the interiors
# of a wave (which may reach into the next band), and what the sink holds
# between writes (`held`). The rest is a base that does not grow with the
# image: R and its packages, the engine's kept buffers, GDAL's cache and
# the few rows read or written at a time (read_chunk_cells,
# write_chunk_samples).
tiled_bytes <- function(tile, halo, dims, wave = 0, held = 0) {
  channels <- dims[3]
  read <- (min(tile, dims[1]) + 2 * halo) * (min(tile, dims[2]) + 2 * halo)
  interior <- min(tile, dims[1]) * min(tile, dims[2]) * channels * 8
  band <- min(tile, dims[1]) * as.numeric(dims[2]) * channels * 8
  read * channels * block_bytes_per_sample() + interior + band +
    wave * as.numeric(tile)^2 * channels * 8 + held
}

# Bytes per sample of a band that the passes over the source hold: the
# band as read and the estimate's patches taken from it.
scan_bytes_per_sample <- 16
# Larger bands stream no faster, as the reads go a few rows at a time.
scan_band_samples <- 2^24

# The rows of the passes' bands within `budget` gigabytes.
scan_band_rows <- function(budget, dims) {
  samples <- min(scan_band_samples, budget * bytes_per_gb / scan_bytes_per_sample)
  as.integer(max(1, min(dims[1], floor(samples / (as.numeric(dims[2]) * dims[3])))))
}

# R gives a large vector's memory back only when it collects garbage, which
# it may put off until the heap has doubled; after a step that dropped at
# least this many bytes a collection is worth its tenth of a second.
collect_bytes <- 2^26

collect_after <- function(bytes) {
  if (bytes >= collect_bytes) gc(verbose = FALSE)
  invisible()
}

# The engine's kept buffers (up to 64 MiB) and GDAL's cache stay with the
# process whatever the tile. A budget that holds them several times over
# holds them too; a smaller one leaves them to the base, so that tiny
# budgets still work.
kept_buffer_bytes <- 2^26
fixed_bytes <- kept_buffer_bytes + gdal_cache_mb * 2^20

usable_bytes <- function(budget) {
  bytes <- budget * bytes_per_gb
  if (bytes >= 8 * fixed_bytes) bytes - fixed_bytes else bytes
}

# The smallest budget, in bytes, whose usable part holds `bytes`.
budget_for <- function(bytes) if (bytes < 8 * fixed_bytes) bytes else bytes + fixed_bytes

# The largest tile side within `budget` gigabytes; an error naming the
# smallest budget that works when not even a one-pixel tile fits.
budget_tile <- function(budget, halo, dims, wave = 0, held = 0) {
  bytes <- usable_bytes(budget)
  smallest <- tiled_bytes(1, halo, dims, wave, held)
  if (smallest > bytes) {
    abort_arg("memory", "= ", format(budget), " GB is too small for one tile with its halo of ",
              halo, " pixels on ", dims[2], "-pixel rows: at least ",
              format(signif(budget_for(smallest) / bytes_per_gb, 3)), " GB is needed.")
  }
  low <- 1
  high <- max(dims[1:2])
  while (low < high) {
    mid <- ceiling((low + high) / 2)
    if (tiled_bytes(mid, halo, dims, wave, held) <= bytes) low <- mid else high <- mid - 1
  }
  as.integer(low)
}

# The caller's tile side: at least a pixel; one beyond the image's sides
# is the whole image, and is held to them so that the tiles' arithmetic
# stays within integers.
check_tile <- function(tile, dims) {
  check_whole_number(tile, "tile", .Machine$integer.max)
  if (tile < 1) abort_arg("tile", "must be at least 1 pixel, not 0.")
  min(tile, max(dims[1:2]))
}
