test_that("a noise-free object's sigma is estimated as 0, single or stacked", {
  cases <- list()
  if (requireNamespace("magick", quietly = TRUE)) {
    blank <- magick::image_blank(40, 24, "grey50")
    cases$magick <- blank
    cases$magick_frames <- c(blank, blank)
  }
  if (requireNamespace("imager", quietly = TRUE)) {
    cases$cimg_frames <- imager::as.cimg(array(0.5, c(40, 24, 2, 1)))
  }
  if (requireNamespace("terra", quietly = TRUE)) {
    cases$raster_bands <- terra::rast(nrows = 24, ncols = 40, nlyrs = 6, vals = 7)
  }
  skip_if(length(cases) == 0, "none of magick, imager and terra is installed")
  for (name in names(cases)) {
    expect_error(nlmeans(cases[[name]]), "estimated as 0", label = name)
  }
})

test_that("a missing package is named with how to install it", {
  expect_error(need_class_package("tarnivelAbsentPackage", "A thing"),
               "A thing needs the 'tarnivelAbsentPackage' package; install it with install.packages")
})

test_that("plain arrays and other objects do not take the object path", {
  expect_error(nlmeans(data.frame(a = 1)), "must be a numeric matrix or array")
})
