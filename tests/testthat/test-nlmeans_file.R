test_that("a file is read, denoised and written", {
  dir <- withr::local_tempdir()
  clean <- camera_crop()
  input <- write_image(with_noise(clean, 20 / 255), file.path(dir, "noisy.png"), bits = 8)
  output <- file.path(dir, "denoised.png")
  denoised <- nlmeans_file(input, output)
  expect_lte(max(abs(read_image(output) - denoised)), 0.5 / 255 + 1e-12)
  expect_equal(attr(denoised, "nlmeans")$sigma, estimate_sigma(read_image(input)))
  expect_gt(psnr(read_image(output), clean), psnr(read_image(input), clean) + 3)

  given <- nlmeans_file(input, file.path(dir, "denoised.jpg"), sigma = 0.1, bloc = 2)
  expect_identical(attr(given, "nlmeans")[c("sigma", "bloc")], list(sigma = 0.1, bloc = 2L))
  expect_true(file.exists(file.path(dir, "denoised.jpg")))
})

test_that("the output keeps the input's depth: 16-bit PNG and TIFF, float TIFF", {
  dir <- withr::local_tempdir()
  noisy <- with_noise(camera_crop(), 20 / 255)
  inputs <- list(tif16 = list(bits = 16, ext = "tif"), tif32 = list(bits = 32, ext = "tif"),
                 png16 = list(bits = 16, ext = "png"))
  for (name in names(inputs)) {
    case <- inputs[[name]]
    if (case$ext == "png" && !requireNamespace("magick", quietly = TRUE)) next
    input <- write_image(noisy, file.path(dir, paste0(name, ".", case$ext)), bits = case$bits)
    output <- file.path(dir, paste0(name, "-out.", case$ext))
    denoised <- nlmeans_file(input, output)
    back <- read_image(output)
    expect_identical(attr(back, "bits"), case$bits, label = name)
    expect_lte(max(abs(back - denoised)), 0.5 / 65535 + 1e-7)
  }
  # Float samples keep their units, here 0..255, both ways.
  input <- write_image(noisy * 255, file.path(dir, "units.tif"), bits = 32)
  denoised <- nlmeans_file(input, file.path(dir, "units-out.tif"))
  expect_identical(attr(denoised, "nlmeans")$white, 255)
  expect_equal(read_image(file.path(dir, "units-out.tif")), denoised, tolerance = 1e-6, ignore_attr = TRUE)
  # A format that holds no floats gets the deepest depth it has, scaled by white.
  skip_if_not_installed("magick")
  output <- file.path(dir, "units-out.png")
  denoised <- nlmeans_file(input, output)
  back <- read_image(output)
  expect_identical(attr(back, "bits"), 16)
  expect_lte(max(abs(back - pmin(pmax(denoised / 255, 0), 1))), 0.5 / 65535 + 1e-7)
})

test_that("float samples far outside 0 to white are not clipped away in an integer file", {
  skip_if_not_installed("magick")
  dir <- withr::local_tempdir()
  offset <- (with_noise(camera_crop(), 20 / 255) - 0.5) * 1e-3
  input <- write_image(offset, file.path(dir, "offset.tif"), bits = 32)
  for (output in c("out.png", "out.jpg")) {
    expect_error(nlmeans_file(input, file.path(dir, output), bloc = 2), label = output,
                 "`input` holds float samples from -.* lie far outside 0 to white .*Write a .tif")
  }
  expect_error(nlmeans_file(input, file.path(dir, "out.tif"), bits = 16, bloc = 2),
               "would be clipped in a 16-bit TIFF")
  expect_identical(list.files(dir), "offset.tif")
  kept <- nlmeans_file(input, file.path(dir, "out.tif"), bloc = 2)
  expect_equal(read_image(file.path(dir, "out.tif")), kept, tolerance = 1e-6, ignore_attr = TRUE)
  expect_warning(result <- nlmeans_files(input, file.path(dir, "batch"), format = "png", bloc = 2),
                 "1 of 1 files failed")
  expect_identical(result$status, "failed")
})

test_that("the frames of a multi-page TIFF are denoised and written back as pages", {
  dir <- withr::local_tempdir()
  clean <- astronaut_crop()
  frames <- array(c(with_noise(clean, 20 / 255, seed = 1), with_noise(clean, 20 / 255, seed = 2)),
                  c(dim(clean), 2))
  input <- write_image(frames, file.path(dir, "stack.tif"), bits = 16)
  output <- file.path(dir, "stack-out.tif")
  denoised <- nlmeans_file(input, output, sigma = 20 / 255)
  back <- read_image(output)
  expect_identical(dim(back), dim(frames))
  for (i in 1:2) expect_gt(psnr(back[, , , i], clean), psnr(frames[, , , i], clean) + 3)
})

