# magick images go through PAM, ImageMagick's own uncompressed format: its
# header says how many channels a frame has and its samples are 8 or 16
# bits, big-endian, row after row, whatever ImageMagick's quantum depth.

#' @rawNamespace S3method(image_array, "magick-image")
`image_array.magick-image` <- function(x) {
  need_class_package("magick", "A magick image")
  keeping_seed(magick_array(x))
}

magick_array <- function(x) {
  frames <- magick_uniform_frames(x)
  depths <- vapply(seq_along(frames), function(k) magick_depth(frames[k]), numeric(1))
  bits <- if (all(depths <= 8)) 8 else 16
  grey <- magick::image_info(frames)$colorspace[1] == "Gray"
  values <- lapply(seq_along(frames), function(k) magick_frame_values(frames[k], bits, grey))
  list(values = stack_of(values), white = 2^bits - 1,
       restore = function(v) keeping_seed(magick_from_values(v, frames, bits)))
}

# Frames of one size, and of one colour layout so that they stack.
magick_uniform_frames <- function(x) {
  info <- magick::image_info(x)
  if (nrow(info) == 0) abort_arg("x", "is a magick image without frames.")
  if (nrow(unique(info[c("width", "height")])) > 1) {
    abort_arg("x", "has frames of different sizes; magick::image_coalesce() makes an ",
              "animation's frames whole.")
  }
  layouts <- unique(info[c("colorspace", "matte")])
  if (nrow(layouts) == 1 && layouts$colorspace %in% c("Gray", "sRGB")) return(x)
  grey <- all(info$colorspace == "Gray")
  magick::image_convert(x, colorspace = if (grey) "Gray" else "sRGB", matte = any(info$matte))
}

# ImageMagick's identify line for the frame holds its depth ("16-bit")
# after the file name, which may hold such words too.
magick_depth <- function(frame) {
  line <- rawToChar(magick::image_write(frame, format = "info"))
  words <- regmatches(line, gregexpr(" [0-9]+-bit ", line))[[1]]
  as.numeric(gsub("[^0-9]", "", words[length(words)]))
}

# ImageMagick writes some grey frames (8-bit ones with a palette) as RGB
# PAM, three equal planes of which one is the grey.
magick_frame_values <- function(frame, bits, grey) {
  values <- pam_values(magick::image_write(frame, format = "pam", depth = bits))
  channels <- dim(values)[3]
  if (grey && channels > 2) values <- values[, , c(1, if (channels == 4) 4), drop = FALSE]
  values
}

# The pixels go back into the frames they came from, which keep their
# format, depth and colour space and what else ImageMagick holds for them,
# such as density and comments.
magick_from_values <- function(values, frames, bits) {
  top <- 2^bits - 1
  # Copied only when off the scale, as add_noise() leaves values without clip.
  span <- value_range(values)
  if (!is.integer(values) || span[1] < 0 || span[2] > top) {
    values <- pmin(pmax(round(values), 0L), top)
    storage.mode(values) <- "integer"
  }
  magick::image_join(lapply(seq_along(frames), function(k) {
    pixels <- if (is_stack(values)) frame_of(values, k) else values
    magick::image_composite(frames[k], magick::image_read(pam_bytes(pixels, top)),
                            operator = "Copy")
  }))
}

pam_tuple_types <- c("GRAYSCALE", "GRAYSCALE_ALPHA", "RGB", "RGB_ALPHA")

# A PAM frame's samples as a height x width x channels integer array.
pam_values <- function(bytes) {
  end <- grepRaw("ENDHDR\n", bytes)
  header <- strsplit(rawToChar(bytes[seq_len(end - 1)]), "\n")[[1]]
  field <- function(name) {
    as.numeric(sub(".* ", "", grep(paste0("^", name, " "), header, value = TRUE)))
  }
  width <- field("WIDTH")
  height <- field("HEIGHT")
  channels <- field("DEPTH")
  size <- if (field("MAXVAL") > 255) 2 else 1
  samples <- readBin(bytes[-seq_len(end + 6)], "integer", n = width * height * channels,
                     size = size, signed = FALSE, endian = "big")
  aperm(array(samples, c(channels, width, height)), c(3, 2, 1))
}

pam_bytes <- function(values, top) {
  d <- dim(values)
  header <- sprintf("P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL %d\nTUPLTYPE %s\nENDHDR\n",
                    d[2], d[1], d[3], as.integer(top), pam_tuple_types[d[3]])
  samples <- writeBin(as.integer(aperm(values, c(3, 2, 1))), raw(),
                      size = if (top > 255) 2 else 1, endian = "big")
  c(charToRaw(header), samples)
}
