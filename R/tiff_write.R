# TIFF files are laid out here: the tiff package writes 32-bit samples as
# integers and grey + alpha without marking the alpha. Baseline TIFF,
# little-endian, samples of a pixel side by side, deflated strips of about
# 1 MB before compression, one directory per page.

tiff_strip_bytes <- 2^20
tiff_short <- 3
tiff_long <- 4

# `frames`: height x width x channels arrays of samples in [0, 1], or in
# any units for 32 bits (float).
tiff_bytes <- function(frames, bits) {
  parts <- list(c(charToRaw("II"), little_endian(42, 2), little_endian(8, 4)))
  at <- 8
  for (i in seq_along(frames)) {
    parts[[i + 1]] <- tiff_page(frames[[i]], bits, at, last = i == length(frames))
    at <- at + length(parts[[i + 1]])
  }
  if (at >= 2^32) stop("more than the 4 GB a TIFF file holds", call. = FALSE)
  unlist(parts, use.names = FALSE)
}

little_endian <- function(values, size) {
  as.raw(outer(256^(0:(size - 1)), values, function(unit, v) (v %/% unit) %% 256))
}

# Directory, the values too long for it, then the pixels; `at` is where the
# page starts in the file.
tiff_page <- function(page, bits, at, last) {
  d <- dim(page)
  rows <- tiff_strip_rows(d, bits)
  strips <- lapply(split(seq_len(d[1]), (seq_len(d[1]) - 1) %/% rows), function(r) {
    memCompress(tiff_samples(page[r, , , drop = FALSE], bits), "gzip")
  })
  counts <- lengths(strips, use.names = FALSE)
  pieces <- list(rows = rows, counts = counts, offsets = counts * 0)
  size <- length(tiff_directory(tiff_entries(d, bits, pieces), at, 0))
  pieces$offsets <- at + size + cumsum(c(0, counts[-length(counts)]))
  pixels <- unlist(strips, use.names = FALSE)
  next_page <- if (last) 0 else at + size + length(pixels)
  c(tiff_directory(tiff_entries(d, bits, pieces), at, next_page), pixels)
}

# Rows per strip of about tiff_strip_bytes before compression.
tiff_strip_rows <- function(d, bits) {
  min(d[1], max(1, floor(tiff_strip_bytes / (d[2] * d[3] * bits / 8))))
}

# The tags of a page of `d` (rows, columns, channels) whose pixels lie in
# `pieces`: strips of `rows` rows, or tiles of `tile` x `tile` pixels,
# their `offsets` and byte `counts`.
tiff_entries <- function(d, bits, pieces, bigtiff = FALSE) {
  long <- if (bigtiff) tiff_long8 else tiff_long
  placement <- if (is.null(pieces$tile)) {
    list(list(273, long, pieces$offsets), list(278, tiff_long, pieces$rows),
         list(279, long, pieces$counts))
  } else {
    list(list(322, tiff_long, pieces$tile), list(323, tiff_long, pieces$tile),
         list(324, long, pieces$offsets), list(325, long, pieces$counts))
  }
  entries <- c(list(
    list(256, tiff_long, d[2]), list(257, tiff_long, d[1]),
    list(258, tiff_short, rep(bits, d[3])), list(259, tiff_short, 8),  # deflate
    list(262, tiff_short, if (d[3] >= 3) 2 else 1), list(277, tiff_short, d[3]),
    list(284, tiff_short, 1),
    if (d[3] %in% c(2, 4)) list(338, tiff_short, 2),  # unassociated alpha
    list(339, tiff_short, rep(if (bits == 32) 3 else 1, d[3]))  # float or unsigned
  ), placement)
  entries <- Filter(Negate(is.null), entries)
  entries[order(vapply(entries, `[[`, numeric(1), 1))]
}

# A directory laid at `at`, the values too long for its fields right after
# it. BigTIFF's fields and offsets are 8 bytes wide where TIFF's are 4.
tiff_directory <- function(entries, at, next_page, bigtiff = FALSE) {
  width <- if (bigtiff) 8 else 4
  count_size <- if (bigtiff) 8 else 2
  directory_end <- at + count_size + (2 * 2 + 2 * width) * length(entries) + width
  fields <- list()
  extra <- raw()
  for (e in entries) {
    value <- little_endian(e[[3]], tiff_type_size[[as.character(e[[2]])]])
    if (length(value) > width) {
      extra_at <- directory_end + length(extra)
      extra <- c(extra, value)
      value <- little_endian(extra_at, width)
    }
    fields[[length(fields) + 1]] <- c(little_endian(c(e[[1]], e[[2]]), 2),
                                      little_endian(length(e[[3]]), width), value,
                                      raw(width - length(value)))
  }
  c(little_endian(length(entries), count_size), unlist(fields), little_endian(next_page, width), extra)
}

tiff_long8 <- 16
tiff_type_size <- c("3" = 2, "4" = 4, "16" = 8)

# Rows of a page as bytes: pixel by pixel, samples side by side.
tiff_samples <- function(rows, bits) tiff_code_bytes(sample_codes(rows, bits), bits)

# Samples in [0, 1] as the integers the file stores (float: as they are).
sample_codes <- function(values, bits) {
  if (bits == 32) return(values)
  codes <- round(values * (2^bits - 1))
  storage.mode(codes) <- "integer"
  codes
}

tiff_code_bytes <- function(codes, bits) {
  values <- as.vector(aperm(codes, c(3, 2, 1)))
  switch(as.character(bits),
         "8" = as.raw(values),
         "16" = writeBin(values, raw(), size = 2, endian = "little"),
         "32" = writeBin(as.double(values), raw(), size = 4, endian = "little"))
}
