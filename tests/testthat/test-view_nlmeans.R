test_that("the preview equals the same pixels of a whole-image run", {
  grey <- with_noise(camera_crop(1:90, 1:120), 25 / 255)
  colour <- with_noise(astronaut_crop(1:70, 1:100), 25 / 255)
  cases <- list(
    list(grey, list(rows = 30:60, cols = 40:90), 2, 10, 0.4),
    list(grey, list(rows = 1:20, cols = 100:120), 1, 7, 0.55),
    list(colour, list(rows = 10:69, cols = 1:50), 3, 5, 0.6),
    list(colour, list(rows = 35:36, cols = 50:51), 0, 3, 0.3)
  )
  for (case in cases) {
    p <- list(sigma = 25 / 255, window = case[[3]], bloc = case[[4]], filter = case[[5]])
    whole <- nlmeans(case[[1]], p$sigma, p$window, p$bloc, p$filter, passes = 1)
    expect_equal(denoise_region(case[[1]], case[[2]], p, 1, 2L), crop_of(whole, case[[2]]),
                 tolerance = float_tolerance, ignore_attr = TRUE)
  }
})

test_that("a volume's preview equals the same slice of the volume's run", {
  slices <- array(with_noise(array(camera_crop(1:40, 1:50), c(40, 50, 1, 6)), 20 / 255), c(40, 50, 6))
  p <- list(sigma = 20 / 255, window = 1L, bloc = 3L, filter = 0.5)
  region <- list(rows = 10:30, cols = 5:45)
  for (depth_scale in c(1, 2.5)) {
    whole <- nlmeans(slices, p$sigma, p$window, p$bloc, p$filter, volume = TRUE, depth_scale = depth_scale)
    for (slice in c(1, 4)) {
      preview <- denoise_volume_region(slice_stack(slices), slice, region, p, 1, 2L, depth_scale)
      expect_equal(preview[, , 1], whole[region$rows, region$cols, slice], tolerance = float_tolerance)
    }
  }
  code <- nlmeans_code("slices", p, depth_scale = 2.5)
  expect_match(code, "filter = 0.5, volume = TRUE, depth_scale = 2.5\\)$")
  image <- viewer_image(slices, NULL, NULL, NULL, 1L, volume = TRUE)
  expect_identical(dim(image$x), c(40L, 50L, 1L, 6L))
  expect_identical(image$sigma, rep(attr(nlmeans(slices, volume = TRUE), "nlmeans")$sigma, 6))
  expect_error(viewer_image(slices, NULL, NULL, NULL, 1L, volume = TRUE, depth_scale = 0),
               "`depth_scale` must be a single positive")
})

test_that("the copied code runs to the preview's parameters", {
  noisy <- with_noise(camera_crop(), 20 / 255)
  p <- list(sigma = 20 / 255 + 1e-12, window = 2L, bloc = 9L, filter = 1 / 3)
  code <- nlmeans_code("noisy", p)
  expect_match(code, "^nlmeans\\(noisy, sigma = [0-9.e-]+, window = 2, bloc = 9, filter = [0-9.e-]+, passes = 1\\)$")
  expect_match(nlmeans_code("x", list(sigma = 0.1, window = 1, bloc = 2, filter = 0.8)), "filter = 0.8, passes = 1\\)")
  result <- eval(parse(text = code))
  # The filter is kept in single precision.
  expect_equal(attr(result, "nlmeans")[c("sigma", "window", "bloc", "filter")], p, tolerance = 1e-7)
})

test_that("typed numbers are checked, never evaluated", {
  good <- list(sigma = 0.1, window = 2, bloc = 10, filter = 0.4)
  bad <- list(
    list("sigma", "system('touch /tmp/x')", "`sigma` must be a positive number"),
    list("sigma", NA_real_, "`sigma` must be a positive number"),
    list("sigma", NULL, "`sigma` must be a positive number"),
    list("filter", -1, "`filter` must be a positive number"),
    list("filter", Inf, "`filter` must be a positive number"),
    list("window", 1.5, "`window` must be a whole number from 0 to 50"),
    list("bloc", 1e6, "`bloc` must be a whole number from 0 to 10000"),
    list("bloc", c(1, 2), "`bloc` must be a whole number")
  )
  expect_identical(do.call(checked_parameters, good)$window, 2L)
  for (case in bad) {
    args <- good
    args[case[[1]]] <- list(case[[2]])
    expect_match(do.call(checked_parameters, args)$error, case[[3]])
  }
  expect_null(event_numbers(list(steps = "1", x = 0.5, y = 0.5), c("steps", "x", "y")))
  expect_null(event_numbers("quit()", c("right", "down")))
  expect_identical(event_numbers(list(right = 3L, down = -2), c("right", "down")), c(right = 3, down = -2))
})

test_that("zoom keeps the pixel under the pointer and stops at the whole image and at 32", {
  dims <- c(400, 600)
  view <- fit_view(dims)
  expect_identical(lengths(visible_pixels(view, dims)), c(rows = 400L, cols = 600L))
  zoomed <- view
  for (i in 1:12) zoomed <- zoom_view(zoomed, dims, 1, at = c(0.25, 0.75))
  expect_identical(zoomed$zoom, 32)
  under <- function(v, at) c(v$top + at[2] * panel_size[["height"]] / v$zoom,
                             v$left + at[1] * panel_size[["width"]] / v$zoom)
  two <- zoom_view(zoom_view(view, dims, 1), dims, 1)
  four <- zoom_view(two, dims, 1, at = c(0.25, 0.75))
  expect_identical(c(two$zoom, four$zoom), c(2, 4))
  expect_lt(max(abs(under(four, c(0.25, 0.75)) - under(two, c(0.25, 0.75)))), 1)
  expect_identical(zoom_view(view, dims, -1)$zoom, view$fit)
  # A drag past the image's edge stops at it.
  panned <- pan_view(zoomed, dims, c(-1e6, -1e6))
  expect_identical(c(panned$top, panned$left),
                   round(c(dims[1] - panel_size[["height"]] / 32 + 1, dims[2] - panel_size[["width"]] / 32 + 1)))
  screen <- screen_pixels(panned, dims)
  expect_identical(rle(screen$cols)$lengths[1], 32L)
})

