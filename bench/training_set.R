# The clean images the presets are set on: photographs (the two shared
# ones, matplotlib's sample photograph, crops and rescales), regular and
# irregular textures, documents, smooth scientific fields and
# fluorescence-like fields, grey and colour, 256 to 2000 pixels a side.
# scikit-image's and OpenCV's sample images are held out for evaluation and
# never appear here. Built once into a cache folder (TARNIVEL_TRAINING_CACHE,
# else build/training-set), the same every time (fixed seeds); values in
# [0, 1], grey as matrices, colour as height x width x 3 arrays.
#   source("bench/training_set.R")
#   set <- training_set()        # list of images, attr "catalogue"
#   catalogue(set)               # name, group, source, colour, height, width
training_set_version <- "1"
matplotlib_data <- "/usr/share/matplotlib/mpl-data/sample_data"

training_cache <- function() {
  Sys.getenv("TARNIVEL_TRAINING_CACHE", file.path("build", "training-set"))
}

# --- sources --------------------------------------------------------------

read_magick <- function(input, size = NULL, extra = character()) {
  file <- tempfile(fileext = ".png")
  on.exit(unlink(file))
  args <- c(if (!is.null(size)) c("-size", size), if (!grepl(":", input)) input, extra,
            if (grepl(":", input)) input, "-depth", "8", file)
  status <- system2("convert", shQuote(args), stdout = FALSE, stderr = FALSE)
  if (status != 0) stop("convert failed on ", input)
  tarnivel::read_image(file)
}

rgb_only <- function(x) if (length(dim(x)) == 3) x[, , 1:3, drop = FALSE] else x
luminance <- function(x) {
  if (length(dim(x)) == 2) return(x)
  if (dim(x)[3] < 3) return(x[, , 1])
  0.299 * x[, , 1] + 0.587 * x[, , 2] + 0.114 * x[, , 3]
}
crop <- function(x, rows, cols) {
  if (length(dim(x)) == 3) x[rows, cols, , drop = FALSE] else x[rows, cols]
}
rescaled <- function(x) (x - min(x)) / (max(x) - min(x))

# Resizes through ImageMagick's Lanczos filter.
resized <- function(x, height, width) {
  file <- tempfile(fileext = ".png")
  on.exit(unlink(file))
  tarnivel::write_image(x, file)
  image <- read_magick(file, extra = c("-filter", "Lanczos", "-resize", paste0(width, "x", height, "!")))
  if (length(dim(x)) == 3) rgb_only(image) else if (length(dim(image)) == 3) image[, , 1] else image
}

# An array `python3` prints from one of matplotlib's sample files.
read_npz <- function(file, key) {
  out <- tempfile()
  on.exit(unlink(out))
  code <- sprintf(paste0("import numpy as np; a = np.load('%s')['%s'].astype('<f8'); ",
                         "open('%s', 'wb').write(np.array(a.shape, '<f8').tobytes() + a.tobytes())"),
                  file.path(matplotlib_data, file), key, out)
  system2(Sys.getenv("PYTHON", "/usr/bin/python3"), c("-c", shQuote(code)))
  values <- readBin(out, "double", n = file.size(out) / 8)
  shape <- values[1:2]
  matrix(values[-(1:2)], shape[1], shape[2], byrow = TRUE)
}

read_mri <- function() {
  connection <- gzfile(file.path(matplotlib_data, "s1045.ima.gz"), "rb")
  on.exit(close(connection))
  values <- readBin(connection, "integer", n = 65536, size = 2, signed = FALSE, endian = "big")
  rescaled(matrix(values, 256, 256, byrow = TRUE))
}

# --- synthetic images -----------------------------------------------------

grid_of <- function(height, width, f) outer(seq_len(height) - 1, seq_len(width) - 1, f)

checker <- function(side, square) {
  grid_of(side, side, function(r, c) 0.25 + 0.5 * ((r %/% square + c %/% square) %% 2))
}

