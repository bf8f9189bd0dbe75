test_that("PNG and TIFF files round-trip every channel layout at every depth they hold", {
  dir <- withr::local_tempdir()
  grey <- camera_crop(1:16, 1:24)
  rgb <- astronaut_crop(1:16, 1:24)
  images <- list(grey = grey, grey_alpha = array(c(grey, 1 - grey), c(16, 24, 2)),
                 rgb = rgb, rgba = array(c(rgb, grey), c(16, 24, 4)))
  depths <- list(png = c(8, 16), tif = c(8, 16, 32))
  for (ext in names(depths)) for (bits in depths[[ext]]) for (name in names(images)) {
    if (ext == "png" && bits == 16 && !requireNamespace("magick", quietly = TRUE)) next
    label <- paste(name, ext, bits)
    # Values off every grid, so that the depth shows in what comes back.
    x <- images[[name]] * 0.999 + 1e-4
    path <- file.path(dir, paste0(name, bits, ".", ext))
    expect_identical(write_image(x, path, bits = bits), path)
    back <- read_image(path)
    expect_identical(attr(back, "bits"), bits, label = label)
    expected <- if (bits == 32) x else round(x * (2^bits - 1)) / (2^bits - 1)
    expect_equal(as.vector(back), as.vector(expected), tolerance = 1e-7, label = label)
    expect_identical(dim(back), dim(x), label = label)
  }
})

test_that("the depth written is the one given, else the one read, else what the data needs", {
  dir <- withr::local_tempdir()
  skip_if_not_installed("magick")
  on_grid <- camera_crop(1:8, 1:8)
  finer <- on_grid + 1e-3
  cases <- list(
    list(x = on_grid, ext = "png", bits = NULL, depth = 8),
    list(x = finer, ext = "png", bits = NULL, depth = 16),
    list(x = finer, ext = "png", bits = 8, depth = 8),
    list(x = structure(finer, bits = 8), ext = "png", bits = NULL, depth = 8),
    list(x = structure(on_grid, bits = 16), ext = "png", bits = NULL, depth = 16),
    list(x = structure(finer, bits = 32), ext = "png", bits = NULL, depth = 16),
    list(x = structure(finer, bits = 32), ext = "tif", bits = NULL, depth = 32),
    list(x = structure(finer, bits = 16), ext = "jpg", bits = NULL, depth = 8)
  )
  for (case in cases) {
    path <- write_image(case$x, file.path(dir, paste0("image.", case$ext)), bits = case$bits)
    expect_identical(attr(read_image(path), "bits"), case$depth, label = deparse(case[-1]))
  }
  expect_error(write_image(finer, file.path(dir, "image.jpg"), bits = 16), "`bits` must be 8 for a JPEG file")
  expect_error(write_image(finer, file.path(dir, "image.png"), bits = 32), "`bits` must be 8 or 16 for a PNG")
})

test_that("loading magick for a 16-bit write leaves R's random numbers alone", {
  skip_if_not_installed("magick")
  skip_if_not_installed("callr")
  # In a fresh process, where magick is not loaded yet: without a seed and
  # with one.
  for (seeded in c(FALSE, TRUE)) {
    outcome <- callr::r(function(seeded) {
      if (seeded) set.seed(7)
      before <- get0(".Random.seed", envir = globalenv())
      tarnivel::write_image(matrix(seq(0, 1, length.out = 64) + 1e-3, 8),
                            tempfile(fileext = ".png"))
      list(loaded = "magick" %in% loadedNamespaces(),
           same = identical(get0(".Random.seed", envir = globalenv()), before))
    }, list(seeded))
    expect_true(outcome$loaded)
    expect_true(outcome$same, label = paste("seeded:", seeded))
  }
})

test_that("written values are scaled by white, clipped, and missing ones black", {
  dir <- withr::local_tempdir()
  x <- matrix(c(-20, 0, 128, 255, 300, NA), 2)
  path <- write_image(x, file.path(dir, "bytes.png"))
  expect_equal(c(read_image(path)) * 255, c(0, 0, 128, 255, 255, 0))
  write_image(x, path, white = 300, bits = 8)
  expect_equal(c(read_image(path)) * 255, round(c(0, 0, 128, 255, 300, 0) * 255 / 300))
  # Samples far beyond white are data lost, which is said; integers mostly
  # above 255 are 16-bit data, written whole.
  wide <- matrix(c(100L, 500L, 900L, 300L), 2)
  expect_warning(write_image(wide, path, white = 255),
                 "50% of the samples lie far outside 0 to white \\(white = 255\\)")
  skip_if_not_installed("magick")
  expect_silent(write_image(wide, path))
  expect_equal(read_image(path) * 65535, wide, ignore_attr = TRUE)
  float <- write_image(x, file.path(dir, "float.tif"), bits = 32)
  expect_equal(c(read_image(float)), c(-20, 0, 128, 255, 300, NaN))
})

