# A SpatRaster is rows x columns x layers, as R's arrays are; terra keeps
# its extent, resolution, CRS, names, time and units when values are set
# into a copy, but not its colour marking.

# The raster's values, the array path's working copies of them and the
# result, in doubles.
raster_copies <- 4

#' @exportS3Method
image_array.SpatRaster <- function(x) {
  need_class_package("terra", "A terra SpatRaster")
  check_raster_memory(x)
  if (!terra::hasValues(x)) abort_arg("x", "is a SpatRaster without values.")
  values <- terra::as.array(x)
  layers <- dim(values)[3]
  # Bands are colour planes only where terra says so: a fourth band is more
  # often near infrared than alpha, and a second no alpha at all.
  if (layers > 1 && !terra::has.RGB(x)) dim(values) <- c(dim(values)[1:2], 1L, layers)
  list(values = values, white = NULL,
       restore = function(v) raster_like(x, v))
}

raster_like <- function(template, values) {
  raster <- terra::setValues(template, array(values, dim(template)))
  if (terra::has.RGB(template)) terra::RGB(raster) <- terra::RGB(template)
  raster
}

# Held in memory as a whole; one on disk that does not fit goes tile by
# tile before it comes here (raster_tiles.R).
check_raster_memory <- function(x) {
  needed <- raster_memory_needed(x)
  allowed <- raster_memory_allowed()
  if (needed > allowed) {
    cells <- paste(format(c(terra::nrow(x), terra::ncol(x)), big.mark = ",", scientific = FALSE),
                   collapse = " x ")
    abort_arg("x", "is too large to denoise in memory: ", cells, " cells in ", terra::nlyr(x),
              " layer(s) need about ", format_bytes(needed), " where terra allows ",
              format_bytes(allowed), ".")
  }
}

raster_memory_needed <- function(x) terra::ncell(x) * terra::nlyr(x) * 8 * raster_copies

# What terra allows in memory: its memfrac of the free RAM, at most memmax.
raster_memory_allowed <- function() {
  options <- terra::terraOptions(print = FALSE)
  allowed <- terra::free_RAM() * 1024 * options$memfrac
  if (isTRUE(options$memmax > 0)) allowed <- min(allowed, options$memmax * 1024^3)
  allowed
}

format_bytes <- function(bytes) {
  format(structure(bytes, class = "object_size"), units = "auto", standard = "SI")
}
