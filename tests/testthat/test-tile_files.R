# Files read and written a window and a band at a time, for images larger
# than memory: the windows must hold what the whole-file reader gives, and
# the bands must make the file the whole-image writer makes.

skip_if_not_installed("terra")
skip_if_not_installed("tiff")

source_read <- function(src, rows, cols) tarnivel:::source_read(src, rows, cols)

# The sample values as the package's whole-file reader gives them, in the
# file's own units.
whole_samples <- function(path) {
  x <- read_image(path)
  bits <- attr(x, "bits")
  d <- dim(x)
  array(if (bits == 32) x else x * (2^bits - 1), c(d[1:2], if (length(d) > 2) d[3] else 1))
}

# Written band by band in uneven bands, as the tiled denoiser writes them.
write_in_bands <- function(values, path, bits, white = NULL, tile = NULL, bigtiff = NULL,
                           bands = c(1, 7, 30, 2)) {
  output <- tarnivel:::check_output(path, "output")
  d <- dim(values)
  sink <- tarnivel:::tiff_sink(output, d, bits, white, tile, bigtiff)
  first <- 1
  while (first <= d[1]) {
    rows <- first:min(d[1], first + bands[1] - 1)
    tarnivel:::sink_write(sink, rows, values[rows, , , drop = FALSE])
    first <- rows[length(rows)] + 1
    bands <- c(bands[-1], bands[1])
  }
  tarnivel:::sink_close(sink)
}

test_that("windows of striped, tiled, BigTIFF and planar files hold what the whole file does", {
  rgb <- noise_image(70, 50)
  grey <- noise_image(70, 50, 1)
  files <- list(
    rgb8 = write_image(rgb, tempfile(fileext = ".tif"), bits = 8),
    rgba16 = write_image(noise_image(70, 50, 4), tempfile(fileext = ".tif"), bits = 16),
    grey_alpha8 = write_image(noise_image(70, 50, 2), tempfile(fileext = ".tif"), bits = 8),
    grey16 = write_image(grey, tempfile(fileext = ".tif"), bits = 16),
    float = write_image(grey * 300 - 20, tempfile(fileext = ".tif"), bits = 32)
  )
  variants <- list(
    list("stored", NULL), list("tiled", "-t -w 16 -l 32 {in} {out}"),
    list("BigTIFF", "-8 -t -w 32 -l 32 {in} {out}"), list("strips of 3 rows", "-r 3 -c none {in} {out}")
  )
  windows <- list(list(1:70, 1:50), list(1:1, 50:50), list(13:70, 17:33), list(32:33, 1:50))
  for (name in names(files)) {
    for (variant in variants) {
      path <- if (is.null(variant[[2]])) files[[name]] else tiff_variant(files[[name]], "tiffcp", variant[[2]])
      expected <- whole_samples(files[[name]])
      src <- tarnivel:::raster_file_source(path)
      expect_identical(tarnivel:::source_dims(src), dim(expected), label = paste(name, variant[[1]]))
      for (w in windows) {
        expect_identical(source_read(src, w[[1]], w[[2]]), expected[w[[1]], w[[2]], , drop = FALSE],
                         label = paste(name, variant[[1]], toString(range(w[[1]]))))
      }
    }
  }
  # Separate planes, which the whole-file reader takes at 8 bits.
  planar <- tiff_variant(files$rgb8, "tiffcp", "-p separate {in} {out}")
  expect_identical(source_read(tarnivel:::raster_file_source(planar), 5:60, 3:40),
                   whole_samples(files$rgb8)[5:60, 3:40, , drop = FALSE])
  # Scaled, the samples are read_image()'s, so that tiles are denoised in its units.
  scaled <- tarnivel:::raster_file_source(files$grey16, 65535)
  expect_identical(as.vector(source_read(scaled, 1:70, 1:50)), as.vector(read_image(files$grey16)))
  expect_identical(tarnivel:::source_info(scaled), list(white = 1, integer = FALSE, type = "uint16"))
  expect_identical(tarnivel:::source_info(tarnivel:::raster_file_source(files$grey16))$integer, TRUE)
  expect_identical(tarnivel:::source_info(tarnivel:::raster_file_source(files$float))$type, "float")
})