test_that("JPEG files round-trip grey and RGB approximately", {
  dir <- withr::local_tempdir()
  for (x in list(camera_crop(1:32, 1:32), astronaut_crop(1:32, 1:32))) {
    path <- write_image(x, file.path(dir, "image.jpg"))
    back <- read_image(path)
    expect_identical(dim(back), dim(x))
    expect_identical(attr(back, "bits"), 8)
    expect_gt(psnr(back, x), 30)
  }
})

test_that("a multi-page TIFF reads as height x width x channels x pages, and is written back", {
  dir <- withr::local_tempdir()
  rgb <- astronaut_crop(1:16, 1:24)
  grey <- camera_crop(1:16, 1:24)
  tiff::writeTIFF(list(rgb, rgb / 2, 1 - rgb), file.path(dir, "rgb.tif"), bits.per.sample = 16L)
  tiff::writeTIFF(list(grey, grey / 2), file.path(dir, "grey.tif"))
  stack <- read_image(file.path(dir, "rgb.tif"))
  expect_identical(dim(stack), c(16L, 24L, 3L, 3L))
  expect_equal(stack[, , , 3], 1 - rgb, tolerance = 1e-4, ignore_attr = TRUE)
  expect_identical(dim(read_image(file.path(dir, "grey.tif"))), c(16L, 24L, 1L, 2L))

  for (bits in c(16, 32)) {
    path <- write_image(stack, file.path(dir, paste0("copy", bits, ".tif")), bits = bits)
    expect_equal(read_image(path), stack, tolerance = 1e-7, ignore_attr = TRUE)
  }
  expect_error(write_image(stack, file.path(dir, "stack.png")),
               "`path` is a PNG file, which holds one image, not the 3 frames of `x`; write a .tif")
  writeBin(tarnivel:::tiff_bytes(list(rgb, array(grey, c(16, 24, 1))), 8), file.path(dir, "mixed.tif"))
  expect_error(read_image(file.path(dir, "mixed.tif")), "pages of different sizes or layouts")
})

test_that("the format is read from the content, not the file name", {
  dir <- withr::local_tempdir()
  x <- camera_crop(1:8, 1:8)
  for (ext in c("png", "tif")) {
    write_image(x, file.path(dir, paste0("image.", ext)))
    file.rename(file.path(dir, paste0("image.", ext)), file.path(dir, "misnamed.jpg"))
    expect_equal(read_image(file.path(dir, "misnamed.jpg")), x, ignore_attr = TRUE)
  }
})

# --- damaged and hostile files -------------------------------------------

