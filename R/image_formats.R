# Decoding and encoding, one format at a time. Samples are doubles in
# [0, 1] on both sides, but for 32-bit TIFF, whose float samples keep their
# own units. Files are encoded in memory and handed to write_atomically();
# TIFF files are laid out in tiff_write.R.

# Depths each format holds, in bits per sample.
format_depths <- list(png = c(8, 16), jpeg = 8, tiff = c(8, 16, 32))

# PNG colour types by channel count: grey, grey + alpha, RGB, RGBA.
png_colour_types <- c("0", "4", "2", "6")

# The value of `code`, with R's random numbers left as they were: magick
# draws on them as it loads and as it reads pixels, and the caller's stream
# (.Random.seed, or its absence) must not move.
keeping_seed <- function(code) {
  env <- globalenv()
  seed <- get0(".Random.seed", envir = env, inherits = FALSE)
  on.exit({
    if (is.null(seed)) {
      if (exists(".Random.seed", envir = env, inherits = FALSE)) rm(".Random.seed", envir = env)
    } else {
      assign(".Random.seed", seed, envir = env)
    }
  })
  code
}

# Whether a suggested package is there, loading it if so.
# As requireNamespace(), which would answer FALSE to a time limit reached
# while the package loads.
has_package <- function(package) {
  keeping_seed(tryCatch({
    suppressPackageStartupMessages(loadNamespace(package))
    TRUE
  }, error = function(e) {
    pass_time_limit(e)
    FALSE
  }))
}

need_package <- function(package, purpose = paste(toupper(package), "files")) {
  if (!has_package(package)) {
    stop("The '", package, "' package is needed for ", purpose, "; ",
         "install it with install.packages(\"", package, "\").", call. = FALSE)
  }
}

# libtiff reports some damage (a file cut short) through warnings only;
# those are errors here. Other warnings (an unknown tag, a colour profile
# libpng finds odd) pass, naming the file.
damage_warnings <- "i/?o error|read error|seek|bogus|premature|truncat|unexpected end|corrupt"

read_call <- function(path, arg, format, expr) {
  failed <- function(e) {
    abort_arg(arg, "could not be read as ", format, ": '", path, "' (", conditionMessage(e), ").")
  }
  withCallingHandlers(expr, error = failed, warning = function(w) {
    if (grepl(damage_warnings, conditionMessage(w), ignore.case = TRUE)) failed(w)
    warning("`", arg, "` '", path, "': ", conditionMessage(w), call. = FALSE)
    invokeRestart("muffleWarning")
  })
}

decode_image <- function(header, path, arg) {
  switch(header$format,
         png = read_call(path, arg, "PNG", png::readPNG(path)),
         jpeg = jpeg_colours(read_call(path, arg, "JPEG", console_warnings(jpeg::readJPEG(path))),
                             header),
         tiff = decode_tiff(header, path, arg))
}

# libjpeg's warnings (a scan cut short, stray bytes inside it) reach R
# only as text on the console, which the jpeg package prints: they are
# caught there and raised as warnings, for read_call() to judge. Messages
# go back to where they went before, a sink of the caller's included.
console_warnings <- function(expr) {
  before <- sink.number(type = "message")
  lines <- character()
  catcher <- textConnection("lines", "w", local = TRUE)
  sink(catcher, type = "message")
  value <- tryCatch(expr, finally = {
    sink(if (before == 2) NULL else getConnection(before), type = "message")
    close(catcher)
  })
  for (line in lines[nzchar(lines)]) warning(line, call. = FALSE)
  value
}

# libjpeg hands four-component files over as CMYK, as stored: Adobe's
# writers (and ImageMagick, which follows them) store 1 - ink.
jpeg_colours <- function(x, header) {
  if (header$components != 4) return(x)
  cmyk_to_rgb(if (header$adobe) 1 - x else x, header$bits)
}

# The plain conversion, without colour profiles, rounded to the file's depth.
cmyk_to_rgb <- function(ink, bits) {
  rgb <- (1 - ink[, , 1:3]) * as.vector(1 - ink[, , 4])
  if (bits == 32) return(rgb)
  levels <- 2^bits - 1
  round(rgb * levels) / levels
}