oblique_grating <- function(side, period, angle) {
  grid_of(side, side, function(r, c) {
    0.5 + 0.35 * sin(2 * pi * (c * cos(angle) + r * sin(angle)) / period)
  })
}

# Gaussian noise filtered to a power spectrum falling as 1 / f^slope.
spectral_field <- function(side, slope, seed) {
  white <- withr::with_seed(seed, matrix(stats::rnorm(side^2), side, side))
  k <- c(0:(side / 2), -((side / 2 - 1):1))
  radius <- sqrt(outer(k^2, k^2, "+"))
  radius[1, 1] <- 1
  shaped <- stats::fft(white) / radius^slope
  shaped[1, 1] <- 0
  rescaled(Re(stats::fft(shaped, inverse = TRUE)))
}

marble <- function(side, seed) {
  turbulence <- spectral_field(side, 1.5, seed)
  grid_of(side, side, function(r, c) 0.5 + 0.4 * sin(c / 9 + 12 * turbulence[cbind(r + 1, c + 1)]))
}

colour_of <- function(...) {
  planes <- list(...)
  array(unlist(planes), c(dim(planes[[1]]), length(planes)))
}

# Stars of many brightnesses on faint nebulosity: an astronomical field.
star_field <- function(side, stars, seed) {
  withr::with_seed(seed, {
    rows <- stats::runif(stars, 1, side)
    cols <- stats::runif(stars, 1, side)
    peak <- stats::rexp(stars, 6)
    width <- stats::runif(stars, 0.8, 2.5)
  })
  field <- 0.05 + 0.25 * spectral_field(side, 2, seed + 1)
  r <- seq_len(side)
  for (i in seq_len(stars)) {
    near <- abs(r - rows[i]) < 6 * width[i]
    across <- abs(r - cols[i]) < 6 * width[i]
    field[near, across] <- field[near, across] +
      peak[i] * exp(-outer((r[near] - rows[i])^2, (r[across] - cols[i])^2, "+") / (2 * width[i]^2))
  }
  pmin(field, 1)
}

gaussian_bumps <- function(side, seed) {
  withr::with_seed(seed, {
    centres <- matrix(stats::runif(16, 0, side), 8)
    widths <- stats::runif(8, side / 12, side / 4)
    heights <- stats::runif(8, -1, 1)
  })
  field <- grid_of(side, side, function(r, c) 0 * r)
  for (i in 1:8) {
    field <- field + heights[i] * grid_of(side, side, function(r, c) {
      exp(-((r - centres[i, 1])^2 + (c - centres[i, 2])^2) / (2 * widths[i]^2))
    })
  }
  0.1 + 0.8 * rescaled(field)
}

radial <- function(side) {
  centre <- (side - 1) / 2
  d <- grid_of(side, side, function(r, c) sqrt((r - centre)^2 + (c - centre)^2))
  0.15 + 0.7 * d / max(d)
}

# A page of text (and optionally a chart) drawn by R's PNG device.
document <- function(width, height, pointsize, seed, chart = FALSE, colour = FALSE) {
  file <- tempfile(fileext = ".png")
  on.exit(unlink(file))
  words <- c("the", "noise", "patch", "image", "of", "and", "weights", "search", "window",
             "denoise", "mean", "pixel", "level", "estimate", "filter", "texture", "a", "in")
  grDevices::png(file, width = width, height = height, pointsize = pointsize, type = "cairo")
  graphics::par(mar = c(1, 1, 1, 1))
  withr::with_seed(seed, {
    if (chart) {
      graphics::layout(matrix(1:2, 2))
      x <- seq(0, 10, length.out = 200)
      graphics::plot(x, sin(x) + stats::rnorm(200, 0, 0.1), type = "l", lwd = 2,
                     col = if (colour) "firebrick" else "black", xlab = "", ylab = "")
      graphics::lines(x, cos(x), col = if (colour) "steelblue" else "grey40", lwd = 2)
    }
    graphics::plot.new()
    lines <- 30 %/% (if (chart) 2 else 1)
    for (i in seq_len(lines)) {
      text <- paste(sample(words, 14, replace = TRUE), collapse = " ")
      graphics::text(0, 1 - i / (lines + 1), text, adj = 0,
                     col = if (colour && i %% 5 == 0) "darkblue" else "black")
    }
  })
  grDevices::dev.off()
  x <- rgb_only(tarnivel::read_image(file))
  if (colour) x else luminance(x)
}