test_that("damaged, hostile and odd files are refused with the file named, or read right", {
  dir <- withr::local_tempdir()
  x <- astronaut_crop(1:48, 1:48)
  png <- write_image(x, file.path(dir, "good.png"))
  jpeg <- write_image(x, file.path(dir, "good.jpg"))
  tiff <- write_image(x, file.path(dir, "good.tif"))
  empty <- file.path(dir, "empty.png")
  file.create(empty)
  # A PNG of 875 KB can declare 30000 x 30000 pixels; so can a JPEG frame
  # header (height at byte 6 of the SOF segment, width after it).
  huge_png <- patch_file(png, 17, c(30000, 30000), 4, file.path(dir, "huge.png"))
  jpeg_bytes <- file_bytes_of(jpeg)
  sof <- which(jpeg_bytes[-length(jpeg_bytes)] == 0xff & jpeg_bytes[-1] == 0xc0)[1]
  huge_jpeg <- patch_file(jpeg, sof + 5, c(30000, 30000), 2, file.path(dir, "huge.jpg"))
  # Scans that libjpeg decodes with a grey band and a warning: cut short
  # and closed by an end marker, and broken by a stray marker inside.
  scan <- which(jpeg_bytes[-length(jpeg_bytes)] == 0xff & jpeg_bytes[-1] == 0xda)[1]
  middle <- scan + (length(jpeg_bytes) - scan) %/% 2
  cut_scan <- file.path(dir, "cut_scan.jpg")
  writeBin(c(jpeg_bytes[seq_len(middle)], as.raw(c(0xff, 0xd9))), cut_scan)
  stray <- file.path(dir, "stray.jpg")
  writeBin(c(jpeg_bytes[seq_len(middle)], as.raw(c(0xff, 0xd3)), jpeg_bytes[-seq_len(middle)]), stray)

  refused <- list(
    list(cut_file(png, file.size(png) * 0.6), "`path` is a damaged PNG file: '.*' \\(it ends inside a chunk\\)"),
    list(cut_file(png, file.size(png) - 12), "damaged PNG file: .*it ends before its IEND chunk"),
    list(cut_file(png, 20), "damaged PNG file: .*no IHDR chunk"),
    list(cut_file(jpeg, file.size(jpeg) * 0.9), "damaged JPEG file: .*its end marker is missing"),
    list(cut_file(jpeg, 60), "damaged JPEG file: .*it ends inside a segment"),
    list(cut_scan, "`path` could not be read as JPEG: '.*cut_scan.jpg' \\(.*Corrupt JPEG data"),
    list(stray, "`path` could not be read as JPEG: '.*stray.jpg' \\(.*Corrupt JPEG data"),
    list(cut_file(tiff, file.size(tiff) * 0.9), "`path` could not be read as TIFF: '.*'"),
    list(huge_png, "`path` declares 30000 x 30000 pixels, beyond the limit of 2.5e\\+08"),
    list(huge_jpeg, "`path` declares 30000 x 30000 pixels"),
    list(empty, "`path` is an empty file: '.*empty.png'"),
    list(dir, "`path` names no file: '.*' is a folder")
  )
  if (file.exists("/dev/zero")) refused[[length(refused) + 1]] <- list("/dev/zero", "is not a regular file")
  for (case in refused) {
    expect_error(read_image(case[[1]]), case[[2]], class = "simpleError", label = case[[1]])
  }

  # Catching libjpeg's words leaves a sink of the caller's in place.
  log <- file.path(dir, "messages.txt")
  withr::with_message_sink(log, {
    expect_error(read_image(cut_scan), "Corrupt JPEG data")
    message("still here")
  })
  expect_identical(readLines(log), "still here")

  withr::with_options(list(tarnivel.max_pixels = 48 * 48 - 1), {
    expect_error(read_image(tiff), "declares 48 x 48 pixels, beyond the limit of 2303")
  })
})

test_that("a TIFF whose pixels were cut off after its directory is refused", {
  # Directory first, then 16 x 16 bytes of grey: the order other writers use.
  dir <- withr::local_tempdir()
  le <- function(v, size) writeBin(as.integer(v), raw(), size = size, endian = "little")
  entry <- function(tag, type, value) {
    c(le(tag, 2), le(type, 2), le(1, 4), if (type == 3) c(le(value, 2), le(0, 2)) else le(value, 4))
  }
  pixels_at <- 8 + 2 + 8 * 12 + 4
  directory <- c(le(8, 2), entry(256, 3, 16), entry(257, 3, 16), entry(258, 3, 8), entry(259, 3, 1),
                 entry(262, 3, 1), entry(273, 4, pixels_at), entry(278, 3, 16), entry(279, 4, 256),
                 le(0, 4))
  good <- c(charToRaw("II"), le(42, 2), le(8, 4), directory, as.raw(0:255))
  writeBin(good, file.path(dir, "whole.tif"))
  expect_equal(read_image(file.path(dir, "whole.tif")), matrix(0:255 / 255, 16, byrow = TRUE),
               ignore_attr = TRUE)
  writeBin(good[1:200], file.path(dir, "cut.tif"))
  expect_error(read_image(file.path(dir, "cut.tif")), "could not be read as TIFF: '.*cut.tif'")
})

test_that("a FIFO is refused at once, not read until it blocks", {
  fifo <- make_fifo(file.path(withr::local_tempdir(), "x.png"))
  outcome <- outcome_within("read_image", list(fifo))
  expect_match(outcome$error, "`path` is not a regular file \\(a FIFO, a device or a socket\\)")
})

test_that("a file that may not be read is refused with the argument named", {
  skip_on_os("windows")
  dir <- withr::local_tempdir()
  locked <- write_image(matrix(0.5, 8, 8), file.path(dir, "locked.png"))
  Sys.chmod(locked, "000")
  skip_if(file.access(locked, 4) == 0, "this user reads unreadable files (root)")
  expect_error(read_image(locked), "`path` cannot be read \\(no permission\\): '.*locked.png'")
  expect_error(nlmeans_file(locked, file.path(dir, "out.png")), "`input` cannot be read")
})