test_that("bands written one after another make the file the whole image would", {
  rgb <- noise_image(75, 41)
  cases <- list(
    list(bits = 8, tile = NULL, bigtiff = FALSE), list(bits = 16, tile = 16, bigtiff = FALSE),
    list(bits = 8, tile = 32, bigtiff = TRUE), list(bits = 32, tile = NULL, bigtiff = TRUE),
    list(bits = 16, tile = NULL, bigtiff = TRUE)
  )
  for (case in cases) {
    label <- paste(case$bits, "bits, tile", format(case$tile), "BigTIFF", case$bigtiff)
    white <- if (case$bits == 32) NULL else 255
    values <- if (case$bits == 32) rgb * 1000 else round(rgb * 255)
    values[3, 4, ] <- NA
    path <- write_in_bands(values, tempfile(fileext = ".tif"), case$bits, white, case$tile, case$bigtiff)
    whole <- write_image(values, tempfile(fileext = ".tif"), white = if (is.null(white)) NULL else 255,
                         bits = case$bits)
    expect_identical(read_image(path), read_image(whole), label = label)
    # terra reads the same file, so the tiled denoiser can read its own output.
    again <- whole_samples(path)
    expect_identical(source_read(tarnivel:::raster_file_source(path), 1:75, 1:41), again, label = label)
    expect_identical(file_bytes_of(write_in_bands(values, tempfile(fileext = ".tif"), case$bits, white,
                                                  case$tile, case$bigtiff, bands = 75)),
                     file_bytes_of(path), label = paste(label, "in one band"))
  }
  # A large file is made a BigTIFF unless told.
  expect_true(tarnivel:::tiff_sink_is_big(c(40000, 40000, 3), 8))
  expect_false(tarnivel:::tiff_sink_is_big(c(40000, 40000, 1), 16))
})

test_that("a sink left unfinished leaves no file, and the target as it was", {
  dir <- withr::local_tempdir()
  target <- file.path(dir, "out.tif")
  writeLines("earlier", target)
  sink <- tarnivel:::tiff_sink(tarnivel:::check_output(target, "output"), c(10, 10, 1), 8, 255)
  tarnivel:::sink_write(sink, 1:4, array(1, c(4, 10, 1)))
  expect_error(tarnivel:::sink_write(sink, 6:10, array(1, c(5, 10, 1))), "rows 6 onwards came after row 4")
  expect_error(tarnivel:::sink_close(sink), "4 of 10 rows were written")
  expect_identical(leftovers(dir), character())
  expect_identical(readLines(target), "earlier")
  sink <- tarnivel:::tiff_sink(tarnivel:::check_output(target, "output"), c(10, 10, 1), 8, 255)
  tarnivel:::sink_abort(sink)
  expect_identical(list.files(dir, all.files = TRUE, no.. = TRUE), "out.tif")
})

test_that("a damaged tile is an error naming the file and the window", {
  path <- write_image(noise_image(300, 256, 1), tempfile(fileext = ".tif"), bits = 8)
  # terra writes the directory first, so that a cut leaves it readable.
  tiled <- tempfile(fileext = ".tif")
  terra::writeRaster(suppressWarnings(terra::rast(path)), tiled, datatype = "INT1U", NAflag = NA,
                     gdal = c("TILED=YES", "COMPRESS=DEFLATE", "BLOCKXSIZE=64", "BLOCKYSIZE=64"))
  size <- file.size(tiled)
  cut <- cut_file(tiled, size * 0.6)
  src <- tarnivel:::raster_file_source(cut)
  expect_identical(dim(source_read(src, 1:64, 1:256)), c(64L, 256L, 1L))
  expect_error(source_read(src, 1:300, 1:256), "could not be read at rows 1 to 300, columns 1 to 256 \\(.*tile")
  # Garbage in the middle of the deflated tiles.
  bytes <- file_bytes_of(tiled)
  bytes[round(size * 0.5) + 0:300] <- as.raw(0xab)
  broken <- tempfile(fileext = ".tif")
  writeBin(bytes, broken)
  expect_error(source_read(tarnivel:::raster_file_source(broken), 1:300, 1:256), "could not be read at rows")
  expect_error(tarnivel:::raster_file_source(cut_file(tiled, 12)), "could not be opened")
})

