tiled <- function(x, ...) {
  d <- dim(x)
  tarnivel:::denoise_tiled(tarnivel:::array_source(x),
                           tarnivel:::array_sink(c(d[1:2], if (length(d) > 2) d[3] else 1L)), ...)
}

# Compared before any quantisation: the in-memory result of doubles.
expect_tiled_equal <- function(x, ..., tiles = c(7, 16, 33, 100)) {
  reference <- nlmeans(x, ..., passes = 1, threads = 2)
  white <- attr(reference, "nlmeans")$white
  for (tile in tiles) {
    out <- tiled(x, ..., tile = tile, threads = 2)
    expect_identical(is.na(out), is.na(array(reference, dim(out))), label = paste("NA of tile", tile))
    gap <- max(c(0, abs(out - reference)), na.rm = TRUE)
    expect_lt(gap, 1e-5 * white, label = paste("tile", tile))
    expect_equal(attr(out, "nlmeans")[c("sigma", "white")],
                 attr(reference, "nlmeans")[c("sigma", "white")])
  }
}

colour_60x45 <- function(sigma, seed = 1) with_noise(astronaut_crop(1:60, 201:245), sigma, seed)
# Whole numbers of the 8-bit grid, as doubles, which the engine maps as
# they are.
grey_60x45 <- function(sigma, seed = 2) {
  round(with_noise(camera_crop(161:220, 201:245), sigma, seed) * 255)
}

test_that("tiles of any size give the in-memory result, edges and corners included", {
  skip_under_valgrind()
  cases <- expand.grid(image = c("colour", "grey"), sigma = c(10, 30, 60), stringsAsFactors = FALSE)
  for (k in seq_len(nrow(cases))) {
    case <- cases[k, ]
    if (case$image == "colour") {
      expect_tiled_equal(colour_60x45(case$sigma / 255), sigma = case$sigma / 255)
    } else {
      expect_tiled_equal(grey_60x45(case$sigma / 255), sigma = case$sigma)
    }
  }
})

test_that("bands written a few rows at a time, as on wide images, give the same result", {
  local_mocked_bindings(write_chunk_rows = function(d) 3L, .package = "tarnivel")
  expect_tiled_equal(colour_60x45(20 / 255), sigma = 20 / 255, tiles = c(7, 16))
})

test_that("an output pixel depends on the input within 2 * window + bloc and no further", {
  x <- grey_60x45(20 / 255)
  for (p in list(c(1, 3), c(2, 5))) {
    halo <- 2 * p[1] + p[2]
    base <- nlmeans(x, 20, window = p[1], bloc = p[2], passes = 1, threads = 1)[30, 22]
    at <- function(dy, dx) {
      y <- x
      y[30 + dy, 22 + dx] <- y[30 + dy, 22 + dx] + 100
      nlmeans(y, 20, window = p[1], bloc = p[2], passes = 1, threads = 1)[30, 22]
    }
    expect_identical(at(halo + 1, 0), base)
    expect_identical(at(-halo - 1, halo + 1), base)
    # At the corner of the reach, still within it, the pixel is felt.
    expect_false(identical(at(-halo, -halo), base))
  }
})

test_that("windows and blocs given, and sigma estimated, keep the equality", {
  x <- colour_60x45(20 / 255)
  parameters <- list(c(1, 2), c(3, 7), c(0, 5), c(5, 1))
  for (p in parameters) {
    expect_tiled_equal(x, sigma = 20 / 255, window = p[1], bloc = p[2], tiles = c(7, 23))
  }
  expect_tiled_equal(x, tiles = c(9, 40))
  # A tile beyond the image, up to the largest integer, is the whole image.
  expect_tiled_equal(x, sigma = 20 / 255, tiles = .Machine$integer.max)
  expect_tiled_equal(grey_60x45(25 / 255), tiles = c(8, 31))
})

test_that("sigma estimated on an image whose grid patches stand apart is the in-memory one", {
  # 1300 x 1000 pixels: the estimate's grid steps past its patches' side.
  x <- with_noise(astronaut_crop(rep(1:65, 20), rep(201:250, 20)), 15 / 255, seed = 4)
  expect_gte(tarnivel:::patch_grid(nrow(x), ncol(x))[1], 7)
  out <- tiled(x[, , 1], window = 1, bloc = 2, tile = 600, threads = 2)
  expect_identical(attr(out, "nlmeans")$sigma, estimate_sigma(x[, , 1], threads = 2))
})

test_that("missing pixels fill as in memory, holes wider than the halo included", {
  x <- colour_60x45(20 / 255)
  x[10:40, 5:30, ] <- NA
  x[50, , 2] <- NaN
  x[cbind(c(3, 55, 58), c(44, 2, 40), c(1, 3, 2))] <- NA
  expect_tiled_equal(x, sigma = 20 / 255, tiles = c(7, 16, 100))
  # Every sample of a plane missing: it stays so, as in memory.
  y <- x
  y[, , 3] <- NA
  expect_tiled_equal(y, sigma = 20 / 255, tiles = c(16, 100))
  g <- grey_60x45(20 / 255)
  g[20:50, 1:45] <- NA
  expect_tiled_equal(g, sigma = 20, tiles = c(7, 33))
})

