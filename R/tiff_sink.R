# A TIFF written row band by row band, for images too large to hold: the
# pixels go to a temporary file beside the target as their strips or tiles
# fill, the directory after them, and the file takes the target's name
# once it reads back. The layout is tiff_write.R's, with tiles where the
# input had them and BigTIFF's wide offsets where 4 GB might not do; no
# field depends on the run, so the same image gives the same bytes.

# Beyond this much before compression the file is made a BigTIFF, since
# deflate may not shrink it below 4 GB.
bigtiff_bytes <- 2^32 - 2^26

# `output` from check_output(); `dims` rows, columns, channels; blocks come
# in the units of which `white` is full white (NULL: float samples written
# as they are); `tile` the side of square tiles, or NULL for strips.
tiff_sink <- function(output, dims, bits, white = NULL, tile = NULL,
                      bigtiff = tiff_sink_is_big(dims, bits)) {
  sink <- new.env(parent = emptyenv())
  sink$output <- output
  sink$dims <- as.integer(dims)
  sink$bits <- bits
  sink$white <- white
  sink$tile <- tile
  sink$rows <- if (is.null(tile)) tiff_strip_rows(dims, bits) else tile
  sink$bigtiff <- bigtiff
  sink$pending <- NULL
  sink$written <- 0L
  sink$offsets <- numeric()
  sink$counts <- numeric()
  sink$temp <- temp_beside(output$target)
  sink$con <- file(sink$temp, "w+b")
  sink_put(sink, tiff_header_bytes(0, sink$bigtiff))
  class(sink) <- "tarnivel_tiff_sink"
  sink
}

tiff_sink_is_big <- function(dims, bits) prod(as.numeric(dims)) * bits / 8 >= bigtiff_bytes

tiff_header_bytes <- function(first_directory, bigtiff) {
  if (bigtiff) {
    return(c(charToRaw("II"), little_endian(c(43, 8, 0), 2), little_endian(first_directory, 8)))
  }
  c(charToRaw("II"), little_endian(42, 2), little_endian(first_directory, 4))
}

#' @exportS3Method
sink_write.tarnivel_tiff_sink <- function(sink, rows, block) {
  if (rows[1] != sink$written + 1L) {
    stop("rows ", rows[1], " onwards came after row ", sink$written, call. = FALSE)
  }
  # A few rows at a time, kept as the file's integers until a strip or a
  # row of tiles is complete, so that the working copies stay small
  # beside the band.
  at <- 1L
  while (at <= length(rows)) {
    room <- sink$rows - if (is.null(sink$pending)) 0L else dim(sink$pending)[1]
    take <- at:min(length(rows), at + room - 1L, at + sink_chunk_rows - 1L)
    samples <- sink_samples(sink, block[take, , , drop = FALSE])
    sink$pending <- if (is.null(sink$pending)) samples else bind_rows(sink$pending, samples)
    if (dim(sink$pending)[1] == sink$rows) {
      put_pieces(sink, sink$pending)
      sink$pending <- NULL
    }
    at <- take[length(take)] + 1L
  }
  sink$written <- rows[length(rows)]
  invisible(sink)
}

#' @exportS3Method
sink_close.tarnivel_tiff_sink <- function(sink) {
  on.exit(sink_abort(sink))
  if (sink$written != sink$dims[1]) {
    stop(sink$written, " of ", sink$dims[1], " rows were written", call. = FALSE)
  }
  if (!is.null(sink$pending)) put_pieces(sink, sink$pending)
  at <- seek(sink$con, rw = "write")
  pieces <- list(rows = sink$rows, tile = sink$tile, offsets = sink$offsets, counts = sink$counts)
  sink_put(sink, tiff_directory(tiff_entries(sink$dims, sink$bits, pieces, sink$bigtiff), at, 0,
                                sink$bigtiff))
  seek(sink$con, 0, rw = "write")
  sink_put(sink, tiff_header_bytes(at, sink$bigtiff))
  close(sink$con)
  sink$con <- NULL
  check_written(sink$temp, sink$output, sink$dims, check_size = FALSE)
  finish_file(sink$temp, sink$output)
  invisible(sink$output$path)
}

#' @exportS3Method
sink_abort.tarnivel_tiff_sink <- function(sink) {
  if (!is.null(sink$con)) close(sink$con)
  sink$con <- NULL
  unlink(sink$temp)
  invisible(sink)
}

#' @exportS3Method
sink_held_bytes.tarnivel_tiff_sink <- function(sink) {
  # A strip or a row of tiles waiting, and its copy as rows join it.
  2 * sink$rows * as.numeric(sink$dims[2]) * sink$dims[3] * if (sink$bits == 32) 8 else 4
}

sink_chunk_rows <- 32L

# The file's integers (float: its values) of the samples, as write_image()
# makes them.
sink_samples <- function(sink, block) {
  values <- if (is.null(sink$white)) block else block / sink$white
  sample_codes(array(quantised_samples(values, sink$bits), dim(block)), sink$bits)
}

bind_rows <- function(a, b) {
  d <- dim(a)
  joined <- array(if (is.integer(a)) 0L else 0, c(d[1] + dim(b)[1], d[2], d[3]))
  joined[seq_len(d[1]), , ] <- a
  joined[d[1] + seq_len(dim(b)[1]), , ] <- b
  joined
}

# One strip, or a row of tiles, each padded to its full size as TIFF
# requires.
put_pieces <- function(sink, rows) {
  if (is.null(sink$tile)) return(put_piece(sink, rows))
  tile <- sink$tile
  d <- dim(rows)
  for (left in seq(1, d[2], by = tile)) {
    cols <- left:min(left + tile - 1, d[2])
    piece <- array(if (is.integer(rows)) 0L else 0, c(tile, tile, d[3]))
    piece[seq_len(d[1]), seq_along(cols), ] <- rows[, cols, , drop = FALSE]
    put_piece(sink, piece)
  }
}

put_piece <- function(sink, piece) {
  bytes <- memCompress(tiff_code_bytes(piece, sink$bits), "gzip")
  sink$offsets <- c(sink$offsets, seek(sink$con, rw = "write"))
  sink$counts <- c(sink$counts, length(bytes))
  sink_put(sink, bytes)
}

# A short write only warns, and a full disk may not even do that until
# the buffer is flushed: both are made errors that name the output.
sink_put <- function(sink, bytes) {
  why <- tryCatch({
    withCallingHandlers({
      writeBin(bytes, sink$con)
      flush(sink$con)
    }, warning = function(w) stop(conditionMessage(w), call. = FALSE))
    NULL
  }, error = conditionMessage)
  at <- seek(sink$con, rw = "write")
  if (is.null(why) && file.size(sink$temp) < at) why <- "the disk took fewer bytes than were written"
  if (!is.null(why)) {
    abort_arg(sink$output$arg, "could not be written: '", sink$output$path, "' (", why, ").")
  }
}
