test_that("the synthetic volumes are cubes of grey values in [0, 1], the same on every call", {
  makers <- list(phantom = tarnivel:::phantom_volume, texture = tarnivel:::texture_volume)
  for (name in names(makers)) {
    v <- makers[[name]](20)
    expect_identical(dim(v), c(20L, 20L, 20L), label = name)
    expect_true(all(v >= 0 & v <= 1), label = name)
    expect_identical(v, makers[[name]](20), label = name)
  }
})

test_that("the phantom has its background outside the shell and many levels inside", {
  v <- tarnivel:::phantom_volume(64)
  expect_identical(c(v[1, 1, 1], v[32, 32, 1], v[32, 1, 32]), rep(0.05, 3))
  expect_identical(v[32, 32, 6], 0.85)
  expect_gt(length(unique(round(as.vector(v), 2))), 10)
})

test_that("each video frame is the previous one moved by the pan's step", {
  v <- tarnivel:::video_volume(frames = 4, size = 40, step = c(1L, 2L))
  expect_identical(dim(v), c(40L, 40L, 4L))
  for (f in 2:4) expect_identical(v[1:39, 1:38, f], v[2:40, 3:40, f - 1])
  expect_false(identical(v[, , 1], v[, , 2]))
  expect_error(tarnivel:::video_volume(frames = 400, size = 256), "pixels")
})

test_that("noise is drawn under its own seed and leaves the caller's random numbers alone", {
  clean <- tarnivel:::phantom_volume(24)
  set.seed(3)
  before <- .Random.seed
  noisy <- tarnivel:::noisy_volume(clean, 20 / 255, seed = 5)
  expect_identical(.Random.seed, before)
  expect_identical(noisy, tarnivel:::noisy_volume(clean, 20 / 255, seed = 5))
  expect_false(identical(noisy, tarnivel:::noisy_volume(clean, 20 / 255, seed = 6)))
  expect_identical(dim(noisy), dim(clean))
  expect_equal(sd(noisy - clean), 20 / 255, tolerance = 0.02)
})
