# The registered .Call routine, reached the way the package's R code reaches
# it. Its defaults are a small worked example with a known answer.
example_pixels <- c(100L, 112L, 136L, 250L)

routine_args <- function(pixels = example_pixels, width = 4L, height = 1L,
                         channels = 1L, sigma = 10, use_presets = FALSE,
                         window = 1L, bloc = 1L, filter = 0.4) {
  list(pixels, width, height, channels, sigma, use_presets, window, bloc, filter)
}

call_routine <- function(args) {
  do.call(.Call, c(list("_tarnivel_rcpp_nlmeans"), args, PACKAGE = "tarnivel"))
}

routine <- function(...) call_routine(routine_args(...))

# A 4 x 4 grey image and a colour one whose planes all differ.
grey_plane <- c(12L, 200L, 37L, 90L, 140L, 66L, 255L, 3L,
                71L, 180L, 25L, 119L, 48L, 230L, 160L, 9L)
colour_planes <- c(grey_plane, rev(grey_plane), (grey_plane * 7L) %% 256L)

cpp_error_classes <- function(type) c(type, "C++Error", "error", "condition")

test_that("the library's first .Call routine is the one of nine arguments", {
  routines <- getDLLRegisteredRoutines("tarnivel")
  expect_identical(lengths(unclass(routines))[c(".C", ".Fortran", ".External")],
                   c(.C = 0L, .Fortran = 0L, .External = 0L))
  # The rows after it are the package's own routines.
  expect_true(all(c("_tarnivel_denoise_image", "_tarnivel_estimate_sigma") %in%
                    names(routines$.Call)))
  routine_info <- routines$.Call[[1]]
  expect_identical(routine_info$name, "_tarnivel_rcpp_nlmeans")
  expect_identical(routine_info$numParameters, 9L)
  expect_true(is.loaded("_tarnivel_rcpp_nlmeans", PACKAGE = "tarnivel"))
})

test_that("R reaches no other symbol the library exports", {
  # Plain and mangled names that all exist in the shared library.
  for (symbol in c("R_init_tarnivel", "mt_init_genrand", "_mt19937ar_tag",
                   "_Z13nlmeans_orvekiiffPPfS0_iii", "nlmeans_orvek")) {
    expect_false(is.loaded(symbol, PACKAGE = "tarnivel"), label = symbol)
    expect_error(getNativeSymbolInfo(symbol, "tarnivel"), "no such symbol")
  }
})

test_that("R refuses a call with other than nine arguments", {
  args <- routine_args()
  for (given in list(args[-9], c(args, list(0.4)))) {
    expect_error(call_routine(given),
                 sprintf("Incorrect number of arguments \\(%d\\), expecting 9",
                         length(given)))
  }
})

test_that("the worked example denoises to its known values", {
  expect_identical(routine()$denoised, c(106, 116, 124, 250))
})

test_that("the result is a plain named list of the geometry, values and parameters", {
  result <- routine(window = 2L, bloc = 3L, filter = 0.7, sigma = 20.1)
  expect_identical(names(attributes(result)), "names")
  expect_identical(
    vapply(result, typeof, ""),
    c(width = "integer", height = "integer", channels = "integer",
      denoised = "double", sigma = "double", filter = "double",
      window = "integer", bloc = "integer"))
  expect_identical(
    result[-4],
    list(width = 4L, height = 1L, channels = 1L, sigma = 20.100000381469727,
         filter = 0.699999988079071, window = 2L, bloc = 3L))
  expect_length(result$denoised, 4L)
})

test_that("channel reduction and grey detection choose the planes denoised", {
  distinct <- c(grey_plane, rev(grey_plane), rev(grey_plane) + 1L)
  almost_grey <- rep(grey_plane, 3L)
  almost_grey[48] <- almost_grey[48] + 1L
  with_na <- rep(grey_plane, 3L)
  with_na[20] <- NA_integer_
  # 2^24 + 1 rounds to 2^24 in single precision, where planes are compared.
  float_equal <- c(16777216L, 16777217L, 16777216L)
  # Name, pixels, channels given, planes expected and, where planes are
  # dropped, the planes that alone give the same result.
  cases <- list(
    list("three equal planes", rep(grey_plane, 3L), 3L, 1L, grey_plane),
    list("last sample differs", almost_grey, 3L, 3L),
    list("NA is equal to nothing", with_na, 3L, 3L),
    list("alpha beside grey", c(grey_plane, rev(grey_plane)), 2L, 1L, grey_plane),
    list("alpha after grey", c(rep(grey_plane, 3L), grey_plane + 1L), 4L, 1L, grey_plane),
    list("alpha after colour", c(distinct, grey_plane), 4L, 3L, distinct),
    list("longer than needed", c(grey_plane, 1L, 2L), 1L, 1L, grey_plane)
  )
  for (case in cases) {
    result <- routine(pixels = case[[2]], width = 4L, height = 4L, channels = case[[3]])
    expect_identical(result$channels, case[[4]], label = case[[1]])
    expect_length(result$denoised, 16L * case[[4]])
    if (length(case) < 5) next
    alone <- routine(pixels = case[[5]], width = 4L, height = 4L, channels = case[[4]])
    expect_equal(result$denoised, alone$denoised, tolerance = 1e-6, label = case[[1]])
  }
  float_grey <- routine(pixels = float_equal, width = 1L, height = 1L, channels = 3L)
  expect_identical(float_grey$channels, 1L)
})