test_that("a CMYK JPEG reads as RGB within 2/255 of ImageMagick's conversion", {
  if (!nzchar(Sys.which("convert"))) skip("ImageMagick's convert is not installed")
  dir <- withr::local_tempdir()
  rgb <- write_image(astronaut_crop(), file.path(dir, "rgb.png"))
  cmyk <- file.path(dir, "cmyk.jpg")
  reference <- file.path(dir, "reference.png")
  system2("convert", c(shQuote(rgb), "-colorspace", "CMYK", shQuote(cmyk)))
  system2("convert", c(shQuote(cmyk), "-colorspace", "sRGB", shQuote(reference)))
  # ImageMagick writes Adobe's marker and inverted CMYK, as Photoshop does.
  expect_length(grepRaw("Adobe", file_bytes_of(cmyk)), 1)
  x <- read_image(cmyk)
  expect_identical(dim(x), c(64L, 64L, 3L))
  expect_lte(max(abs(x - read_image(reference))), 2 / 255 + 1e-12)
})

test_that("a CMYK TIFF reads as RGB; signed and 64-bit TIFF are refused, not wrapped", {
  skip_if_not_installed("tiff")
  skip_if_not_installed("magick")
  dir <- withr::local_tempdir()
  rgb <- astronaut_crop()
  for (depth in c(8, 16)) {
    path <- file.path(dir, paste0("cmyk", depth, ".tif"))
    cmyk <- magick::image_convert(magick::image_read(rgb), colorspace = "cmyk")
    magick::image_write(cmyk, path, format = "tiff", depth = depth)
    x <- read_image(path)
    expect_identical(dim(x), dim(rgb), label = depth)
    expect_lte(max(abs(x - rgb)), 2 / 255)
  }
  double <- file.path(dir, "double.tif")
  magick::image_write(magick::image_read(rgb), double, format = "tiff", depth = 64)
  expect_error(read_image(double), "`path` holds 64-bit samples.*double.tif")
  skip_if_not_installed("terra")
  signed <- round((camera_crop() - 0.5) * 2e4)
  for (type in c("INT2S", "INT4S")) {
    raster <- terra::rast(nrows = 64, ncols = 64, xmin = 0, xmax = 64, ymin = 0, ymax = 64)
    terra::values(raster) <- as.vector(t(signed))
    path <- file.path(dir, paste0(type, ".tif"))
    terra::writeRaster(raster, path, datatype = type)
    bits <- if (type == "INT2S") 16 else 32
    expect_error(read_image(path), label = type,
                 paste0("`path` holds signed ", bits, "-bit integer samples.*", type))
    expect_error(nlmeans_file(path, file.path(dir, "out.tif")), "`input` holds signed")
  }
  expect_false(file.exists(file.path(dir, "out.tif")))
})

