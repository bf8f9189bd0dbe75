# Extracted from test-nlmeans.R:198

# setup ------------------------------------------------------------------------
library(testthat)
test_env <- simulate_test_env(package = "tarnivel", path = "..")
attach(test_env, warn.conflicts = FALSE)

# test -------------------------------------------------------------------------
grey <- with_noise(camera_crop(1:40, 1:48), 0.08)
rgb <- with_noise(astronaut_crop(1:40, 1:48), 0.08)
holed <- grey
holed[5:9, 7] <- NA
for (x in list(grey, rgb, as_8bit(rgb), array(c(grey, grey, grey), c(dim(grey), 3)), holed)) {
    expect_identical(nlmeans(x), nlmeans(x, sigma = estimate_sigma(x)))
  }
set.seed(1)
binary <- matrix(rbinom(1600, 1, 0.5), 40) * 1
sparse <- matrix(runif(1600), 40)
sparse[sample(1600, 500)] <- NA
errors <- list(list(binary, "above the presets' range"),
                 list(sparse, "too few to estimate its noise"),
                 list(round(grey * 4) / 4, "looks noise-free"))
for (e in errors) expect_error(nlmeans(e[[1]]), e[[2]])
