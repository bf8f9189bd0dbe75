# Crops of the shipped photographs and noisy versions of them, with a fixed
# seed so that every run sees the same noise.
sample_photo <- function(name) {
  read_image(system.file("extdata", name, package = "tarnivel"))
}

camera_crop <- function(rows = 161:224, cols = 201:264) {
  sample_photo("camera.png")[rows, cols]
}

astronaut_crop <- function(rows = 1:64, cols = 201:264) {
  sample_photo("astronaut.png")[rows, cols, ]
}

with_noise <- function(clean, sigma, seed = 42) {
  withr::with_seed(seed, add_noise(clean, sigma))
}

as_8bit <- function(x) {
  y <- round(x * 255)
  storage.mode(y) <- "integer"
  y
}

# The denoiser adds estimates in single precision and in an order that the
# threads decide, so repeated runs agree to a few units of 1e-7.
float_tolerance <- 1e-5
