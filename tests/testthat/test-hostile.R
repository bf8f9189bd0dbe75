# Hostile input: every argument of the routine and of the exported functions
# given the wrong type, no value, two values, NA, NaN, Inf, a negative number
# or INT_MAX, and images of extreme shapes. Each must end in an R error or a
# sound result, never in a crash. The calls run in a child R process so that
# a crash fails the test instead of ending the suite; `make valgrind` sets
# TARNIVEL_VALGRIND to run them in the test process, where valgrind watches.

int_max <- .Machine$integer.max

hostile_values <- list(
  type = "a", empty = numeric(0), two = c(1, 2), na = NA, nan = NaN,
  inf = Inf, negative = -1, int_max = int_max
)

# Evaluates the calls in one child process and returns, for each, its value
# or its error message. If the child dies, every call is run again alone, so
# that the failure names the call that killed it.
outcomes <- function(calls) {
  run <- function(calls) {
    loadNamespace("tarnivel")
    lapply(calls, function(call) {
      tryCatch(list(value = suppressWarnings(eval(call, globalenv()))),
               error = function(e) list(error = conditionMessage(e)))
    })
  }
  if (identical(Sys.getenv("TARNIVEL_VALGRIND"), "true")) return(run(calls))
  skip_if_not_installed("callr")
  alone <- function(call) {
    tryCatch(callr::r(run, list(list(call)))[[1]],
             error = function(e) list(crash = conditionMessage(e)))
  }
  tryCatch(callr::r(run, list(calls)), error = function(e) lapply(calls, alone))
}

# Runs the cases, each a call, a label and a `judge(outcome, label)`, in one
# child and judges every outcome, after failing any case that crashed.
expect_outcomes <- function(cases) {
  results <- outcomes(lapply(cases, `[[`, "call"))
  for (i in seq_along(cases)) {
    label <- cases[[i]]$label
    expect_null(results[[i]]$crash, label = label)
    if (is.null(results[[i]]$crash)) cases[[i]]$judge(results[[i]], label)
  }
}

# --- the routine ---------------------------------------------------------

routine_base <- list(
  pixels = c(12L, 200L, 37L, 90L, 140L, 66L, 255L, 3L,
             71L, 180L, 25L, 119L, 48L, 230L, 160L, 9L),
  width = 4L, height = 4L, channels = 1L, sigma = 10, use_presets = FALSE,
  window = 1L, bloc = 2L, filter = 0.4
)

routine_call <- function(changes) {
  args <- routine_base
  args[names(changes)] <- changes
  as.call(c(list(quote(.Call), "_tarnivel_rcpp_nlmeans"), unname(args),
            list(PACKAGE = "tarnivel")))
}

# Equal where both are numbers, and missing in the same places.
same_samples <- function(a, b) {
  length(a) == length(b) && identical(is.na(a), is.na(b)) &&
    all(a[!is.na(a)] == b[!is.na(b)])
}

# What a call may give: "error"; "same", its pixels back unchanged; or
# "denoised", finite values within the range of the pixels (give or take
# single-precision rounding), NA only where the pixels hold one.
judge_routine <- function(expected, pixels) {
  force(expected)
  force(pixels)
  function(outcome, label) {
    if (expected == "error") {
      expect_true(is.character(outcome$error) && nzchar(outcome$error), label = label)
      return()
    }
    expect_null(outcome$error, label = label)
    out <- outcome$value$denoised
    input <- as.double(pixels)[seq_along(out)]
    if (expected == "same") {
      expect_true(same_samples(out, input), label = label)
      return()
    }
    expect_identical(is.na(out), is.na(input), label = label)
    slack <- 1e-6 * max(abs(input), na.rm = TRUE)
    expect_true(all(out >= min(input, na.rm = TRUE) - slack &
                      out <= max(input, na.rm = TRUE) + slack, na.rm = TRUE), label = label)
  }
}

