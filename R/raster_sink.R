# A raster written row band by row band through terra (GDAL's GeoTIFF
# writer), with the input's extent, CRS, layer names, sample type and
# missing-value flag. As every file of the package, it is made under a
# temporary name beside the target and takes the target's name at the end.

# `template`: the input raster; `output` from check_output() (or
# raster_output() for a SpatRaster's `filename`); blocks come divided by
# `scale`, as the source gave them.
raster_sink <- function(template, output, scale = NULL) {
  need_class_package("terra", "Writing a raster band by band")
  sink <- new.env(parent = emptyenv())
  sink$output <- output
  sink$scale <- scale
  sink$temp <- temp_beside(output$target)
  # A raster in memory has no sample type: terra's default for files.
  sink$datatype <- terra::datatype(template)[1]
  if (is.na(sink$datatype) || !nzchar(sink$datatype)) sink$datatype <- "FLT4S"
  sink$rgb <- if (terra::has.RGB(template)) terra::RGB(template)
  raster <- terra::rast(template)
  names(raster) <- names(template)
  flag <- terra::NAflag(template)
  options <- list(filetype = "GTiff", datatype = sink$datatype, gdal = raster_gdal_options)
  if (!is.na(flag)) options$NAflag <- flag
  do.call(terra::writeStart, c(list(raster, sink$temp, overwrite = TRUE), options))
  sink$raster <- raster
  class(sink) <- "tarnivel_raster_sink"
  sink
}

# Tiled, so that a large raster is read back a window at a time; deflated;
# BigTIFF where 4 GB might not hold it.
raster_gdal_options <- c("COMPRESS=DEFLATE", "TILED=YES", "BIGTIFF=IF_SAFER")

#' @exportS3Method
sink_write.tarnivel_raster_sink <- function(sink, rows, block) {
  if (!is.null(sink$scale)) block <- block * sink$scale
  if (!sink$datatype %in% c("FLT4S", "FLT8S")) block <- round(block)
  local_small_gdal_cache()
  why <- gdal_write_failure(terra::writeValues(sink$raster, raster_values(block), rows[1],
                                               length(rows)))
  if (!is.null(why)) {
    abort_arg(sink$output$arg, "could not be written: '", sink$output$path, "' (", why, ").")
  }
  invisible(sink)
}

#' @exportS3Method
sink_close.tarnivel_raster_sink <- function(sink) {
  on.exit(sink_abort(sink))
  local_small_gdal_cache()
  why <- gdal_write_failure(terra::writeStop(sink$raster))
  sink$raster <- NULL
  if (!is.null(why)) {
    abort_arg(sink$output$arg, "could not be written: '", sink$output$path, "' (", why, ").")
  }
  finish_file(sink$temp, sink$output)
  result <- terra::rast(sink$output$target)
  if (!is.null(sink$rgb)) terra::RGB(result) <- sink$rgb
  result
}

# What went wrong when `code` fails: GDAL's first word on it (a full disk
# shows as a write error there, and terra's error then says only that the
# file does not open), else terra's; NULL when it does not fail, with its
# warnings passed on.
gdal_write_failure <- function(code) {
  said <- character()
  why <- withCallingHandlers(tryCatch({
    code
    NULL
  }, error = function(e) gdal_reason(c(said, conditionMessage(e))[1])),
  warning = function(w) {
    said <<- c(said, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  if (is.null(why)) for (warning in said) warning(warning, call. = FALSE)
  why
}

#' @exportS3Method
sink_abort.tarnivel_raster_sink <- function(sink) {
  if (!is.null(sink$raster)) try(terra::writeStop(sink$raster), silent = TRUE)
  sink$raster <- NULL
  unlink(c(sink$temp, paste0(sink$temp, ".aux.xml")))
  invisible(sink)
}
