# Where the tiled denoiser reads its input and writes its output.
#
# A source is a plain list with a class: a path or the data itself, never an
# open handle, so that it travels to future's workers and each of them reads
# its own tile. Three generics describe it:
#   source_dims(src)             integer c(rows, cols, channels)
#   source_read(src, rows, cols) double array [length(rows), length(cols),
#                                channels] in the source's own units, NA for
#                                missing samples; rows and cols are
#                                contiguous increasing integer ranges
#   source_info(src)             list(white = the value of full white, or NULL
#                                when unknown (then guessed from the data as
#                                nlmeans() guesses it), integer = whether the
#                                type holds whole numbers only, type = one of
#                                "uint8", "uint16", "integer" (R's), "float",
#                                "double")
#
# A sink lives in the main process only and may hold state: the driver calls
#   sink_write(sink, rows, block)  full-width row bands, in increasing row
#                                  order, block a double array [length(rows),
#                                  cols, channels] in output units, already
#                                  quantised as the in-memory path would be
#   sink_close(sink)               finishes (a file sink renames its temporary
#                                  file into place) and returns the result
#   sink_abort(sink)               removes any partial output
#   sink_held_bytes(sink)          the bytes it may hold between writes that
#                                  grow with the image (default none), for
#                                  the memory budget
# for their effects; sink_close()'s value is the result. Methods are
# registered (roxygen's @export on a method), so that dispatch finds them
# from any caller, on a worker too.

source_dims <- function(src) UseMethod("source_dims")
source_read <- function(src, rows, cols) UseMethod("source_read")
source_info <- function(src) UseMethod("source_info")

sink_write <- function(sink, rows, block) UseMethod("sink_write")
sink_close <- function(sink) UseMethod("sink_close")
sink_abort <- function(sink) UseMethod("sink_abort")
sink_held_bytes <- function(sink) UseMethod("sink_held_bytes")

#' @export
sink_held_bytes.default <- function(sink) 0

# An R array (rows x cols or rows x cols x channels) as a source.
array_source <- function(x) {
  structure(list(data = x), class = "tarnivel_array_source")
}

#' @export
source_dims.tarnivel_array_source <- function(src) {
  d <- dim(src$data)
  as.integer(c(d[1], d[2], if (length(d) > 2) d[3] else 1L))
}

#' @export
source_read.tarnivel_array_source <- function(src, rows, cols) {
  d <- source_dims(src)
  block <- if (length(dim(src$data)) == 2) src$data[rows, cols, drop = FALSE] else
    src$data[rows, cols, , drop = FALSE]
  array(as.double(block), c(length(rows), length(cols), d[3]))
}

#' @export
source_info.tarnivel_array_source <- function(src) {
  integer <- is.integer(src$data)
  list(white = NULL, integer = integer, type = if (integer) "integer" else "double")
}

# The result gathered into an array of `dims` (rows, cols, channels; a
# single channel comes back as a matrix, as nlmeans() returns it). The
# bands are kept as they come and put together once, at the close: an
# array in an environment would be copied at each band.
array_sink <- function(dims) {
  sink <- new.env(parent = emptyenv())
  sink$dims <- dims
  sink$bands <- list()
  class(sink) <- "tarnivel_array_sink"
  sink
}

#' @export
sink_write.tarnivel_array_sink <- function(sink, rows, block) {
  sink$bands[[length(sink$bands) + 1L]] <- list(rows = rows, block = block)
  invisible(sink)
}

#' @export
sink_close.tarnivel_array_sink <- function(sink) {
  d <- sink$dims
  out <- array(NA_real_, d)
  for (band in sink$bands) out[band$rows, , ] <- band$block
  sink$bands <- list()
  if (d[3] == 1) dim(out) <- d[1:2]
  out
}

#' @export
sink_abort.tarnivel_array_sink <- function(sink) {
  sink$bands <- NULL
  invisible(sink)
}