test_that("a raster written band by band keeps its extent, CRS, names, type and missing cells", {
  dir <- withr::local_tempdir()
  r <- terra::rast(nrows = 40, ncols = 30, nlyrs = 1, xmin = 500000, xmax = 500900, ymin = 4e6,
                   ymax = 4e6 + 1200, crs = "EPSG:32631")
  values <- withr::with_seed(1, round(runif(1200) * 1000))
  values[c(5, 77)] <- NA
  terra::values(r) <- values
  names(r) <- "height"
  input <- file.path(dir, "in.tif")
  terra::writeRaster(r, input, datatype = "INT2U")
  on_disk <- terra::rast(input)
  src <- tarnivel:::raster_file_source(input)
  block <- source_read(src, 1:40, 1:30)
  expect_true(is.na(block[1, 5, 1]) && is.na(block[3, 17, 1]))
  for (attempt in 1:2) {
    target <- file.path(dir, paste0("out", attempt, ".tif"))
    sink <- tarnivel:::raster_sink(on_disk, tarnivel:::check_output(target, "output"))
    for (rows in list(1:13, 14:14, 15:40)) tarnivel:::sink_write(sink, rows, block[rows, , , drop = FALSE])
    out <- tarnivel:::sink_close(sink)
  }
  expect_identical(as.vector(terra::ext(out)), as.vector(terra::ext(r)))
  expect_identical(terra::crs(out), terra::crs(on_disk))
  expect_identical(names(out), "height")
  expect_identical(terra::datatype(out), "INT2U")
  expect_identical(terra::values(out), terra::values(on_disk))
  expect_identical(file_bytes_of(file.path(dir, "out1.tif")), file_bytes_of(file.path(dir, "out2.tif")))
  expect_identical(sort(list.files(dir, all.files = TRUE, no.. = TRUE)), c("in.tif", "out1.tif", "out2.tif"))
})

# A tiled TIFF of noisy samples, its directory first (as GDAL writes it), so
# that cutting it leaves the tiles short rather than the directory gone.
gdal_tiled_tiff <- function(values, bits = 8, tile = 64) {
  plain <- write_image(values, tempfile(fileext = ".tif"), bits = bits)
  path <- tempfile(fileext = ".tif")
  terra::writeRaster(suppressWarnings(terra::rast(plain)), path, NAflag = NA,
                     datatype = if (bits == 8) "INT1U" else "INT2U",
                     gdal = c("TILED=YES", "COMPRESS=DEFLATE", paste0("BLOCK", c("X", "Y"), "SIZE=", tile)))
  path
}