test_that("grey stored as colour stays grey, alpha is kept and integers are rounded", {
  grey <- grey_60x45(20 / 255)
  rgba <- array(c(grey, grey, grey, rep(255, length(grey))), c(dim(grey), 4))
  # A tile whose planes happen to agree is still colour when the image is not.
  colour <- rgba[, , 1:3]
  colour[60, 45, 2] <- 0
  expect_tiled_equal(rgba, sigma = 20, tiles = c(16, 33))
  expect_tiled_equal(colour, sigma = 20, tiles = c(16, 33))
  integers <- grey
  storage.mode(integers) <- "integer"
  out <- tiled(integers, sigma = 20, tile = 16, threads = 2)
  expect_identical(unclass(out)[seq_along(integers)], as.double(nlmeans(integers, 20, passes = 1, threads = 2)))
})

test_that("an image that fits the budget is denoised in memory, bit for bit", {
  x <- colour_60x45(20 / 255)
  out <- tiled(x, sigma = 20 / 255, memory = 1, threads = 2)
  expect_identical(as.vector(out), as.vector(nlmeans(x, 20 / 255, passes = 1, threads = 2)))
})

test_that("the tile side is the largest within the budget, and a budget below one tile says the least", {
  d <- c(40000L, 40000L, 1L)
  for (budget in c(0.5, 2, 8)) {
    tile <- tarnivel:::budget_tile(budget, 16, d)
    expect_lte(tarnivel:::tiled_bytes(tile, 16, d), tarnivel:::usable_bytes(budget))
    expect_gt(tarnivel:::tiled_bytes(tile + 1, 16, d), tarnivel:::usable_bytes(budget))
  }
  expect_lt(tarnivel:::budget_tile(2, 16, d, wave = 6), tarnivel:::budget_tile(2, 16, d))
  least <- tarnivel:::tiled_bytes(1, 16, d) / 1024^3
  expect_error(tarnivel:::budget_tile(least / 2, 16, d),
               paste0("at least ", format(signif(least, 3)), " GB"))
  expect_error(tiled(colour_60x45(0.1), sigma = 0.1, memory = 1e-6),
               "too small for one tile with its halo.*at least")
})

test_that("the default budget is a share of the memory the system can give", {
  meminfo <- withr::local_tempfile()
  writeLines(c("MemTotal:       16000000 kB", "MemAvailable:    8388608 kB"), meminfo)
  expect_equal(tarnivel:::available_memory_gb(meminfo), 8)
  expect_true(is.na(tarnivel:::available_memory_gb(file.path(meminfo, "none"))))
  expect_gt(tarnivel:::resolve_memory(NULL), 0)
  expect_identical(tarnivel:::resolve_memory(3), 3)
})

# A source whose reads of the tile at `row` fail `failures` times.
failing_source <- function(x, row, failures) {
  count <- new.env()
  count$left <- failures
  structure(list(data = x, row = row, count = count),
            class = c("test_failing_source", "tarnivel_array_source"))
}

register_failing_source <- function() {
  registerS3method("source_read", "test_failing_source", function(src, rows, cols) {
    if (src$row %in% rows && length(rows) < nrow(src$data) && src$count$left > 0) {
      src$count$left <- src$count$left - 1
      stop("the disk did not answer")
    }
    NextMethod()
  }, envir = asNamespace("tarnivel"))
}

local_plan <- function(..., envir = parent.frame()) {
  old <- future::plan(...)
  withr::defer(future::plan(old), envir = envir)
}

test_that("future's workers give the sequential output, and a failing tile is tried once more", {
  skip_if_not_installed("future")
  skip_under_valgrind("the workers run outside valgrind")
  x <- colour_60x45(20 / 255)
  sequential <- tiled(x, sigma = 20 / 255, tile = 16, threads = 2)
  local_plan("multisession", workers = 2)
  expect_identical(tiled(x, sigma = 20 / 255, tile = 16, parallel = "future"), sequential)
  local_plan("sequential")
  register_failing_source()
  sink <- tarnivel:::array_sink(dim(x))
  once <- tarnivel:::denoise_tiled(failing_source(x, 30, 1), sink, sigma = 20 / 255,
                                   tile = 16, parallel = "future", threads = 2)
  expect_identical(once, sequential)
  sink <- tarnivel:::array_sink(dim(x))
  expect_error(tarnivel:::denoise_tiled(failing_source(x, 30, 2), sink, sigma = 20 / 255,
                                        tile = 16, parallel = "future", threads = 2),
               "tile 4 \\(rows 17-32, columns 1-16\\) failed: the disk did not answer")
  expect_null(sink$bands)
})

test_that("a tile that fails in this process fails the call, named", {
  register_failing_source()
  x <- colour_60x45(20 / 255)
  sink <- tarnivel:::array_sink(dim(x))
  expect_error(tarnivel:::denoise_tiled(failing_source(x, 30, 1), sink, sigma = 20 / 255,
                                        tile = 16, threads = 2),
               "tile 4 \\(rows 17-32, columns 1-16\\) failed: the disk did not answer")
  expect_null(sink$bands)
})

test_that("progress is told once a tile", {
  skip_if_not_installed("progressr")
  steps <- 0
  withr::local_options(progressr.enable = TRUE)
  progressr::with_progress(withCallingHandlers(
    tiled(colour_60x45(0.1), sigma = 0.1, tile = 16, threads = 2),
    progression = function(p) if (identical(p$type, "update")) steps <<- steps + p$amount
  ), handlers = progressr::handler_void())
  expect_identical(steps, 12)
})