test_that("every scalar argument of the routine survives hostile values", {
  # Columns in the order of hostile_values: type, empty, two, NA, NaN, Inf,
  # negative, INT_MAX. NA, NaN and Inf reach an int as INT_MIN, which no
  # size survives and which as a window or bloc admits no weight.
  e <- "error"
  expected <- rbind(
    width       = c(e, e, e, e, e, e, e, e),
    height      = c(e, e, e, e, e, e, e, e),
    channels    = c(e, e, e, e, e, e, e, e),
    sigma       = c(e, e, e, "same", "same", "denoised", "denoised", "denoised"),
    use_presets = c(e, e, e, "denoised", "denoised", "denoised", "denoised", "denoised"),
    window      = c(e, e, e, "same", "same", "same", "same", "denoised"),
    bloc        = c(e, e, e, "same", "same", "same", "same", "denoised"),
    filter      = c(e, e, e, "same", "same", "denoised", "denoised", "denoised")
  )
  cases <- list()
  for (arg in rownames(expected)) {
    for (i in seq_along(hostile_values)) {
      case <- list(call = routine_call(stats::setNames(hostile_values[i], arg)),
                   label = paste(arg, "=", names(hostile_values)[i]),
                   judge = judge_routine(expected[arg, i], routine_base$pixels))
      cases <- c(cases, list(case))
    }
  }
  expect_outcomes(cases)
})

test_that("the routine refuses or survives hostile pixels, sizes and shapes", {
  base <- routine_base$pixels
  with_na <- replace(base, 6, NA)
  extremes <- rep(c(-int_max, int_max), 8)
  line <- as.integer(seq_len(10000) %% 251)
  cases <- list(
    list(list(pixels = "a"), "error"),
    list(list(pixels = list(1, 2)), "error"),
    list(list(pixels = NULL), "error"),
    list(list(pixels = integer(0)), "error"),
    list(list(pixels = base[1:2]), "error"),
    list(list(pixels = base[-16]), "error"),
    list(list(pixels = base[1:12], channels = 3L), "error"),
    list(list(pixels = with_na), "denoised", with_na),
    list(list(pixels = replace(as.double(base), 6, NaN)), "denoised", with_na),
    list(list(pixels = rep(NA_integer_, 16)), "same", rep(NA_integer_, 16)),
    list(list(pixels = replace(as.double(base), 6, Inf)), "denoised", with_na),
    list(list(pixels = -base), "denoised", -base),
    list(list(pixels = extremes), "denoised", extremes),
    list(list(pixels = rep(int_max, 16)), "denoised", rep(int_max, 16)),
    # Sizes whose products leave 32 bits, or are negative.
    list(list(width = 65536L, height = 65536L), "error"),
    list(list(width = 46341L, height = 46341L), "error"),
    list(list(width = 32768L, height = 32768L, channels = 3L), "error"),
    list(list(width = int_max, height = int_max, channels = int_max), "error"),
    list(list(width = -2L, height = -8L), "error"),
    list(list(width = -65536L, height = -65536L), "error"),
    list(list(pixels = integer(0), width = 0L, height = int_max), "same", integer(0)),
    list(list(pixels = integer(0), width = int_max, height = 0L, channels = 3L),
         "same", integer(0)),
    # Extreme shapes, with the presets and with windows and blocs far
    # larger than the image.
    list(list(pixels = 7L, width = 1L, height = 1L, use_presets = TRUE), "same", 7L),
    list(list(pixels = 7L, width = 1L, height = 1L, window = int_max, bloc = int_max),
         "same", 7L),
    list(list(pixels = line, width = 1L, height = 10000L, use_presets = TRUE),
         "denoised", line),
    list(list(pixels = line, width = 10000L, height = 1L, window = int_max,
              bloc = int_max), "denoised", line),
    list(list(window = int_max, bloc = int_max), "denoised", base)
  )
  expect_outcomes(lapply(cases, function(case) {
    pixels <- if (length(case) == 3) case[[3]] else base
    list(call = routine_call(case[[1]]), label = substr(deparse1(case[[1]]), 1, 120),
         judge = judge_routine(case[[2]], pixels))
  }))
})

# --- the exported functions -----------------------------------------------

image <- local({
  set.seed(3)
  matrix(round(stats::runif(24 * 24), 3), 24, 24)
})

png_file <- function() {
  path <- tempfile(fileext = ".png")
  png::writePNG(image, path)
  path
}

not_an_image <- function() {
  path <- tempfile(fileext = ".png")
  writeLines("plain text", path)
  path
}

# A PNG cut short after its header.
truncated_png <- function() {
  path <- tempfile(fileext = ".png")
  bytes <- readBin(png_file(), "raw", n = 1e6)
  writeBin(bytes[1:60], path)
  path
}

output_png <- function() tempfile(fileext = ".png")

