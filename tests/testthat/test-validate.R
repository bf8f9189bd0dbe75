test_that("bad input gets an error that names the argument at fault", {
  img <- with_noise(camera_crop(1:16, 1:16), 0.05)
  rgba <- array(0.5, c(8, 8, 4))
  dir <- withr::local_tempdir()
  text_file <- file.path(dir, "notes.png")
  writeLines("not an image", text_file)
  broken_png <- file.path(dir, "broken.png")
  writeBin(c(as.raw(c(0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a)), as.raw(1:40)), broken_png)
  good_png <- write_image(img, file.path(dir, "good.png"))

  cases <- list(
    list(quote(nlmeans("a")), "`x` must be a numeric matrix or array, not character"),
    list(quote(nlmeans(matrix(1i, 8, 8))), "`x` must be a numeric .* not complex"),
    list(quote(nlmeans(matrix(TRUE, 8, 8))), "`x` must be a numeric .* not logical"),
    list(quote(nlmeans(runif(64))), "`x` must be a matrix .* not a vector"),
    list(quote(nlmeans(array(0, c(4, 4, 3, 2, 1)))), "\\[x frames\\]\\), not an array of 5 dimensions"),
    list(quote(psnr(array(0, c(4, 4, 3, 2, 2)), array(0, c(4, 4, 3, 2, 2)))),
         "\\[x frames\\]\\), not an array of 5 dimensions"),
    list(quote(estimate_sigma(array(0, c(4, 4, 3, 2, 2)))), "\\[x frames\\]\\), not an array of 5"),
    list(quote(add_noise(array(0, c(4, 4, 3, 2, 2)), 0.1)), "\\[x frames\\]\\), not an array of 5"),
    list(quote(nlmeans(array(0, c(4, 4, 1, 0)))), "`x` has no frames"),
    list(quote(nlmeans(array(0, c(4, 4, 0)))), "`x` must have 1 to 4 channels, not 0"),
    list(quote(nlmeans(array(0, c(4, 4, 5)))), "`x` must have 1 to 4 channels, not 5"),
    list(quote(nlmeans(matrix(0, 0, 4))), "`x` has no pixels"),
    list(quote(nlmeans(replace(img, 3, Inf))), "`x` has infinite values"),
    list(quote(nlmeans(img * 1e9, white = 1, sigma = 1, window = 1, bloc = 1, filter = 1)),
         "`x` spans .* more than 2\\^24 x white \\(white = 1\\)"),
    list(quote(nlmeans(img, sigma = 0)), "`sigma` must be a single positive finite number, not 0"),
    list(quote(nlmeans(img, sigma = -0.1)), "`sigma` must be .* not -0.1"),
    list(quote(nlmeans(img, sigma = Inf)), "`sigma` must be .* not Inf"),
    list(quote(nlmeans(img, sigma = NA)), "`sigma` must be .* not NA"),
    list(quote(nlmeans(img, sigma = "0.1")), "`sigma` must be .* number, not \"0.1\""),
    list(quote(nlmeans(img, sigma = c(0.1, 0.2))), "`sigma` must be .* not c\\(0.1, 0.2\\)"),
    list(quote(nlmeans(img, sigma = 0.5)), "`sigma` = 0.5 is above the presets' range: at most 0.3922 in the image's units"),
    list(quote(nlmeans(img * 255, sigma = 120)), "at most 100 in the image's units \\(white = 255\\)"),
    list(quote(nlmeans(matrix(0.5, 16, 16))), "`sigma` was estimated as 0: `x` looks noise-free"),
    list(quote(nlmeans(array(c(img, img * 0 + 0.5), c(16, 16, 1, 2)))),
         "`sigma` was estimated as 0: `x` looks noise-free in frame 2"),
    list(quote(nlmeans(array(img, c(16, 16, 1, 3)), sigma = c(0.1, 0.2))),
         "`sigma` must be a positive finite number or one per frame \\(3\\), not c\\(0.1, 0.2\\)"),
    list(quote(nlmeans(array(img, c(16, 16, 1, 2)), sigma = c(0.1, NA))),
         "one per frame \\(2\\), not c\\(0.1, NA\\)"),
    list(quote(nlmeans(array(c(img, rep(NA, 256)), c(16, 16, 1, 2)))),
         "`x` \\(frame 2\\) has fewer than 98 7 x 7 patches without missing pixels"),
    list(quote(estimate_sigma(array(c(img, rep(NA, 256)), c(16, 16, 1, 2)))),
         "`x` \\(frame 2\\) has fewer than 98"),
    list(quote(nlmeans(img, 0.05, tune = NA)), "`tune` must be TRUE or FALSE, not NA"),
    list(quote(nlmeans(array(img, c(16, 16, 1, 2)), sigma = c(0.1, -1))),
         "`sigma` must be a positive finite number or one per frame"),
    list(quote(nlmeans(array(img, c(16, 16, 1, 2)), sigma = c(0.1, 0.5))),
         "`sigma` = 0.5 is above the presets' range"),
    list(quote(nlmeans(img, 0.05, window = 1.5)), "`window` must be a whole number, not 1.5"),
    list(quote(nlmeans(img, 0.05, window = -1)), "`window` must be a single non-negative"),
    list(quote(nlmeans(img, 0.05, window = 51)), "`window` must be at most 50, not 51"),
    list(quote(nlmeans(img, 0.05, bloc = 2.5)), "`bloc` must be a whole number, not 2.5"),
    list(quote(nlmeans(img, 0.05, bloc = -3)), "`bloc` must be a single non-negative"),
    list(quote(nlmeans(img, 0.05, bloc = 1e10)), "`bloc` must be at most 10000"),
    list(quote(nlmeans(img, 0.05, filter = -0.4)), "`filter` must be a single positive"),
    list(quote(nlmeans(img, 0.05, filter = 0)), "`filter` must be a single positive"),
    list(quote(nlmeans(img, 0.05, white = -1)), "`white` must be a single positive"),
    list(quote(estimate_sigma(img[1:6, ])), "`x` is too small to estimate its noise: its 6 x 16 pixels hold 0 patches"),
    list(quote(estimate_sigma(matrix(1:100, 1, 100))), "`x` is too small to estimate its noise"),
    list(quote(estimate_sigma(img[1:15, 1:15])), "hold 81 patches of 7 x 7, where at least 98 are needed"),
    list(quote(estimate_sigma(matrix(NA_real_, 20, 20))), "`x` has fewer than 98 7 x 7 patches without missing"),
    list(quote(add_noise(img, -1)), "`sigma` must be a single positive"),
    list(quote(add_noise(img, 0.1, clip = NA)), "`clip` must be TRUE or FALSE"),
    list(quote(add_noise(list(1, 2), 0.1)), "`x` must be a numeric .* not list"),
    list(quote(psnr(img, img[1:8, ])), "`x` and `reference` must have the same dimensions, not 16 x 16 and 8 x 16"),
    list(quote(psnr(img, "a")), "`reference` must be a numeric"),
    list(quote(psnr(replace(img, 1:256, NA), img)), "no sample in common"),
    list(quote(read_image(file.path(dir, "missing.png"))), "`path` names no file: '.*missing.png'"),
    list(quote(read_image(dir)), "`path` names no file"),
    list(quote(read_image(c("a.png", "b.png"))), "`path` must be a single file path, not c\\(\"a.png\", \"b.png\"\\)"),
    list(quote(read_image(text_file)), "`path` is neither a PNG, a JPEG nor a TIFF file"),
    list(quote(read_image(broken_png)), "`path` is a damaged PNG file"),
    list(quote(write_image(img, file.path(dir, "image.bmp"))), "`path` must end in .png, .jpg, .jpeg, .tif or .tiff"),
    list(quote(write_image(img, file.path(dir, "absent", "image.png"))), "`path` is in a folder that does not exist"),
    list(quote(write_image(rgba, file.path(dir, "image.jpg"))), "`path` is a JPEG file, which cannot hold the alpha plane of `x`"),
    list(quote(write_image(img, file.path(dir, "image.jpg"), quality = 2)), "`quality` must be at most 1"),
    list(quote(nlmeans_file(file.path(dir, "missing.png"), file.path(dir, "out.png"))), "`input` names no file"),
    list(quote(nlmeans_file(good_png, file.path(dir, "out.gif"))), "`output` must end in .png"),
    list(quote(nlmeans_file(good_png, NA)), "`output` must be a single file path, not NA"),
    list(quote(plot_comparison(img, img[1:8, ])), "`noisy` and `denoised` must have the same dimensions"),
    list(quote(plot_comparison(img, img, reference = img[, 1:8])), "`noisy` and `reference` must have"),
    list(quote(plot_comparison(img, img, file = file.path(dir, "plot.jpg"))), "`file` must end in .png")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], class = "simpleError", label = deparse(case[[1]]))
  }
  expect_false(file.exists(file.path(dir, "out.gif")))
})
