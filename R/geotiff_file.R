# nlmeans_file() on a GeoTIFF that fits in memory: read and written whole
# through terra, so that it keeps its extent, CRS, layer names, sample type
# and missing cells as it does tile by tile; the TIFF decoder would read
# the pixels alone, and the missing-value flag as a value.

# Whether `input` is such a file going to a TIFF, which can hold them.
keeps_georeferencing <- function(header, input, target) {
  identical(header$format, "tiff") && isTRUE(header$layout$windowed) &&
    target$format == "tiff" && has_package("terra") && is_georeferenced(open_raster(input))
}

geotiff_file <- function(input, header, target, sigma, bits, threads, ...) {
  check_declared_size(header, input, "input")
  layout <- header$layout
  if (!is.null(bits) && bits != layout$bits) {
    abort_kept_bits(layout, input, "is a GeoTIFF", "it keeps its sample type")
  }
  scale <- sample_scale(layout)
  source <- raster_file_source(input, scale)
  d <- source_dims(source)
  x <- source_read(source, seq_len(d[1]), seq_len(d[2]))
  if (d[3] == 1) dim(x) <- d[1:2]
  attr(x, "bits") <- layout$bits
  # Float samples are in their own units, which nlmeans() guesses.
  denoised <- nlmeans(x, sigma, white = if (!is.null(scale)) 1, ..., threads = threads)
  sink <- raster_sink(open_raster(input), target, scale)
  done <- FALSE
  on.exit(if (!done) sink_abort(sink))
  sink_write(sink, seq_len(d[1]), array(denoised, d))
  sink_close(sink)
  done <- TRUE
  denoised
}