# One row per branch of the TIFF decoder: each layout either reads as
# libtiff's RGBA interface (or ImageMagick, for quarter turns) decodes it,
# or is refused with its layout named.
test_that("every TIFF layout is decoded as libtiff decodes it, or refused by name", {
  skip_if_not_installed("tiff")
  skip_if_not_installed("magick")
  dir <- withr::local_tempdir()
  rgb <- file.path(dir, "rgb.tif")
  write_image(astronaut_crop(1:12, 1:16), rgb, bits = 8)
  ramp <- matrix(seq(0, 1, length.out = 192), 12, 16)
  grey <- file.path(dir, "grey.tif")
  write_image(ramp, grey, bits = 8)
  grey16 <- file.path(dir, "grey16.tif")
  write_image(ramp, grey16, bits = 16)
  rgba <- file.path(dir, "rgba.tif")
  write_image(array(c(astronaut_crop(1:12, 1:16), rep(0.5, 192)), c(12, 16, 4)), rgba, bits = 8)
  rgb16 <- file.path(dir, "rgb16.tif")
  write_image(astronaut_crop(1:12, 1:16), rgb16, bits = 16)
  rgba_reading <- function(path) tiff::readTIFF(path, convert = TRUE)
  upright <- function(path) {
    turned <- tempfile(fileext = ".png")
    system2("convert", c(shQuote(path), "-auto-orient", shQuote(turned)))
    png::readPNG(turned)
  }
  cases <- list(
    list("separate planes", rgb, "tiffcp", "-p separate {in} {out}", rgba_reading),
    list("YCbCr in JPEG", rgb, "tiffcp", "-c jpeg -r 16 {in} {out}", rgba_reading),
    list("palette", rgb, "convert", "{in} -type palette {out}", rgba_reading),
    list("1-bit", grey, "convert", "{in} -threshold 50% -depth 1 {out}", rgba_reading),
    list("4-bit", grey, "convert", "{in} -depth 4 {out}", rgba_reading),
    list("white as zero", grey, "tiffset", "-s 262 0 {out}", rgba_reading),
    list("white as zero, 16-bit", grey16, "tiffset", "-s 262 0 {out}",
         function(path) 1 - tiff::readTIFF(grey16)),
    list("upside down", rgb, "tiffset", "-s 274 3 {out}", rgba_reading),
    list("turned a quarter", rgb, "tiffset", "-s 274 6 {out}", upright),
    # Half precision holds an 8-bit level within 2^-12.
    list("16-bit float", rgb, "convert", "{in} -define quantum:format=floating-point -depth 16 {out}",
         function(path) tiff::readTIFF(rgb), 2^-12),
    list("separate 16-bit planes", rgb16, "convert", "{in} -interlace plane {out}",
         "separate planes at 16 bits per sample"),
    list("separate planes with alpha", rgba, "tiffcp", "-p separate {in} {out}",
         "separate planes with alpha"),
    list("CIELab", rgb, "convert", "{in} -colorspace Lab {out}", "colours in the CIELAB space")
  )
  for (case in cases) {
    path <- tiff_variant(case[[2]], case[[3]], case[[4]])
    expected <- case[[5]]
    if (is.character(expected)) {
      expect_error(read_image(path), paste0("`path` holds ", expected, ".*", basename(path)),
                   label = case[[1]])
      next
    }
    x <- read_image(path)
    want <- expected(path)
    if (length(dim(want)) == 3 && length(dim(x)) == 3 && dim(x)[3] < dim(want)[3]) {
      want <- want[, , seq_len(dim(x)[3])]
    }
    expect_identical(dim(x), dim(want), label = case[[1]])
    expect_lte(max(abs(x - want)), if (length(case) > 5) case[[6]] else 1e-12, label = case[[1]])
  }
})

test_that("16-bit float samples are read as IEEE half precision, signs and specials included", {
  bits <- c(0x3c00, 0xc000, 0x7bff, 0x0001, 0x03ff, 0x8000, 0x7c00, 0xfc00, 0x7e00)
  values <- c(1, -2, 65504, 2^-24, 1023 * 2^-24, 0, Inf, -Inf, NaN)
  expect_identical(tarnivel:::half_floats(matrix(bits / 65535, 3)), matrix(values, 3))
})

test_that("the 1-bit fixture holds both levels, so its test above shows something", {
  skip_if_not_installed("tiff")
  path <- tempfile(fileext = ".tif")
  write_image(matrix(seq(0, 1, length.out = 192), 12, 16), path, bits = 8)
  x <- read_image(tiff_variant(path, "convert", "{in} -threshold 50% -depth 1 {out}"))
  expect_setequal(unique(as.vector(x)), c(0, 1))
})

# --- writes that fail ------------------------------------------------------

test_that("targets that are no regular file are refused and left as they are", {
  dir <- withr::local_tempdir()
  x <- camera_crop(1:8, 1:8)
  dir.create(file.path(dir, "folder.png"))
  targets <- file.path(dir, "folder.png")
  if (.Platform$OS.type != "windows") {
    targets <- c(targets, make_fifo(file.path(dir, "fifo.png")))
    # A device reached through a link, as no other name of one ends in .png.
    if (file.exists("/dev/null") && file.symlink("/dev/null", file.path(dir, "device.png"))) {
      targets <- c(targets, file.path(dir, "device.png"))
    }
  }
  for (target in targets) {
    outcome <- outcome_within("write_image", list(x, target))
    expect_match(outcome$error, "`path` names a folder, FIFO or device, which is never replaced", label = target)
  }
  expect_true(dir.exists(file.path(dir, "folder.png")))
  expect_identical(leftovers(dir), character(0))
})

