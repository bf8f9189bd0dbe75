# nlmeans() on a SpatRaster: in memory when it fits what terra allows, as
# the other image objects are; tile by tile, read from its file a window at
# a time and written to a GeoTIFF a band at a time, when terra keeps it on
# disk and it does not.

# `frame` is nlmeans()'s evaluation frame.
raster_nlmeans <- function(x, frame) {
  need_class_package("terra", "A terra SpatRaster")
  check_flag(frame$overwrite, "overwrite")
  output <- raster_output(frame$filename, frame$overwrite)
  if (terra::inMemory(x) || raster_memory_needed(x) <= raster_memory_allowed()) {
    result <- with_image_arrays(nlmeans, frame, drop = c("filename", "overwrite"))
    if (is.null(output)) return(result)
    return(structure(write_raster(result, output), nlmeans = attr(result, "nlmeans")))
  }
  tiled_raster(x, given_arguments(nlmeans, frame), output)
}

# `filename` checked as nlmeans_file() checks its output; NULL for "".
raster_output <- function(filename, overwrite) {
  if (identical(filename, "")) return(NULL)
  output <- check_output(filename, "filename", overwrite)
  if (output$format != "tiff") {
    abort_arg("filename", "must end in .tif or .tiff: the result is written as a GeoTIFF, not '",
              filename, "'.")
  }
  output
}

# A temporary file of terra's, removed with its others.
raster_temp_output <- function() {
  folder <- terra::terraOptions(print = FALSE)$tempdir
  check_output(file.path(folder, basename(tempfile("spat_tarnivel_", fileext = ".tif"))),
               "filename")
}

# A raster in memory written through the same sink, in one band.
write_raster <- function(raster, output) {
  sink <- raster_sink(raster, output)
  done <- FALSE
  on.exit(if (!done) sink_abort(sink))
  sink_write(sink, seq_len(terra::nrow(raster)), terra::as.array(raster))
  done <- TRUE
  sink_close(sink)
}

tiled_raster <- function(x, args, output) {
  unused <- unused_by_tiles(args, c("x", "sigma", "window", "bloc", "filter", "white", "threads",
                                    "filename", "overwrite"))
  if (length(unused) > 0) {
    abort_arg(unused[1], "is not taken by a tiled run, which denoises Gaussian noise with `sigma`, ",
              "`window`, `bloc` and `filter`; `x` goes tile by tile as it does not fit in memory.")
  }
  if (terra::nlyr(x) > 1 && !terra::has.RGB(x)) {
    abort_arg("x", "has ", terra::nlyr(x), " layers not marked as colour and does not fit in ",
              "memory; denoise its layers one by one (`x[[1]]`, ...).")
  }
  if (is.null(output)) output <- raster_temp_output()
  source <- raster_file_source(raster_file(x))
  sink <- raster_sink(x, output)
  done <- FALSE
  on.exit(if (!done) sink_abort(sink))
  result <- denoise_tiled(source, sink, sigma = args$sigma, white = args$white,
                          window = args$window, bloc = args$bloc, filter = args$filter,
                          memory = raster_memory_allowed() / bytes_per_gb,
                          threads = args$threads)
  done <- TRUE
  result
}

# The file that holds exactly the raster's cells; a raster that is a part of
# a file or of several is first written to one by terra, block by block.
raster_file <- function(x) {
  files <- terra::sources(x)
  if (length(files) == 1 && nzchar(files) && file.exists(files)) {
    whole <- open_raster(files)
    same <- terra::nlyr(whole) == terra::nlyr(x) && terra::ncell(whole) == terra::ncell(x) &&
      terra::compareGeom(whole, x, stopOnError = FALSE)
    if (same) return(files)
  }
  copy <- raster_temp_output()$target
  terra::writeRaster(x, copy, gdal = raster_gdal_options)
  copy
}