tiled <- function(x, height, width) {
  rows <- (seq_len(height) - 1) %% nrow(x) + 1
  cols <- (seq_len(width) - 1) %% ncol(x) + 1
  crop(x, rows, cols)
}

magick_pattern <- function(name, side) luminance(rgb_only(read_magick(paste0("pattern:", name),
                                                                     paste0(side, "x", side))))
magick_tile <- function(pattern, side) {
  read_magick(paste0("tile:", pattern), paste0(side, "x", side))
}

# --- the set --------------------------------------------------------------

# name = list(group, source, function() image). The source keeps crops of
# one photograph on one side of a cross-validation split.
training_recipes <- function(data_dir = "/work/shared/data") {
  camera <- function() tarnivel::read_image(file.path(data_dir, "camera.png"))
  astronaut <- function() rgb_only(tarnivel::read_image(file.path(data_dir, "astronaut.png")))
  hopper <- function() rgb_only(read_magick(file.path(matplotlib_data, "grace_hopper.jpg")))
  fluo <- function(side, cells) tarnivel:::fluorescence_cells(side, cells)
  list(
    camera = list("photo", "camera", camera),
    camera_small = list("photo", "camera", function() resized(camera(), 256, 256)),
    astronaut = list("photo", "astronaut", astronaut),
    astronaut_grey = list("photo", "astronaut", function() luminance(astronaut())),
    astronaut_crop = list("photo", "astronaut", function() crop(astronaut(), 1:256, 257:512)),
    astronaut_large = list("photo", "astronaut", function() resized(astronaut(), 1200, 1200)),
    hopper = list("photo", "hopper", function() crop(hopper(), 45:556, 1:512)),
    hopper_grey = list("photo", "hopper", function() resized(luminance(hopper()), 300, 256)),
    hopper_face = list("photo", "hopper", function() crop(hopper(), 101:356, 129:384)),
    wizard = list("photo", "wizard", function() crop(rgb_only(read_magick("wizard:")), 101:500, 1:265)),
    logo = list("document", "logo", function() rgb_only(read_magick("logo:"))),
    logo_grey = list("document", "logo", function() luminance(rgb_only(read_magick("logo:")))),
    checker_3 = list("texture", "checker", function() checker(256, 3)),
    checker_8 = list("texture", "checker", function() checker(256, 8)),
    grating_6 = list("texture", "grating", function() oblique_grating(256, 6, pi / 7)),
    grating_15 = list("texture", "grating", function() oblique_grating(384, 15, pi / 5)),
    bricks = list("texture", "pattern", function() magick_pattern("bricks", 256)),
    hexagons = list("texture", "pattern", function() magick_pattern("hexagons", 256)),
    crosshatch = list("texture", "pattern", function() magick_pattern("crosshatch45", 300)),
    colour_checks = list("texture", "checker", function() {
      colour_of(checker(256, 5), oblique_grating(256, 9, pi / 3), checker(256, 11))
    }),
    colour_gratings = list("texture", "grating", function() {
      colour_of(oblique_grating(320, 7, 0.3), oblique_grating(320, 11, 1.1),
                oblique_grating(320, 17, 2))
    }),
    granite = list("texture", "granite", function() rgb_only(magick_tile("granite:", 256))),
    granite_grey = list("texture", "granite", function() luminance(rgb_only(magick_tile("granite:", 384)))),
    marble = list("texture", "marble", function() marble(256, 11)),
    marble_colour = list("texture", "marble", function() {
      m <- marble(384, 12)
      colour_of(0.9 * m + 0.05, 0.7 * m + 0.1, 0.5 * m + 0.2)
    }),
    rough_field = list("texture", "spectral", function() spectral_field(256, 0.8, 13)),
    rough_colour = list("texture", "spectral", function() {
      colour_of(spectral_field(512, 0.9, 14), spectral_field(512, 1, 15), spectral_field(512, 1.1, 16))
    }),
    plasma = list("texture", "plasma", function() {
      rgb_only(read_magick("plasma:fractal", "512x512", c("-seed", "17")))
    }),
    text_page = list("document", "text", function() document(512, 512, 12, 21)),
    text_small = list("document", "text", function() document(256, 320, 9, 22)),
    text_large = list("document", "text", function() document(1024, 768, 14, 23)),
    chart_page = list("document", "chart", function() document(512, 640, 12, 24, chart = TRUE)),
    chart_colour = list("document", "chart", function() {
      document(600, 512, 12, 25, chart = TRUE, colour = TRUE)
    }),
    text_colour = list("document", "text", function() document(400, 400, 11, 26, colour = TRUE)),
    elevation = list("smooth", "elevation", function() rescaled(read_npz("jacksboro_fault_dem.npz", "elevation"))),
    topography = list("smooth", "elevation", function() {
      resized(rescaled(read_npz("topobathy.npz", "topo")), 273, 360)
    }),
    mri = list("smooth", "mri", read_mri),
    stars = list("smooth", "stars", function() star_field(512, 400, 31)),
    stars_colour = list("smooth", "stars", function() {
      s <- star_field(384, 250, 32)
      colour_of(s, 0.9 * s + 0.05 * spectral_field(384, 2, 33), 0.8 * s)
    }),
    bumps = list("smooth", "bumps", function() gaussian_bumps(256, 34)),
    bumps_colour = list("smooth", "bumps", function() {
      colour_of(gaussian_bumps(320, 35), gaussian_bumps(320, 36), gaussian_bumps(320, 37))
    }),
    gradient = list("smooth", "gradient", function() radial(300)),
    clouds_wide = list("smooth", "spectral", function() {
      crop(spectral_field(2048, 2.2, 38), 1:1000, 1:2000)
    }),
    cells = list("microscopy", "cells", function() fluo(512, 40)),
    cells_small = list("microscopy", "cells", function() fluo(256, 14)),
    cells_dense = list("microscopy", "cells", function() fluo(384, 90)),
    cells_colour = list("microscopy", "cells", function() {
      colour_of(fluo(448, 30), 0.6 * fluo(448, 55), fluo(448, 12))
    })
  )
}