# One page as it is; several as height x width x channels x pages.
stack_pages <- function(pages) {
  first <- pages[[1]]
  if (length(pages) == 1) return(first)
  array(unlist(pages, use.names = FALSE), c(dim(first)[1:2], image_channels(first), length(pages)))
}

# Samples as the file holds them: scaled by white, clipped and rounded to
# the depth (missing ones black), or for float as they are (missing NaN).
# Many samples far outside [0, white] mean a wrong white, which is said.
file_samples <- function(x, white, bits, path) {
  if (bits == 32) {
    values <- x / (if (is.null(white)) 1 else check_number(white, "white"))
  } else {
    scale <- resolve_white(x, white)
    values <- x / scale
    share <- lost_share(values)
    if (share > max_lost_share) {
      warning("Writing '", path, "': ", percent(share), " of the samples lie far outside 0 to ",
              "white (white = ", format(scale), if (is.null(white)) ", guessed",
              ") and were clipped; pass the right `white`.", call. = FALSE)
    }
  }
  array(quantised_samples(values, bits), dim(x))
}

# Samples scaled to [0, 1] (float: any) as the file stores them.
quantised_samples <- function(values, bits) {
  if (bits == 32) {
    values[is.na(values)] <- NaN
    return(as.numeric(values))
  }
  levels <- 2^bits - 1
  values <- round(pmin(pmax(values, 0), 1) * levels) / levels
  values[is.na(values)] <- 0
  as.numeric(values)
}

# Noise carries samples past black and white, and clipping them is what a
# camera does; samples more than a quarter of white beyond are data (for
# noise of 20 grey levels, 3.2 sigma out). More than 5% of those means a
# wrong white or offset.
lost_margin <- 0.25
max_lost_share <- 0.05

# The share of the present samples, scaled by white, far outside [0, 1].
lost_share <- function(scaled) {
  present <- sum(!is.na(scaled))
  if (present == 0) return(0)
  sum(scaled < -lost_margin | scaled > 1 + lost_margin, na.rm = TRUE) / present
}

percent <- function(share) paste0(format(100 * share, digits = 2), "%")

encode_image <- function(values, format, bits, quality) {
  switch(format,
         png = if (bits == 8) png::writePNG(values) else png16_bytes(values),
         jpeg = jpeg_bytes(values, quality),
         tiff = tiff_bytes(frames_of(values), bits))
}

# png writes 8 bits only. magick reads a two-channel array as something
# else, so grey + alpha goes in as RGBA and the colour type brings it back.
png16_bytes <- function(values) {
  need_package("magick", "16-bit PNG files")
  channels <- image_channels(values)
  planes <- array(values, c(dim(values)[1:2], channels))
  if (channels == 2) planes <- planes[, , c(1, 1, 1, 2)]
  keeping_seed({
    image <- magick::image_read(planes)
    magick::image_set_defines(image, c("png:bit-depth" = "16",
                                       "png:color-type" = png_colour_types[channels]))
    magick::image_write(image, format = "png", depth = 16)
  })
}

# The jpeg package reports any libjpeg failure as a decompression error.
jpeg_bytes <- function(values, quality) {
  tryCatch(jpeg::writeJPEG(values, quality = quality), error = function(e) {
    stop(sub("JPEG decompression error: *", "", conditionMessage(e)), call. = FALSE)
  })
}

# The frames of an image as a list of height x width x channels arrays.
frames_of <- function(x) {
  d <- dim(x)
  if (length(d) < 4) return(list(array(x, c(d[1:2], image_channels(x)))))
  lapply(seq_len(d[4]), function(i) array(x[, , , i], d[1:3]))
}

# Whether every finite value is a whole number of 1/255 steps of white, as
# 8-bit files give them.
on_8bit_grid <- function(x, white) {
  steps <- x * (255 / white)
  all(abs(steps - round(steps)) < 1e-6, na.rm = TRUE)
}
