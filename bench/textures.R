# The fixed set of clean images the tuning is measured on, beside the whole
# photographs: regular textures the presets were not set on, a smooth
# gradient, and 128 x 128 tiles of the photographs. Values in [0, 1]; the
# same every time (no random numbers). Noise is added by noisy_case().
#   source("bench/textures.R"); images <- tuning_textures("/work/shared/data")
texture_side <- 128L

checkerboard <- function(square, side = texture_side) {
  outer(seq_len(side) - 1, seq_len(side) - 1,
        function(r, c) 0.3 + 0.4 * ((r %/% square + c %/% square) %% 2))
}

# Oblique so that neither rows nor columns repeat the pattern exactly.
grating <- function(period, side = texture_side, angle = pi / 6) {
  outer(seq_len(side) - 1, seq_len(side) - 1, function(r, c) {
    0.5 + 0.3 * sin(2 * pi * (c * cos(angle) + r * sin(angle)) / period)
  })
}

radial_gradient <- function(side = texture_side) {
  centre <- (side + 1) / 2
  distance <- outer(seq_len(side), seq_len(side),
                    function(r, c) sqrt((r - centre)^2 + (c - centre)^2))
  0.2 + 0.6 * distance / max(distance)
}

# Tiles at fixed places: the camera's tripod and coat, the astronaut's
# shuttle and suit (colour).
photo_tiles <- list(
  camera_tripod = list("camera.png", 193, 193),
  camera_coat = list("camera.png", 385, 1),
  astronaut_shuttle = list("astronaut.png", 1, 385),
  astronaut_suit = list("astronaut.png", 257, 129)
)

tuning_textures <- function(data_dir = "/work/shared/data") {
  images <- list(checker_2 = checkerboard(2), checker_4 = checkerboard(4),
                 checker_8 = checkerboard(8), grating_5 = grating(5), grating_10 = grating(10),
                 grating_20 = grating(20), radial_gradient = radial_gradient())
  for (name in names(photo_tiles)) {
    tile <- photo_tiles[[name]]
    photo <- tarnivel::read_image(file.path(data_dir, tile[[1]]))
    rows <- tile[[2]] - 1 + seq_len(texture_side)
    cols <- tile[[3]] - 1 + seq_len(texture_side)
    images[[name]] <- if (length(dim(photo)) == 2) photo[rows, cols] else
      photo[rows, cols, 1:3, drop = FALSE]
  }
  images
}

texture_sigmas <- c(10, 20, 30, 50)

# Gaussian noise of sigma8 / 255, unclipped, from a fixed seed per level.
noisy_case <- function(clean, sigma8) {
  sigma <- sigma8 / 255
  clean + withr::with_seed(2026 + sigma8, sigma * array(rnorm(length(clean)), dim(clean)))
}
