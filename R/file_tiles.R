# nlmeans_file() on a TIFF too large for memory: read a window at a time
# through terra, denoised tile by tile by denoise_tiled(), written a band
# at a time to a TIFF of the input's kind (a GeoTIFF through terra, with
# its georeferencing).

# Whether the file goes tile by tile: when `tile` asks for it, or when the
# whole image does not fit `memory`. A file that does not fit but cannot be
# read a window at a time is read whole, with a message, while the memory
# the system has can hold it.
file_needs_tiles <- function(header, input, memory, tile) {
  windowed <- identical(header$format, "tiff") && isTRUE(header$layout$windowed)
  readable <- windowed && has_package("terra")
  if (!is.null(tile)) {
    if (!readable) abort_arg("tile", "needs ", tiling_need(header, windowed), ": '", input, "'.")
    return(TRUE)
  }
  dims <- c(header$height, header$width, header$channels %||% 3L)
  needed <- in_memory_bytes(dims) * header$pages
  budget <- resolve_memory(memory) * bytes_per_gb
  if (needed <= budget) return(FALSE)
  if (readable) return(TRUE)
  available <- available_memory_gb() * bytes_per_gb
  says <- paste0("needs about ", format_bytes(needed), " in memory, beyond the budget of ",
                 format_bytes(budget), "; going tile by tile needs ", tiling_need(header, windowed))
  if (is.na(available) || needed > available) abort_arg("input", says, ": '", input, "'.")
  message("'", input, "' ", says, ". Reading it whole.")
  FALSE
}

tiling_need <- function(header, windowed) {
  if (!windowed) {
    return(paste("a single-page TIFF of 8- or 16-bit or float grey or RGB samples, upright",
                 "(this file is read whole)"))
  }
  "the 'terra' package, which reads TIFF files a window at a time; install it with install.packages(\"terra\")"
}

# What the tiles take of nlmeans()'s arguments.
tiled_arguments <- c("window", "bloc", "filter")

# The arguments of `args` a tiled run leaves unused: `passes = 1` is what
# it does anyway, so that a call can ask for the same result tiled or not.
unused_by_tiles <- function(args, taken) {
  if (identical(args$passes, 1) || identical(args$passes, 1L)) args$passes <- NULL
  setdiff(names(args), taken)
}

tiled_file <- function(input, header, target, sigma, dots, bits, memory, tile, parallel, threads) {
  unused <- unused_by_tiles(dots, tiled_arguments)
  if (length(unused) > 0) {
    abort_arg(unused[1], "is not taken by a tiled run, which denoises Gaussian noise with `sigma`, ",
              "`window`, `bloc` and `filter`: '", input, "' goes tile by tile.")
  }
  if (target$format != "tiff") {
    abort_arg("output", "is a ", toupper(target$format), " file, written whole, but '", input,
              "' goes tile by tile; write a .tif file.")
  }
  layout <- header$layout
  float <- layout$bits == 32
  scale <- sample_scale(layout)
  raster <- open_raster(input)
  georeferenced <- is_georeferenced(raster)
  depth <- if (is.null(bits)) layout$bits else bits
  if (depth != layout$bits && (float || georeferenced)) {
    abort_kept_bits(layout, input, "goes tile by tile",
                    if (float) "float samples are written as they are" else
                      "a GeoTIFF keeps its sample type")
  }
  source <- raster_file_source(input, scale)
  sink <- if (georeferenced) raster_sink(raster, target, scale) else
    tiff_sink(target, source_dims(source), depth, if (!float) 1, tile = layout$tile)
  done <- FALSE
  on.exit(if (!done) sink_abort(sink))
  result <- denoise_tiled(source, sink, sigma = sigma, window = dots$window, bloc = dots$bloc,
                          filter = dots$filter, memory = memory, tile = tile, parallel = parallel,
                          threads = threads)
  done <- TRUE
  invisible(structure(target$path, nlmeans = attr(result, "nlmeans")))
}

# Integer samples come in 0..1, as read_image() reads them; float as stored.
sample_scale <- function(layout) if (layout$bits != 32) 2^layout$bits - 1

abort_kept_bits <- function(layout, input, how, why) {
  abort_arg("bits", "must be ", layout$bits, " (the input's) for '", input, "', which ", how, ": ",
            why, ".")
}

# A raster with a CRS or an extent other than its pixel grid's.
is_georeferenced <- function(raster) {
  grid <- c(0, terra::ncol(raster), 0, terra::nrow(raster))
  nzchar(terra::crs(raster)) || !isTRUE(all.equal(unname(as.vector(terra::ext(raster))), grid))
}
