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
  rows <- min(d[1], max(1, floor(tiff_strip_bytes / (d[2] * d[3] * bits / 8))))
  strips <- lapply(split(seq_len(d[1]), (seq_len(d[1]) - 1) %/% rows), function(r) {
    memCompress(tiff_samples(page[r, , , drop = FALSE], bits), "gzip")
  })
  counts <- lengths(strips, use.names = FALSE)
  entries <- list(
    list(256, tiff_long, d[2]), list(257, tiff_long, d[1]),
    list(258, tiff_short, rep(bits, d[3])), list(259, tiff_short, 8),  # deflate
    list(262, tiff_short, if (d[3] >= 3) 2 else 1), list(273, tiff_long, counts * 0),
    list(277, tiff_short, d[3]), list(278, tiff_long, rows), list(279, tiff_long, counts),
    list(284, tiff_short, 1),
    if (d[3] %in% c(2, 4)) list(338, tiff_short, 2),  # unassociated alpha
    list(339, tiff_short, rep(if (bits == 32) 3 else 1, d[3]))  # float or unsigned
  )
  entries <- Filter(Negate(is.null), entries)
  value_size <- function(e) length(e[[3]]) * (if (e[[2]] == tiff_short) 2 else 4)
  sizes <- vapply(entries, value_size, numeric(1))
  directory_end <- at + 2 + 12 * length(entries) + 4
  pixels_at <- directory_end + sum(sizes[sizes > 4])
  offsets <- which(vapply(entries, `[[`, numeric(1), 1) == 273)
  entries[[offsets]][[3]] <- pixels_at + cumsum(c(0, counts[-length(counts)]))

  fields <- list()
  extra <- raw()
  for (e in entries) {
    value <- little_endian(e[[3]], if (e[[2]] == tiff_short) 2 else 4)
    if (length(value) > 4) {
      extra_at <- directory_end + length(extra)
      extra <- c(extra, value)
      value <- little_endian(extra_at, 4)
    }
    fields[[length(fields) + 1]] <- c(little_endian(c(e[[1]], e[[2]]), 2), little_endian(length(e[[3]]), 4),
                                      value, raw(4 - length(value)))
  }
  pixels <- unlist(strips, use.names = FALSE)
  next_page <- if (last) 0 else pixels_at + length(pixels)
  c(little_endian(length(entries), 2), unlist(fields), little_endian(next_page, 4), extra, pixels)
}

# Rows of a page as bytes: pixel by pixel, samples side by side.
tiff_samples <- function(rows, bits) {
  values <- as.vector(aperm(rows, c(3, 2, 1)))
  switch(as.character(bits),
         "8" = as.raw(round(values * 255)),
         "16" = writeBin(as.integer(round(values * 65535)), raw(), size = 2, endian = "little"),
         "32" = writeBin(values, raw(), size = 4, endian = "little"))
}
