# Synthetic volumes for the tests and the benchmarks: height x width x depth
# arrays of grey values in [0, 1], the same bits on every call. Sizes are
# arguments so that tests can make small ones.

# Nested ellipsoids of different intensities, as a head phantom has them:
# a bright shell, smooth shaded regions, textured ones (fine gratings in
# voxel units, so that small volumes keep them) and small lesions.
phantom_volume <- function(size = 128L) {
  grid <- volume_grid(size)
  x <- grid$x
  y <- grid$y
  z <- grid$z
  inside <- function(centre, radii, turn = 0) {
    u <- cos(turn) * (x - centre[1]) + sin(turn) * (y - centre[2])
    v <- -sin(turn) * (x - centre[1]) + cos(turn) * (y - centre[2])
    (u / radii[1])^2 + (v / radii[2])^2 + ((z - centre[3]) / radii[3])^2 <= 1
  }
  i <- grid$i
  j <- grid$j
  k <- grid$k
  v <- array(0.05, dim(x))
  paint <- function(region, value) v[region] <<- value[region]
  paint(inside(c(0, 0, 0), c(0.92, 0.78, 0.85)), array(0.85, dim(x)))
  paint(inside(c(0, 0, 0), c(0.84, 0.70, 0.77)), 0.35 + 0.1 * z)
  paint(inside(c(-0.35, 0.05, 0.05), c(0.35, 0.5, 0.45), turn = 0.4),
        0.62 + 0.12 * sin(2 * pi * (i + 0.5 * j + 0.3 * k) / 7))
  paint(inside(c(-0.35, 0.05, 0.05), c(0.14, 0.2, 0.18), turn = 0.4), array(0.92, dim(x)))
  paint(inside(c(0.4, -0.1, -0.1), c(0.3, 0.4, 0.35), turn = -0.3), 0.55 - 0.25 * (x - 0.4)^2)
  paint(inside(c(0.4, 0.35, 0.25), c(0.15, 0.15, 0.3)),
        0.5 + 0.15 * ((i %/% 3 + j %/% 3 + k %/% 3) %% 2))
  paint(inside(c(0.05, -0.45, 0.3), c(0.08, 0.08, 0.08)), array(0.15, dim(x)))
  paint(inside(c(0.1, 0.45, -0.35), c(0.06, 0.1, 0.06)), array(0.8, dim(x)))
  v
}

# Patterns of several scales and directions, one per octant: gratings of
# period 4, 8 and 16 voxels, a checkerboard, spherical ripples and a sum of
# incommensurate waves.
texture_volume <- function(size = 128L) {
  grid <- volume_grid(size)
  i <- grid$i
  j <- grid$j
  k <- grid$k
  octant <- 1 + (grid$x > 0) + 2 * (grid$y > 0) + 4 * (grid$z > 0)
  wave <- function(period, a, b, c) sin(2 * pi * (a * i + b * j + c * k) / period)
  radius <- sqrt(grid$x^2 + grid$y^2 + grid$z^2) * size / 2
  patterns <- list(
    wave(4, 1, 0, 0),
    wave(8, 1, 1, 0) / sqrt(2),
    wave(16, 0.6, 0.3, 1),
    2 * ((i %/% 4 + j %/% 4 + k %/% 4) %% 2) - 1,
    cos(2 * pi * radius / 6),
    (wave(5.3, 1, 0.2, 0) + wave(9.1, 0, 1, 0.4) + wave(13.7, 0.3, 0, 1)) / 3,
    wave(6, 1, 0, 0) * wave(6, 0, 1, 0) * wave(6, 0, 0, 1),
    wave(11, 1, -1, 1)
  )
  v <- array(0, dim(i))
  for (o in seq_along(patterns)) v[octant == o] <- patterns[[o]][octant == o]
  0.5 + 0.35 * v
}

# A slow pan across a photograph: frame f is the `size` x `size` crop
# moved by (f - 1) * `step` pixels (rows, columns), so that what one frame
# shows recurs in the next. The crops are centred on the photograph.
video_volume <- function(frames = 32L, size = 256L, step = c(1L, 2L),
                         photo = system.file("extdata", "camera.png", package = "tarnivel")) {
  image <- read_image(photo)
  if (length(dim(image)) == 3) image <- rowMeans(image, dims = 2)
  travel <- (frames - 1) * step
  first <- (dim(image) - size - travel) %/% 2
  if (any(first < 0)) {
    abort_arg("size", "and the pan need ", paste(size + travel, collapse = " x "),
              " pixels; the photograph has ", paste(dim(image), collapse = " x "), ".")
  }
  video <- vapply(seq_len(frames) - 1, function(f) {
    at <- first + f * step
    image[at[1] + seq_len(size), at[2] + seq_len(size)]
  }, matrix(0, size, size))
}

# `clean` with the package's Gaussian noise of `sigma` (in its units), drawn
# under `seed` without moving the caller's random numbers.
noisy_volume <- function(clean, sigma, seed = 1L) {
  noisy <- withr::with_seed(seed, add_noise(slice_stack(clean), sigma))
  array(noisy, dim(clean))
}

# Voxel indices from 0 and coordinates in [-1, 1] along each axis, centred.
volume_grid <- function(size) {
  size <- as.integer(size)
  index <- seq_len(size) - 1
  shape <- c(size, size, size)
  i <- array(index, shape)
  j <- array(rep(index, each = size), shape)
  k <- array(rep(index, each = size^2), shape)
  scale <- function(n) (2 * n - (size - 1)) / size
  list(i = i, j = j, k = k, x = scale(i), y = scale(j), z = scale(k))
}