test_that("a TIFF denoised tile by tile gives the in-memory result, in a file of its kind", {
  dir <- withr::local_tempdir()
  cases <- list(
    list(name = "grey16", values = noise_image(90, 70, 1) * 0.3 + 0.3, bits = 16, tiffcp = NULL),
    list(name = "rgb8", values = noise_image(90, 70) * 0.4 + 0.3, bits = 8, tiffcp = "-t -w 32 -l 32 {in} {out}"),
    list(name = "float", values = noise_image(90, 70, 1) * 200, bits = 32, tiffcp = "-8 -t -w 16 -l 16 {in} {out}")
  )
  for (case in cases) {
    input <- write_image(case$values, file.path(dir, paste0(case$name, ".tif")), bits = case$bits)
    if (!is.null(case$tiffcp)) input <- tiff_variant(input, "tiffcp", case$tiffcp)
    sigma <- if (case$bits == 32) 40 else 0.1
    whole <- nlmeans_file(input, file.path(dir, "whole.tif"), sigma = sigma, overwrite = TRUE)
    output <- file.path(dir, paste0(case$name, "-tiled.tif"))
    tiled <- nlmeans_file(input, output, sigma = sigma, tile = 29)
    expect_identical(as.vector(tiled), output)
    expect_identical(attr(tiled, "nlmeans"), attr(whole, "nlmeans")[names(attr(tiled, "nlmeans"))],
                     label = case$name)
    got <- read_image(output)
    expect_identical(attr(got, "bits"), case$bits)
    # Tiles meet the in-memory result within float rounding, which may move
    # a sample across the middle of two levels.
    step <- if (case$bits == 32) 1e-4 else 1.5 / (2^case$bits - 1)
    expect_lt(max(abs(got - whole)), step, label = case$name)
    pages <- tiff::readTIFF(output, payload = FALSE, all = TRUE)
    input_pages <- tiff::readTIFF(input, payload = FALSE, all = TRUE)
    expect_identical(pages$tile.width, input_pages$tile.width, label = case$name)
    # Nothing of the run is written: the same run, the same bytes.
    again <- nlmeans_file(input, file.path(dir, "again.tif"), sigma = sigma, tile = 29, overwrite = TRUE)
    expect_identical(file_bytes_of(again), file_bytes_of(output), label = case$name)
  }
  # Beyond the memory budget a TIFF goes tile by tile unasked.
  input <- write_image(noise_image(300, 300, 1), file.path(dir, "budget.tif"), bits = 8)
  expect_type(nlmeans_file(input, file.path(dir, "budget-out.tif"), sigma = 0.1, memory = 0.002), "character")
  expect_identical(leftovers(dir), character())
})

test_that("future's workers write the bytes the threads write", {
  skip_if_not_installed("future")
  skip_under_valgrind("the workers run outside valgrind")
  input <- write_image(noise_image(80, 60), tempfile(fileext = ".tif"), bits = 8)
  threads <- nlmeans_file(input, tempfile(fileext = ".tif"), sigma = 0.1, tile = 24)
  old <- future::plan("multisession", workers = 2)
  on.exit(future::plan(old))
  workers <- nlmeans_file(input, tempfile(fileext = ".tif"), sigma = 0.1, tile = 24, parallel = "future")
  expect_identical(file_bytes_of(workers), file_bytes_of(threads))
})

test_that("a GeoTIFF denoised tile by tile or whole keeps its georeferencing and missing cells", {
  dir <- withr::local_tempdir()
  r <- terra::rast(nrows = 60, ncols = 50, xmin = 500000, xmax = 501500, ymin = 4e6, ymax = 4e6 + 1800,
                   crs = "EPSG:32631")
  values <- round(noise_image(60, 50, 1)[, , 1] * 150 + 50)
  values[7:9, 3:6] <- NA
  terra::values(r) <- as.vector(t(values))
  names(r) <- "height"
  input <- file.path(dir, "dem.tif")
  terra::writeRaster(r, input, datatype = "INT1U", NAflag = 255)
  for (tile in list(20, NULL)) {
    output <- file.path(dir, paste0("dem-", length(tile), ".tif"))
    nlmeans_file(input, output, sigma = 0.05, tile = tile)
    out <- terra::rast(output)
    expect_identical(as.vector(terra::ext(out)), as.vector(terra::ext(r)))
    expect_identical(terra::crs(out), terra::crs(terra::rast(input)))
    expect_identical(names(out), "height")
    expect_identical(terra::datatype(out), "INT1U")
    cells <- terra::as.matrix(out, wide = TRUE)
    expect_identical(is.na(cells), is.na(values))
    expect_false(identical(cells, values))
    expect_error(nlmeans_file(input, file.path(dir, "x.tif"), sigma = 0.05, tile = tile, bits = 16),
                 "must be 8 \\(the input's\\).*(GeoTIFF keeps|keeps its sample type)")
  }
  # Whole, every argument of nlmeans() is taken, and the image returned.
  denoised <- nlmeans_file(input, file.path(dir, "dem-passes.tif"), sigma = 0.05, passes = 2)
  expect_identical(attr(denoised, "nlmeans")$passes, 2L)
  expect_identical(is.na(denoised), is.na(values))
})