# Builds the images missing from the cache and returns them all.
training_set <- function(names = NULL, cache = training_cache(), data_dir = "/work/shared/data") {
  recipes <- training_recipes(data_dir)
  if (!is.null(names)) recipes <- recipes[names]
  folder <- file.path(cache, paste0("v", training_set_version))
  dir.create(folder, showWarnings = FALSE, recursive = TRUE)
  images <- lapply(names(recipes), function(name) {
    file <- file.path(folder, paste0(name, ".rds"))
    if (file.exists(file)) return(readRDS(file))
    image <- pmin(pmax(recipes[[name]][[3]](), 0), 1)
    saveRDS(image, file)
    image
  })
  names(images) <- names(recipes)
  attr(images, "catalogue") <- data.frame(
    image = names(recipes),
    group = vapply(recipes, `[[`, "", 1),
    source = vapply(recipes, `[[`, "", 2),
    colour = vapply(images, function(x) length(dim(x)) == 3, TRUE),
    height = vapply(images, nrow, 1L),
    width = vapply(images, ncol, 1L),
    row.names = NULL
  )
  images
}

catalogue <- function(set) attr(set, "catalogue")

# Gaussian noise of 8-bit level sigma8, unclipped, from a seed fixed per
# image and level.
training_noisy <- function(clean, name, sigma8) {
  seed <- sum(utf8ToInt(name) * seq_along(utf8ToInt(name))) + 1000L * sigma8
  clean + withr::with_seed(seed, sigma8 / 255 * array(stats::rnorm(length(clean)), dim(clean)))
}
