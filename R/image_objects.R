#' Images held by magick, imager and terra
#'
#' [nlmeans()], [estimate_sigma()], [add_noise()] and [psnr()] take the
#' image objects of three packages as they take arrays, and [nlmeans()]
#' and [add_noise()] return an object of the same class. Each object is
#' turned into an array (height x width x channels, or height x width x
#' channels x frames for several frames), handled as such, and turned back.
#'
#' @section magick (`magick-image`): Every frame is kept, with its format,
#'   bit depth, colour space, density and comment. Values are integers on the image's scale: 0..255 for
#'   images of up to 8 bits, 0..65535 for deeper ones, and `white` is that
#'   top unless given. A grey image has one channel, an image with alpha
#'   one more; other colour spaces than grey and sRGB come back as sRGB.
#'   The frames must have the same size (`magick::image_coalesce()` makes an
#'   animation's frames whole). Values beyond the scale, as [add_noise()]
#'   makes them without `clip`, are clipped on the way back.
#'
#' @section imager (`cimg`): The x-y-z-c layout is turned into R's
#'   height x width x channels; the depth dimension z is taken as frames.
#'   Values are used as they are.
#'
#' @section terra (`SpatRaster`): Rows and columns become height and
#'   width. A raster whose bands terra marks as colour (`terra::RGB()`) is
#'   an RGB or RGBA image; every other raster of several layers
#'   (multispectral: red, green, blue and near infrared, say) is denoised
#'   band by band as grey planes, each with its own noise level. Extent,
#'   resolution, coordinate reference system, colour marking, layer names,
#'   times and units and missing cells are kept; values are used as they
#'   are. A raster is read into memory when its values and their working
#'   copies fit what terra allows in memory (its `memfrac` of the free RAM,
#'   at most its `memmax`). One that terra keeps on disk and that does not
#'   fit is denoised tile by tile as [nlmeans_file()] denoises a large TIFF
#'   (Gaussian noise; one layer, or layers marked as colour), read a window
#'   at a time and written a band at a time to the GeoTIFF `filename` (or a
#'   temporary file of terra's), whose raster comes back. A raster held in
#'   memory that does not fit is refused.
#'
#' @section Frames: Several frames make a stack, which [nlmeans()] denoises
#'   frame by frame, each with its own `sigma` unless it is given; the
#'   attribute `"nlmeans"` then holds a `sigma`, `window`, `bloc` and
#'   `filter` per frame. [estimate_sigma()] gives the root mean square of
#'   the frames' estimates, [psnr()] compares all frames at once, and all
#'   take one `white` for the whole stack.
#'
#' @name image_objects
#' @examples
#' if (requireNamespace("magick", quietly = TRUE)) {
#'   path <- system.file("extdata", "camera.png", package = "tarnivel")
#'   photo <- magick::image_crop(magick::image_read(path), "64x48+200+160")
#'   set.seed(1)
#'   noisy <- add_noise(photo, sigma = 20)
#'   denoised <- nlmeans(noisy)
#'   magick::image_info(denoised)
#'   psnr(denoised, photo)
#' }
#' if (requireNamespace("imager", quietly = TRUE)) {
#'   frames <- imager::as.cimg(array(0.5, c(60, 40, 2, 1)))
#'   set.seed(1)
#'   dim(nlmeans(add_noise(frames, sigma = 0.1)))
#' }
#' # A terra SpatRaster: vignette("tarnivel") shows one.
NULL

# Whether x is an object of a class that the array path knows.
is_image_object <- function(x) {
  is.object(x) && any(vapply(class(x), has_array_method, logical(1)))
}

has_array_method <- function(class) {
  !is.null(utils::getS3method("image_array", class, optional = TRUE,
                              envir = environment(image_array)))
}

# An image object as the package's array, with what it takes to return:
# a list of `values` (height x width x channels [x frames]), `white` (the
# top of the object's scale where it has one, or NULL) and `restore`, a
# function turning an array of that shape back into an object like x.
image_array <- function(x) UseMethod("image_array")

#' @exportS3Method
image_array.default <- function(x) {
  list(values = x, white = NULL, restore = identity)
}

# Calls `f` again from its evaluation frame `frame`, with the image objects
# among the arguments `images` turned into arrays; the other arguments go
# on only if they were given, so that defaults such as nlmeans()'s
# estimated sigma are worked out on the array. The result is turned back
# into an object like the first of `images` when `restore` is TRUE. The
# arguments `drop` are the object's alone and do not go on.
with_image_arrays <- function(f, frame, images = "x", restore = TRUE, drop = character()) {
  args <- given_arguments(f, frame)
  args[drop] <- NULL
  converted <- lapply(args[images], image_array)
  for (name in images) args[[name]] <- converted[[name]]$values
  scales <- Filter(Negate(is.null), lapply(converted, `[[`, "white"))
  # Objects of different depths (8- and 16-bit magick) are compared on the first one's scale.
  for (name in names(scales)[-1]) args[[name]] <- args[[name]] * (scales[[1]] / scales[[name]])
  if (is.null(args[["white"]]) && length(scales) > 0) args[["white"]] <- scales[[1]]
  result <- if (any(vapply(args[images], is_stack, logical(1)))) {
    frame_by_frame(f, args)
  } else {
    do.call(f, args)
  }
  if (!restore) return(result)
  object <- converted[[1]]$restore(result)
  attr(object, "nlmeans") <- attr(result, "nlmeans")
  object
}

# The formals of `f` given in `frame`, forced there.
given_arguments <- function(f, frame) {
  names <- setdiff(names(formals(f)), "...")
  given <- !vapply(names, function(n) eval(call("missing", as.name(n)), frame), logical(1))
  mget(names[given], envir = frame)
}

# The image objects' packages are only suggested.
need_class_package <- function(package, what) {
  if (!has_package(package)) {
    stop(what, " needs the '", package, "' package; install it with install.packages(\"",
         package, "\").", call. = FALSE)
  }
}