test_that("empty images and images without planes denoise nothing", {
  cases <- list(
    list(width = 4L, height = 4L, channels = 0L, planes = 0L),
    list(width = 0L, height = 4L, channels = 3L, planes = 1L),
    list(width = 4L, height = 0L, channels = 4L, planes = 1L)
  )
  for (case in cases) {
    result <- routine(pixels = integer(), width = case$width, height = case$height,
                      channels = case$channels)
    expect_identical(result$channels, case$planes)
    expect_identical(result$denoised, double())
  }
})

test_that("presets follow the noise level and the kind of image", {
  grey <- list(pixels = grey_plane, channels = 1L)
  colour <- list(pixels = colour_planes, channels = 3L)
  no_planes <- list(pixels = integer(), channels = 0L)
  # Upper bounds are inclusive and compared in single precision: the next
  # float above a bound already takes the next row.
  cases <- list(
    list(grey, 15, 1L, 10L, 0.4000000059604645),
    list(grey, 15 + 2^-20, 2L, 10L, 0.4000000059604645),
    list(grey, 30, 2L, 10L, 0.4000000059604645),
    list(grey, 30 + 2^-19, 3L, 17L, 0.3499999940395355),
    list(grey, 45 + 2^-18, 4L, 17L, 0.3499999940395355),
    list(grey, 75, 4L, 17L, 0.3499999940395355),
    list(grey, 75 + 2^-17, 5L, 17L, 0.30000001192092896),
    list(grey, 100, 5L, 17L, 0.30000001192092896),
    list(grey, 100.000001, 5L, 17L, 0.30000001192092896),
    list(grey, 0, 5L, 17L, 0.30000001192092896),
    list(grey, -Inf, 5L, 17L, 0.30000001192092896),
    list(colour, 25, 1L, 10L, 0.550000011920929),
    list(colour, 25 + 2^-19, 2L, 17L, 0.4000000059604645),
    list(colour, 55 + 2^-18, 3L, 17L, 0.3499999940395355),
    list(colour, 100, 3L, 17L, 0.3499999940395355),
    list(colour, -3, 3L, 17L, 0.3499999940395355),
    list(no_planes, 10, 1L, 10L, 0.550000011920929)
  )
  for (case in cases) {
    image <- case[[1]]
    result <- routine(pixels = image$pixels, width = 4L, height = 4L,
                      channels = image$channels, sigma = case[[2]],
                      use_presets = TRUE, window = 0L, bloc = 0L, filter = 9)
    label <- sprintf("sigma %.17g, %d planes", case[[2]], image$channels)
    expect_identical(result[c("window", "bloc", "filter")],
                     list(window = case[[3]], bloc = case[[4]], filter = case[[5]]),
                     label = label)
    # The denoiser ran with the preset, not with the caller's values.
    by_hand <- routine(pixels = image$pixels, width = 4L, height = 4L,
                       channels = image$channels, sigma = case[[2]],
                       window = case[[3]], bloc = case[[4]], filter = case[[5]])
    expect_equal(result$denoised, by_hand$denoised, tolerance = 1e-6, label = label)
  }
})

test_that("without presets any sigma reaches the denoiser with the caller's values", {
  for (sigma in c(150, -5, NaN)) {
    result <- routine(sigma = sigma, window = 2L, bloc = 3L, filter = 0.7)
    expect_identical(result[c("window", "bloc", "filter")],
                     list(window = 2L, bloc = 3L, filter = 0.699999988079071))
    expect_identical(result$sigma, sigma)
  }
})

test_that("arguments are converted as R coerces them", {
  # Sigma 50 picks window 4 for a grey image; the caller's window is 1.
  window_used <- function(use_presets) routine(sigma = 50, use_presets = use_presets)$window
  expect_identical(window_used(NA), 4L)
  expect_identical(window_used(2), 4L)
  expect_identical(window_used(0), 1L)
  # Doubles are truncated toward zero; NA becomes NaN on the way to floats.
  expect_identical(routine(pixels = c(100.9, 112.2, 136.7, 250.5)), routine())
  expect_identical(routine(sigma = NA)$sigma, NaN)
  # Integer NA arrives as the most negative int: a negative image size.
  expect_error(routine(width = NA_integer_), class = "std::bad_array_new_length")
})

test_that("the caller's integer pixels are left unchanged", {
  pixels <- c(100L, 112L, 136L, 250L)
  kept <- pixels + 0L
  routine(pixels = pixels)
  expect_identical(pixels, kept)
})