test_that("the preview is the central part of a large view", {
  region <- preview_region(list(rows = 1:4000, cols = 1:6000))
  expect_identical(region$rows, 1651:2350)
  expect_identical(region$cols, 2501:3500)
  small <- list(rows = 5:10, cols = 7:9)
  expect_identical(preview_region(small), small)
})

test_that("images it cannot show get nlmeans()'s errors", {
  cases <- list(list(list(1)), list(matrix(0.5, 1, 1)), list(matrix(NA_real_, 20, 20)),
                list(array(0, c(4, 4, 5))))
  for (case in cases) {
    expected <- tryCatch(nlmeans(case[[1]]), error = conditionMessage)
    expect_error(view_nlmeans(case[[1]], launch = FALSE), expected, fixed = TRUE)
  }
  x <- camera_crop()
  expect_error(view_nlmeans(x, reference = x[1:10, ], launch = FALSE), "must have the same dimensions")
  expect_error(view_nlmeans(x, launch = NA), "`launch` must be TRUE or FALSE")
})

test_that("a missing shiny is named", {
  local_mocked_bindings(has_package = function(package) package != "shiny")
  expect_error(view_nlmeans(camera_crop(), launch = FALSE), "view_nlmeans\\(\\) needs the 'shiny' package")
})

test_that("SSIM is 1 for equal images and follows the noise", {
  clean <- camera_crop()
  expect_equal(ssim(clean, clean, 1), 1)
  expect_gt(ssim(with_noise(clean, 5 / 255), clean, 1), ssim(with_noise(clean, 30 / 255), clean, 1))
  expect_true(is.nan(ssim(clean[1:8, 1:8], clean[1:8, 1:8], 1)))
})

test_that("SSIM's blur weighs each 11 x 11 window about its centre", {
  set.seed(3)
  m <- matrix(runif(13 * 14), 13, 14)
  w <- stats::dnorm(-5:5, sd = 1.5)
  w <- w / sum(w)
  direct <- outer(1:3, 1:4, Vectorize(function(i, j) sum(outer(w, w) * m[i + 0:10, j + 0:10])))
  expect_equal(gaussian_blur(m), direct)
})

test_that("sessions keep their own view and parameters, and an ended one stops its run", {
  # The run works in a child, which valgrind leaves at full speed: it may
  # end before this process looks.
  skip_if(identical(Sys.getenv("TARNIVEL_VALGRIND"), "true"), "the run works in a child")
  skip_if_not_installed("shiny")
  skip_if_not_installed("callr")
  noisy <- with_noise(astronaut_crop(), 25 / 255)
  app <- view_nlmeans(noisy, reference = astronaut_crop(), launch = FALSE)
  process <- NULL
  shiny::testServer(app, {
    session$setInputs(sigma = 25 / 255, filter = 0.4, window = 1, bloc = 5, third = "noise")
    session$setInputs(zoom_in = 1, filter = 0.8)
    expect_identical(view()$zoom, 8)
    session$setInputs(run_all = 1)
    process <<- job()$process
    expect_true(process$is_alive())
  })
  process$wait(5000)
  expect_false(process$is_alive())
  shiny::testServer(app, {
    session$setInputs(sigma = 25 / 255, filter = 0.4, window = 1, bloc = 5, third = "error")
    expect_identical(view()$zoom, fit_view(dim(noisy))$zoom)
    expect_identical(parameters()$filter, 0.4)
    expect_match(output$scores, "preview PSNR [0-9.]+ dB")
  })
})

test_that("16-bit, stacks, volumes and magick images open", {
  skip_if_not_installed("shiny")
  colour16 <- as_8bit(with_noise(astronaut_crop(1:40, 1:40), 20 / 255)) * 257L
  grey <- with_noise(camera_crop(1:40, 1:40), 20 / 255)
  stack <- array(c(grey, rev(grey)), c(40, 40, 1, 2))
  cases <- list(
    list(colour16, FALSE, "nlmeans\\(x, sigma = 5140, window = 1, bloc = 4, filter = 0.5, passes = 1\\)", 5140, 65535),
    list(stack, FALSE, "nlmeans\\(x\\[, , , 2\\], ", 0.08, 1),
    list(stack, TRUE, ", volume = TRUE\\)", 0.08, 1)
  )
  if (requireNamespace("magick", quietly = TRUE)) {
    photo <- magick::image_read(astronaut_crop(1:40, 1:40))
    cases <- c(cases, list(list(photo, FALSE, "^nlmeans\\(x, ", 5140, 65535)))
  }
  for (case in cases) {
    app <- view_nlmeans(case[[1]], volume = case[[2]], launch = FALSE)
    shiny::testServer(app, {
      session$setInputs(sigma = case[[4]], filter = 0.5, window = 1, bloc = 4, third = "noise",
                        frame = 2)
      expect_match(output$code, case[[3]])
      expect_identical(dim(preview())[1:2], c(40L, 40L))
      expect_match(output$denoised_panel$src, "^data:image/png;base64,")
      expect_identical(white, case[[5]])
    })
  }
})