# Each exported function with valid arguments, what a sound result looks
# like, and extra hostile values for arguments that take images or paths.
exported <- list(
  nlmeans = list(
    args = list(x = image, sigma = 0.1, window = 1, bloc = 3, filter = 0.4, white = 1),
    sound = function(y, args) {
      identical(dim(y), dim(args$x)) && all(is.finite(y[!is.na(args$x)]))
    }
  ),
  estimate_sigma = list(
    args = list(x = image, white = 1),
    sound = function(y, args) length(y) == 1 && is.finite(y) && y >= 0
  ),
  add_noise = list(
    args = list(x = image, sigma = 0.1, clip = FALSE, white = 1),
    sound = function(y, args) identical(dim(y), dim(args$x))
  ),
  psnr = list(
    args = list(x = image, reference = image * 0.9, white = 1),
    sound = function(y, args) length(y) == 1 && !is.na(y)
  ),
  read_image = list(
    args = list(path = png_file()),
    sound = function(y, args) is.numeric(y) && length(dim(y)) %in% 2:3
  ),
  write_image = list(
    args = list(x = image, path = output_png(), white = 1, quality = 0.9),
    sound = function(y, args) file.exists(y)
  ),
  nlmeans_file = list(
    args = list(input = png_file(), output = output_png(), sigma = 0.1, overwrite = TRUE),
    sound = function(y, args) is.numeric(y)
  )
)

image_values <- list(
  character = matrix("a", 4, 4), logical = matrix(NA, 4, 4),
  list = list(image), vector = as.vector(image), empty = matrix(0, 0, 4),
  one_by_one = matrix(0.5, 1, 1), line = matrix(seq(0, 1, length.out = 10000), 1, 10000),
  column = matrix(seq(1, 0, length.out = 10000), 10000, 1), all_na = matrix(NA_real_, 8, 8),
  some_na = replace(image, 5, NA), with_inf = replace(image, 5, Inf),
  huge = image * 1e12, negative = -image, five_channels = array(0.5, c(4, 4, 5)),
  four_dims = array(0.5, c(4, 4, 3, 2)), no_frames = array(0.5, c(4, 4, 1, 0)),
  one_frame = array(image, c(dim(image), 1, 1)),
  full_range = replace(image, 1:2, c(-1e308, 1e308)), tiny = image * 1e-300
)

path_values <- list(
  blank = "", missing = file.path(tempdir(), "no-such-file.png"),
  folder = tempdir(), no_folder = file.path(tempdir(), "no-such-folder", "a.png"),
  text = not_an_image(), truncated = truncated_png(),
  wrong_extension = file.path(tempdir(), "image.gif")
)

extra_values <- list(
  x = image_values, reference = image_values,
  path = path_values, input = path_values, output = path_values
)

exported_call <- function(fun, args) {
  as.call(c(list(call("::", quote(tarnivel), as.name(fun))), args))
}

# A sound result, or an error that names the argument at fault.
judge_exported <- function(fun, arg, args) {
  force(fun)
  force(arg)
  force(args)
  function(outcome, label) {
    if (is.null(outcome$error)) {
      expect_true(exported[[fun]]$sound(outcome$value, args), label = label)
    } else {
      expect_match(outcome$error, paste0("`", arg, "`"), label = label)
    }
  }
}

test_that("every argument of the exported functions survives hostile values", {
  cases <- list()
  for (fun in names(exported)) {
    base <- exported[[fun]]$args
    for (arg in names(base)) {
      values <- c(hostile_values, extra_values[[arg]])
      for (name in names(values)) {
        args <- base
        args[arg] <- values[name]
        case <- list(call = exported_call(fun, args),
                     label = sprintf("%s(%s = %s)", fun, arg, name),
                     judge = judge_exported(fun, arg, args))
        cases <- c(cases, list(case))
      }
    }
  }
  expect_outcomes(cases)
})

# --- files the readers once took in wrong ----------------------------------

