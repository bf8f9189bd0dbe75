# Images on disk read window by window through terra, which reads TIFF,
# BigTIFF and GeoTIFF (striped or tiled) and every other GDAL format a
# window at a time; a whole-file decoder cannot. The source holds the
# file's path, never an open raster, so that each of future's workers
# opens the file itself and reads its own tile.

# `dims` are rows, columns and layers; `white`, `integer` and `type` as
# source_info() gives them. With `scale`, the samples come divided by it:
# an 8-bit file's as 0..1 (scale 255), as read_image() reads them, so that
# a file denoised tile by tile is denoised in the units it is in memory.
raster_file_source <- function(path, scale = NULL) {
  need_class_package("terra", "Reading an image window by window")
  raster <- open_raster(path)
  type <- raster_sample_type(terra::datatype(raster)[1])
  whole <- type %in% c("uint8", "uint16", "integer")
  structure(list(path = normalizePath(path), scale = scale, type = type,
                 white = if (!is.null(scale)) 1, integer = whole && is.null(scale),
                 dims = as.integer(c(terra::nrow(raster), terra::ncol(raster), terra::nlyr(raster)))),
            class = "tarnivel_raster_source")
}

#' @exportS3Method
source_dims.tarnivel_raster_source <- function(src) src$dims

#' @exportS3Method
source_info.tarnivel_raster_source <- function(src) src[c("white", "integer", "type")]

#' @exportS3Method
source_read.tarnivel_raster_source <- function(src, rows, cols) {
  raster <- open_raster(src$path)
  layers <- src$dims[3]
  terra::readStart(raster)
  on.exit(terra::readStop(raster))
  local_small_gdal_cache()
  # A few rows at a time into the block, so that terra's copies of the
  # cells stay small beside it; they come row by row, layer after layer.
  block <- array(0, c(length(rows), length(cols), layers))
  step <- max(1L, floor(read_chunk_cells / (length(cols) * layers)))
  for (part in split(seq_along(rows), (seq_along(rows) - 1L) %/% step)) {
    values <- with_gdal_errors(src$path, window_name(rows, cols), {
      terra::readValues(raster, rows[part[1]], length(part), cols[1], length(cols), mat = FALSE)
    })
    dim(values) <- c(length(cols), length(part), layers)
    values <- aperm(values, c(2, 1, 3))
    block[part, , ] <- if (is.null(src$scale)) values else values / src$scale
    # The rows' copies are young garbage: a quick collection frees them,
    # where R would let them pile up to a share of the heap.
    values <- NULL
    if (length(rows) > step) gc(verbose = FALSE, full = FALSE)
  }
  block
}

read_chunk_cells <- 2^20

# GDAL's cache of tiles takes 5% of the machine's memory unless told
# otherwise, and keeps the tiles being written there until it is full;
# a window read once, or rows written once, need little of it.
gdal_cache_mb <- 64

local_small_gdal_cache <- function(frame = parent.frame()) {
  cache <- terra::gdalCache()
  terra::gdalCache(min(cache, gdal_cache_mb))
  do.call(on.exit, list(substitute(terra::gdalCache(cache), list(cache = cache)), add = TRUE),
          envir = frame)
}

# The block as terra writes it: cells row by row, layer after layer.
raster_values <- function(block) as.vector(aperm(block, c(2, 1, 3)))

window_name <- function(rows, cols) {
  paste0("rows ", rows[1], " to ", rows[length(rows)], ", columns ", cols[1], " to ",
         cols[length(cols)])
}

# A file without georeferencing opens with a warning about its extent, which
# says nothing about the pixels; what GDAL says of a file it cannot open
# goes into the error.
open_raster <- function(path) {
  said <- character()
  raster <- withCallingHandlers(tryCatch(terra::rast(path), error = function(e) {
    why <- c(said, conditionMessage(e))[1]
    stop("'", path, "' could not be opened (", gdal_reason(why), ").", call. = FALSE)
  }), warning = function(w) {
    if (!grepl("unknown extent", conditionMessage(w), fixed = TRUE)) said <<- c(said, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  for (warning in said) warning(warning, call. = FALSE)
  raster
}

# GDAL reports what went wrong (a tile cut short, a deflate stream that
# does not decode) as warnings before terra's own error, which says only
# that values could not be read: the first of them goes into the error.
# Reading pixels warns of nothing else, so a warning alone fails too.
with_gdal_errors <- function(path, where, code) {
  said <- character()
  keep <- function(w) {
    said <<- c(said, conditionMessage(w))
    invokeRestart("muffleWarning")
  }
  fail <- function(e) {
    why <- if (length(said) > 0) said[1] else conditionMessage(e)
    stop("'", path, "' could not be read at ", where, " (", gdal_reason(why), ").", call. = FALSE)
  }
  value <- withCallingHandlers(tryCatch(code, error = fail), warning = keep)
  if (length(said) > 0) fail(simpleError(said[1]))
  value
}

gdal_reason <- function(message) {
  message <- sub("^[^ ]*: ", "", sub("\\(GDAL error [0-9]+\\)", "", message))
  trimws(sub("^\\[[a-zA-Z]+\\] ", "", message))
}

raster_sample_types <- c(INT1U = "uint8", INT2U = "uint16", INT1S = "integer", INT2S = "integer",
                         INT4S = "integer", INT4U = "integer", FLT4S = "float", FLT8S = "double")

raster_sample_type <- function(datatype) {
  type <- unname(raster_sample_types[datatype])
  if (is.na(type)) "double" else type
}