test_that("a SpatRaster on disk beyond terra's memory goes tile by tile into a GeoTIFF", {
  skip_under_valgrind()
  dir <- withr::local_tempdir()
  r <- terra::rast(nrows = 70, ncols = 40, xmin = 0, xmax = 400, ymin = 0, ymax = 700, crs = "EPSG:3857")
  values <- noise_image(70, 40, 1)[, , 1] * 100
  values[30:33, 10:12] <- NA
  terra::values(r) <- as.vector(t(values))
  names(r) <- "depth"
  input <- file.path(dir, "in.tif")
  terra::writeRaster(r, input, datatype = "FLT4S")
  on_disk <- terra::rast(input)
  in_memory <- nlmeans(on_disk, sigma = 10)
  expect_true(terra::inMemory(in_memory))
  # Denoised in memory and written: as floats, without a warning on the type.
  expect_no_warning(fits <- nlmeans(on_disk, sigma = 10, filename = file.path(dir, "fits.tif")))
  expect_identical(terra::datatype(fits), "FLT4S")
  expect_lt(max(abs(terra::values(fits) - terra::values(in_memory)), na.rm = TRUE), 1e-4)
  old <- terra::terraOptions(print = FALSE)$memmax
  terra::terraOptions(memmax = 5e-5)
  on.exit(terra::terraOptions(memmax = old))
  expect_error(nlmeans(on_disk, noise = "rician"), "`noise` is not taken by a tiled run")
  expect_error(nlmeans(on_disk, sigma = 10, passes = 2), "`passes` is not taken by a tiled run")
  output <- file.path(dir, "out.tif")
  tiled <- nlmeans(on_disk, sigma = 10, filename = output)
  # One pass is what a tiled run takes, asked or not.
  elsewhere <- withr::local_tempdir()
  one_pass <- nlmeans(on_disk, sigma = 10, passes = 1, filename = file.path(elsewhere, "one.tif"))
  expect_identical(terra::values(one_pass), terra::values(tiled))
  expect_identical(terra::sources(tiled), normalizePath(output))
  expect_identical(names(tiled), "depth")
  expect_identical(as.vector(terra::ext(tiled)), as.vector(terra::ext(r)))
  expect_identical(terra::crs(tiled), terra::crs(on_disk))
  expect_identical(attr(tiled, "nlmeans"), attr(in_memory, "nlmeans"))
  expect_lt(max(abs(terra::values(tiled) - terra::values(in_memory)), na.rm = TRUE), 1e-4)
  expect_identical(is.na(terra::values(tiled)), is.na(terra::values(on_disk)))
  expect_error(nlmeans(on_disk, sigma = 10, filename = output), "already exists")
  expect_s4_class(nlmeans(on_disk, sigma = 10, filename = output, overwrite = TRUE), "SpatRaster")
  # Without a name, into terra's temporary folder.
  temp <- nlmeans(on_disk, sigma = 10)
  expect_identical(dirname(terra::sources(temp)), normalizePath(terra::terraOptions(print = FALSE)$tempdir))
  expect_error(nlmeans(matrix(1, 4, 4), filename = output), "`filename` is where a SpatRaster")
  expect_identical(sort(list.files(dir, all.files = TRUE, no.. = TRUE)), c("fits.tif", "in.tif", "out.tif"))
})