test_that("a symbolic link is written through: the file it names is replaced, the link kept", {
  skip_on_os("windows")
  dir <- withr::local_tempdir()
  dir.create(file.path(dir, "real"))
  x <- camera_crop(1:8, 1:8)
  real <- write_image(x, file.path(dir, "real", "image.png"))
  Sys.chmod(real, "600")
  link <- file.path(dir, "link.png")
  file.symlink(file.path("real", "image.png"), link)
  write_image(1 - x, link)
  expect_identical(Sys.readlink(link), file.path("real", "image.png"))
  expect_equal(read_image(real), 1 - x, ignore_attr = TRUE)
  expect_identical(as.character(file.mode(real)), "600")
  dangling <- file.path(dir, "dangling.png")
  file.symlink(file.path("real", "new.png"), dangling)
  write_image(x, dangling)
  expect_true(file.exists(file.path(dir, "real", "new.png")))
  expect_identical(c(leftovers(dir), leftovers(file.path(dir, "real"))), character(0))
  loop <- file.path(dir, "loop.png")
  file.symlink("loop.png", loop)
  expect_error(write_image(x, loop), "`path` is a loop of symbolic links: '.*loop.png'")
})

test_that("without overwrite, a file that appears during the write is kept, not replaced", {
  dir <- withr::local_tempdir()
  path <- file.path(dir, "new.png")
  output <- tarnivel:::check_output(path, "path", overwrite = FALSE)
  # Another writer gets there while this one writes.
  rival <- function(temp) {
    writeLines("rival", path)
    tarnivel:::write_bytes(as.raw(1:10), temp)
  }
  expect_error(tarnivel:::write_atomically(output, rival, function(temp) NULL),
               "`path` appeared while it was being made: '.*new.png'; not replaced")
  expect_identical(readLines(path), "rival")
  expect_identical(leftovers(dir), character(0))
})

test_that("of processes racing to write one new file without overwrite, exactly one wins", {
  skip_if_not_installed("callr")
  dir <- withr::local_tempdir()
  path <- file.path(dir, "race.tif")
  go <- file.path(dir, "go")
  # Each has checked the name is free before any of them writes.
  write_when_told <- function(path, go, level) {
    output <- tarnivel:::check_output(path, "path", overwrite = FALSE)
    file.create(paste0(go, level))
    while (!file.exists(go)) Sys.sleep(0.01)
    x <- matrix(level, 64, 64)
    tryCatch({
      tarnivel:::write_image_file(x, output, white = 1, quality = 0.95, bits = 8)
      "written"
    }, error = conditionMessage)
  }
  writers <- lapply(1:4 / 5, function(level) callr::r_bg(write_when_told, list(path, go, level)))
  ready <- paste0(go, 1:4 / 5)
  for (i in 1:3000) if (!all(file.exists(ready))) Sys.sleep(0.01)
  file.create(go)
  for (w in writers) w$wait(60)
  said <- vapply(writers, function(w) w$get_result(), "")
  expect_identical(sum(said == "written"), 1L)
  expect_match(said[said != "written"], "appeared while it was being made")
  expect_identical(unique(as.vector(read_image(path))), round((1:4 / 5)[said == "written"] * 255) / 255)
  expect_identical(leftovers(dir), character(0))
})

test_that("a write that runs out of space leaves the target as it was and nothing else", {
  dir <- withr::local_tempdir()
  target <- write_image(camera_crop(1:8, 1:8), file.path(dir, "target.png"))
  before <- file_bytes_of(target)
  for (ext in c("png", "jpg", "tif")) {
    path <- if (ext == "png") target else file.path(dir, paste0("new.", ext))
    # About 200 KB in each format: 8-bit noise does not compress.
    code <- bquote({
      big <- round(array(runif(256 * 256 * 3), c(256, 256, 3)) * 255) / 255
      tryCatch(write_image(big, .(path), quality = 1), error = function(e) cat(conditionMessage(e)))
    })
    said <- with_file_size_limit(code, kb = 64)
    expect_match(paste(said, collapse = " "), "`path` could not be written: '.*'", label = ext)
    # The reason, once: not the whole message again inside itself.
    expect_no_match(paste(said, collapse = " "), "could not be written.*could not be written", label = ext)
    expect_false(any(grepl("decompression", said)), label = ext)
    if (ext != "png") expect_false(file.exists(path), label = ext)
  }
  expect_identical(file_bytes_of(target), before)
  expect_identical(leftovers(dir), character(0))
})

test_that("a nativeRaster gets an error that says what to pass instead", {
  native <- png::readPNG(system.file("extdata", "camera.png", package = "tarnivel"), native = TRUE)
  expect_error(write_image(native, tempfile(fileext = ".png")), "`x` is a nativeRaster .* pass the array of read_image\\(\\)")
  expect_error(nlmeans(native), "`x` is a nativeRaster")
})