# Each once decoded into wrong values without a word, or failed with a
# message that did not say why; each must now be refused, naming the
# argument, the file and what is wrong with it.
test_that("hostile image files are refused by name, in read_image() and nlmeans_file()", {
  skip_if_not_installed("tiff")
  dir <- withr::local_tempdir()
  rgb <- write_image(array(seq(0, 1, length.out = 768), c(16, 16, 3)), file.path(dir, "rgb.tif"))
  rgb16 <- write_image(array(seq(0, 1, length.out = 768), c(16, 16, 3)), file.path(dir, "rgb16.tif"),
                       bits = 16)
  jpeg <- write_image(array(seq(0, 1, length.out = 3072), c(32, 32, 3)), file.path(dir, "rgb.jpg"))
  bytes <- readBin(jpeg, "raw", file.size(jpeg))
  middle <- length(bytes) - 40
  cut_scan <- file.path(dir, "cut_scan.jpg")
  writeBin(c(bytes[seq_len(middle)], as.raw(c(0xff, 0xd9))), cut_scan)
  files <- list(
    list(tiff_variant(rgb, "convert", "{in} -define quantum:format=signed -depth 16 {out}"),
         "holds signed 16-bit integer samples"),
    list(tiff_variant(rgb16, "convert", "{in} -interlace plane {out}"), "holds separate planes at 16"),
    list(tiff_variant(rgb, "convert", "{in} -colorspace Lab {out}"), "holds colours in the CIELAB space"),
    list(cut_scan, "could not be read as JPEG: .*Corrupt JPEG data")
  )
  loop <- file.path(dir, "loop.png")
  if (isTRUE(suppressWarnings(file.symlink(loop, loop)))) {
    files <- c(files, list(list(loop, "is a loop of symbolic links")))
  }
  cases <- list()
  for (file in files) {
    for (fun in c("read_image", "nlmeans_file")) {
      args <- if (fun == "read_image") list(path = file[[1]]) else
        list(input = file[[1]], output = file.path(dir, "out.png"), sigma = 0.1, window = 1, bloc = 1)
      judge <- local({
        named <- paste0("`", names(args)[1], "`")
        said <- c(file[[2]], basename(file[[1]]))
        function(outcome, label) {
          expect_match(outcome$error, named, fixed = TRUE, label = label)
          for (words in said) expect_match(outcome$error, words, label = label)
        }
      })
      cases <- c(cases, list(list(call = exported_call(fun, args), judge = judge,
                                  label = paste0(fun, "(", basename(file[[1]]), ")"))))
    }
  }
  expect_outcomes(cases)
  expect_false(file.exists(file.path(dir, "out.png")))
})

# Calls that once failed with a message naming no argument, or an argument
# the caller never passed; each error must match its pattern and, where
# given, not the other.
test_that("unclear errors name the argument at fault and what it expects", {
  stack <- array(image, c(dim(image), 1, 2))
  cases <- list(
    list(quote(nlmeans(image, sigma = 20)), "`sigma`.*image's units.*`sigma = 20/255`"),
    list(bquote(nlmeans_file(.(png_file()), .(output_png()), sigma = 20)),
         "`sigma`.*20/255", "`x`"),
    list(quote(nlmeans(image, sigma = 1e300, window = 1, bloc = 1, filter = 1)),
         "`sigma`.*2\\^24 x white"),
    list(quote(nlmeans(stack, sigma = 0.1, tune = TRUE)), "stacks and volumes cannot be tuned yet"),
    list(quote(nlmeans(stack[, , , 1, drop = FALSE], tune = TRUE)),
         "stacks and volumes cannot be tuned yet"),
    list(quote(tune_nlmeans(image, sigma = 0.1, seed = "a")), "`seed` must be a single whole"),
    list(quote(tune_nlmeans(image, sigma = 0.1, subsample = NA)), "`subsample` must be TRUE"),
    list(quote(nlmeans(matrix(NA_real_, 24, 24), sigma = 0.1, tune = TRUE)),
         "`x` has no colour value that is not missing"),
    list(quote(nlmeans(replace(image, 1:2, c(-1e308, 1e308)), sigma = 0.1)),
         "`x` spans .* such as -8e307 to 8e307"),
    list(quote(estimate_sigma(array(0.5, c(4, 4, 1, 0)))), "`x` has no frames"),
    list(quote(add_noise(array(0.5, c(4, 4, 1, 0)), 0.1)), "`x` has no frames"),
    list(quote(psnr(image, array(0.5, c(4, 4, 1, 0)))), "`reference` has no frames"),
    list(quote(nlmeans(array(0.5, c(4, 4, 1, 0)), 0.1)), "`x` has no frames")
  )
  for (case in cases) {
    label <- deparse1(case[[1]])
    message <- tryCatch({
      eval(case[[1]])
      "no error"
    }, error = conditionMessage)
    expect_match(message, case[[2]], label = label)
    if (length(case) == 3) expect_no_match(message, case[[3]], label = label)
  }
})