test_that("bad input fails clearly, leaving the input, the output and no temporary file", {
  dir <- withr::local_tempdir()
  input <- gdal_tiled_tiff(noise_image(256, 256, 1))
  output <- file.path(dir, "out.tif")
  writeLines("earlier", output)
  untouched <- function() {
    expect_identical(readLines(output), "earlier")
    expect_identical(leftovers(dir), character())
    expect_identical(leftovers(dirname(input)), character())
  }
  cut <- cut_file(input, file.size(input) * 0.6)
  expect_error(nlmeans_file(cut, output, sigma = 0.1, tile = 64, overwrite = TRUE),
               "could not be read at rows .*(tile|TIFF)")
  untouched()
  bytes <- file_bytes_of(input)
  bytes[round(length(bytes) * 0.5) + 0:300] <- as.raw(0xab)
  broken <- tempfile(fileext = ".tif")
  writeBin(bytes, broken)
  expect_error(nlmeans_file(broken, output, sigma = 0.1, tile = 64, overwrite = TRUE), "could not be read at rows")
  untouched()
  expect_error(nlmeans_file(input, output, sigma = 0.1, memory = 1e-6, overwrite = TRUE),
               "`memory` = 1e-06 GB is too small for one tile with its halo.*at least")
  untouched()
  expect_error(nlmeans_file(input, file.path(dir, "out.png"), sigma = 0.1, tile = 64),
               "is a PNG file, written whole")
  untouched()
  expect_error(nlmeans_file(input, output, sigma = 0.1, tile = 0, overwrite = TRUE),
               "`tile` must be at least 1 pixel")
  untouched()
  # On the input's own path: kept unless `overwrite = TRUE`, then replaced once done.
  before <- file_bytes_of(input)
  expect_error(nlmeans_file(input, input, sigma = 0.1, tile = 64), "which is kept unless `overwrite = TRUE`")
  expect_identical(file_bytes_of(input), before)
  nlmeans_file(input, input, sigma = 0.1, tile = 64, overwrite = TRUE)
  expect_false(identical(file_bytes_of(input), before))
  expect_identical(leftovers(dirname(input)), character())
})

test_that("a disk that fills while the bands are written leaves the output as it was", {
  skip_under_valgrind("the work runs in children")
  dir <- withr::local_tempdir()
  plain <- write_image(noise_image(400, 400, 1), file.path(dir, "noisy.tif"), bits = 8)
  geo <- terra::rast(nrows = 400, ncols = 400, xmin = 0, xmax = 400, ymin = 0, ymax = 400,
                     crs = "EPSG:32631")
  terra::values(geo) <- round(as.vector(noise_image(400, 400, 1)) * 200)
  geotiff <- file.path(dir, "geo.tif")
  terra::writeRaster(geo, geotiff, datatype = "INT1U", NAflag = 255, gdal = "TILED=YES")
  output <- file.path(dir, "out.tif")
  writeLines("earlier", output)
  cases <- list(list(input = plain, tile = 100), list(input = geotiff, tile = 100),
                list(input = geotiff, tile = NULL))
  for (case in cases) {
    code <- bquote(tryCatch(nlmeans_file(.(case$input), .(output), sigma = 0.1, window = 1, bloc = 2,
                                         tile = .(case$tile), overwrite = TRUE),
                            error = function(e) cat(conditionMessage(e))))
    said <- paste(with_file_size_limit(code, kb = 64), collapse = " ")
    expect_match(said, "`output` could not be written: '.*out.tif'")
    # What GDAL says of it is the reason given, not a warning beside it.
    expect_no_match(said, "Warning|open this file")
    expect_identical(readLines(output), "earlier")
    expect_identical(leftovers(dir), character())
  }
})

test_that("the size limit of whole reads does not hold tile by tile", {
  input <- write_image(noise_image(60, 50, 1), tempfile(fileext = ".tif"), bits = 8)
  withr::local_options(tarnivel.max_pixels = 1000)
  expect_error(nlmeans_file(input, tempfile(fileext = ".tif"), sigma = 0.1), "beyond the limit of 1000")
  output <- nlmeans_file(input, tempfile(fileext = ".tif"), sigma = 0.1, tile = 20)
  expect_identical(tiff::readTIFF(output, payload = FALSE)$width, 50L)
})