test_that("each failure reaches R as a classed error and leaves nothing behind", {
  extent <- function(n) sprintf("Expecting a single value: [extent=%d].", n)
  type <- function(from, to) {
    sprintf("Not compatible with requested type: [type=%s; target=%s].", from, to)
  }
  sigma_refused <- "error :: algorithm parametrized only for values of sigma less than 100.0"
  cases <- list(
    list(list(width = "4"), "Rcpp::not_compatible", type("character", "integer")),
    list(list(use_presets = "yes"), "Rcpp::not_compatible", type("character", "logical")),
    list(list(filter = list(0.4)), "Rcpp::not_compatible", type("list", "double")),
    list(list(sigma = c(10, 20)), "Rcpp::not_compatible", extent(2L)),
    list(list(width = NULL), "Rcpp::not_compatible", extent(0L)),
    list(list(pixels = as.character(example_pixels)), "Rcpp::not_compatible",
         type("character", "integer")),
    # The invalid argument furthest right is reported; pixels come last.
    list(list(width = "4", filter = c(0.4, 0.5)), "Rcpp::not_compatible", extent(2L)),
    list(list(pixels = "x", width = NULL), "Rcpp::not_compatible", extent(0L)),
    list(list(sigma = 150, use_presets = TRUE), "Rcpp::exception", sigma_refused),
    list(list(sigma = 100 + 2^-16, use_presets = TRUE), "Rcpp::exception", sigma_refused),
    list(list(sigma = NaN, use_presets = TRUE), "Rcpp::exception", sigma_refused),
    list(list(channels = -1L), "std::bad_array_new_length", "std::bad_array_new_length"),
    list(list(pixels = integer(), width = 0L, channels = -3L),
         "std::bad_array_new_length", "std::bad_array_new_length"),
    list(list(width = -4L), "std::bad_array_new_length", "std::bad_array_new_length"),
    list(list(pixels = 1:3), "std::length_error",
         "pixels too short: needs 4 values (planes x samples per plane = 1 x 4), has 3"),
    list(list(pixels = 1:8, height = 2L, channels = 4L), "std::length_error",
         "pixels too short: needs 24 values (planes x samples per plane = 3 x 8), has 8"),
    list(list(width = 65536L, height = 65536L), "std::overflow_error",
         "image too large: width x height = 65536 x 65536 does not fit in 32 bits"),
    list(list(width = -65536L, height = -65536L), "std::overflow_error",
         "image too large: width x height = -65536 x -65536 does not fit in 32 bits"),
    list(list(width = 1000000L, height = 1000L, channels = 3L), "std::overflow_error",
         paste("image too large: samples per plane x planes = 1000000000 x 3",
               "does not fit in 32 bits"))
  )
  for (case in cases) {
    label <- paste(names(case[[1]]), collapse = ", ")
    error <- expect_error(do.call(routine, case[[1]]))
    expect_identical(class(error), cpp_error_classes(case[[2]]), label = label)
    expect_identical(conditionMessage(error), case[[3]], label = label)
    expect_identical(routine()$denoised, c(106, 116, 124, 250), label = label)
  }
})

test_that("thousands of failing and succeeding calls do not grow the process", {
  skip_if_not(file.exists("/proc/self/status"))
  # Under valgrind the resident size is valgrind's, and it checks leaks itself.
  skip_if(grepl("vgpreload", Sys.getenv("LD_PRELOAD")), "running under valgrind")
  # R objects left preserved show exactly in the cells R counts as used;
  # native memory left behind shows only in the resident size.
  footprint <- function() {
    cells <- sum(gc()[, "used"])
    status <- readLines("/proc/self/status")
    c(cells = cells,
      resident_kb = as.numeric(gsub("[^0-9]", "", grep("^VmRSS:", status, value = TRUE))))
  }
  # Every kind of exit, each with a fresh image so that anything kept alive
  # by mistake adds up: 160 kB of pixels or more a failing call, several MB a
  # successful one. Successes are few, as each starts the denoiser's threads.
  calls <- function(i) {
    pixels <- seq_len(40000L) + i
    failing <- list(
      list(sigma = 150, use_presets = TRUE),
      list(height = 201L),
      list(pixels = as.double(pixels), channels = -1L),
      list(bloc = "x")
    )
    for (args in failing) {
      args <- utils::modifyList(list(pixels = pixels, width = 200L, height = 200L), args)
      try(do.call(routine, args), silent = TRUE)
    }
    if (i %% 30 == 0) {
      routine(pixels = rep(pixels, 9L), width = 600L, height = 600L, window = 0L, bloc = 0L)
    }
  }
  for (i in 1:100) calls(i)
  before <- footprint()
  for (i in 1:600) calls(i)
  growth <- footprint() - before
  expect_lt(growth[["cells"]], 1000)
  # The heap's high-water mark may rise by some 25 MB while the denoiser's
  # threads settle into malloc arenas of their own; the native images of the
  # successes alone, if leaked, would add some 80 MB.
  expect_lt(growth[["resident_kb"]], 40000)
})
