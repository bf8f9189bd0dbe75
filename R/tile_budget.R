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

# Bytes of the whole image denoised in memory.
in_memory_bytes <- function(dims) prod(as.numeric(dims)) * block_bytes_per_sample()

# Bytes of a tiled run with tiles of side `tile`: one tile read with its
# halo on each side and denoised, the band of rows being gathered and the
# band made of it (a third with workers, whose wave may span a band's end)
# and, with workers, the wave's interiors held until they are written.
tiled_bytes <- function(tile, halo, dims, wave = 0) {
  channels <- dims[3]
  read <- (min(tile, dims[1]) + 2 * halo) * (min(tile, dims[2]) + 2 * halo)
  band <- min(tile, dims[1]) * as.numeric(dims[2]) * channels * 8
  read * channels * block_bytes_per_sample() + band * (2 + (wave > 0)) +
    wave * as.numeric(tile)^2 * channels * 8
}

# The largest tile side within `budget` gigabytes; an error naming the
# smallest budget that works when not even a one-pixel tile fits.
budget_tile <- function(budget, halo, dims, wave = 0) {
  bytes <- budget * bytes_per_gb
  smallest <- tiled_bytes(1, halo, dims, wave)
  if (smallest > bytes) {
    abort_arg("memory", "= ", format(budget), " GB is too small for one tile with its halo of ",
              halo, " pixels on ", dims[2], "-pixel rows: at least ",
              format(signif(smallest / bytes_per_gb, 3)), " GB is needed.")
  }
  low <- 1
  high <- max(dims[1:2])
  while (low < high) {
    mid <- ceiling((low + high) / 2)
    if (tiled_bytes(mid, halo, dims, wave) <= bytes) low <- mid else high <- mid - 1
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