test_that("arguments meant for nlmeans() or the writer reach them, and white is refused", {
  dir <- withr::local_tempdir()
  noisy <- write_image(with_noise(camera_crop(), 20 / 255), file.path(dir, "noisy.png"), bits = 8)
  flat <- write_image(matrix(0.5, 32, 32), file.path(dir, "flat.png"))
  sizes <- vapply(c(0.3, 1), function(quality) {
    path <- file.path(dir, paste0("q", quality, ".jpg"))
    nlmeans_file(noisy, path, sigma = 0.08, window = 1, bloc = 2, quality = quality)
    file.size(path)
  }, numeric(1))
  expect_lt(sizes[1], sizes[2])
  if (requireNamespace("magick", quietly = TRUE)) {
    deeper <- file.path(dir, "deeper.png")
    nlmeans_file(noisy, deeper, sigma = 0.08, window = 1, bloc = 2, bits = 16)
    expect_identical(attr(read_image(deeper), "bits"), 16)
  }

  expect_error(nlmeans_file(noisy, file.path(dir, "w.png"), white = 255),
               "`white` is not an argument of nlmeans_file\\(\\): values read from files are in \\[0, 1\\]")
  expect_error(nlmeans_file(flat, file.path(dir, "flat-out.png")), "`sigma` was estimated as 0")
  expect_error(nlmeans_file(noisy, file.path(dir, "b.jpg"), bits = 16), "`bits` must be 8 for a JPEG file")
  expect_error(nlmeans_file(noisy, file.path(dir, "o.png"), overwrite = NA), "`overwrite` must be TRUE or FALSE")
  expect_identical(leftovers(dir), character(0))
})

test_that("the output is checked before the work, with errors that name it", {
  dir <- withr::local_tempdir()
  rgba <- write_image(array(0.5, c(16, 16, 4)), file.path(dir, "rgba.png"))
  existing <- write_image(matrix(0.25, 8, 8), file.path(dir, "existing.png"))
  before <- file_bytes_of(existing)
  # A bloc of -1 would fail in nlmeans(): the output's error shows it came first.
  cases <- list(
    list(rgba, file.path(dir, "out.jpg"), "`output` is a JPEG file, which cannot hold the alpha plane of `input`"),
    list(rgba, existing, "`output` already exists: '.*existing.png'. Give `overwrite = TRUE`"),
    list(existing, existing, "`output` is the input file '.*existing.png', which is kept unless `overwrite = TRUE`"),
    list(rgba, file.path(dir, "absent", "out.png"), "`output` is in a folder that does not exist"),
    list(rgba, file.path(dir, "out.gif"), "`output` must end in .png, .jpg, .jpeg, .tif or .tiff")
  )
  for (case in cases) {
    expect_error(nlmeans_file(case[[1]], case[[2]], bloc = -1), case[[3]], label = case[[2]])
  }
  expect_identical(file_bytes_of(existing), before)
  expect_false(file.exists(file.path(dir, "out.jpg")))
})

test_that("a folder that cannot be written is found before the work", {
  skip_on_os("windows")
  dir <- withr::local_tempdir()
  input <- write_image(matrix(0.5, 8, 8), file.path(dir, "input.png"))
  locked <- file.path(dir, "locked")
  dir.create(locked)
  Sys.chmod(locked, "555")
  withr::defer(Sys.chmod(locked, "755"))
  skip_if(file.create(file.path(locked, "probe")), "this user writes into read-only folders (root)")
  expect_error(nlmeans_file(input, file.path(locked, "out.png"), bloc = -1),
               "`output` is in a folder that cannot be written: '.*locked'")
})

test_that("the input survives being its own output, also when the disk is full", {
  dir <- withr::local_tempdir()
  noisy <- round(with_noise(noise_image(128, 128) * 0.5 + 0.25, 20 / 255) * 255) / 255
  input <- write_image(noisy, file.path(dir, "photo.png"))
  before <- file_bytes_of(input)
  code <- bquote(tryCatch(nlmeans_file(.(input), .(input), sigma = 0.08, window = 1, bloc = 2, overwrite = TRUE),
                          error = function(e) cat(conditionMessage(e))))
  said <- with_file_size_limit(code, kb = 16)
  expect_match(paste(said, collapse = " "), "`output` could not be written: '.*photo.png'")
  expect_identical(file_bytes_of(input), before)
  expect_identical(leftovers(dir), character(0))

  nlmeans_file(input, input, sigma = 0.08, window = 1, bloc = 2, overwrite = TRUE)
  expect_false(identical(file_bytes_of(input), before))
  expect_identical(dim(read_image(input)), dim(noisy))
  expect_identical(leftovers(dir), character(0))
})
