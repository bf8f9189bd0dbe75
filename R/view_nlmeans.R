#' Explore and tune the denoising in the browser
#'
#' Opens an interactive viewer: the noisy image and the denoised one side
#' by side with a third panel, all zoomed and panned together down to
#' single pixels, and controls for `sigma`, `filter`, `window` and `bloc`.
#' Each change is previewed at once on the visible crop; the whole image
#' and the SURE tuning run in a background process.
#'
#' @param x The noisy image, as [nlmeans()] takes it: grey, colour, 8- or
#'   16-bit, a stack of frames (a slider chooses the frame), or a
#'   `magick-image`, imager `cimg` or terra `SpatRaster` (see
#'   [image_objects]).
#' @param reference The clean image, of the same dimensions, or `NULL`.
#'   With it the viewer shows the preview's PSNR and SSIM and can show the
#'   reference and the absolute error.
#' @param sigma The noise level in `x`'s units, estimated per frame by
#'   [estimate_sigma()] when `NULL`; the viewer starts from it and from the
#'   presets for it.
#' @param white The value of full white, guessed from `x` when `NULL` (see
#'   [nlmeans()]).
#' @param threads The most threads a preview may use (see
#'   [tarnivel_threads()]); the background runs take the machine's default.
#' @param volume,depth_scale `volume = TRUE` views `x` as one volume, as
#'   [nlmeans()] denoises it with `volume = TRUE` (height x width x depth,
#'   or height x width x channels x depth): a slider chooses the slice, and
#'   previews and runs denoise across the slices, with `depth_scale`.
#' @param launch `TRUE` to run the app: as a gadget in RStudio's viewer
#'   pane when called from RStudio, in the web browser otherwise. `FALSE`
#'   returns the app, which [shiny::runApp()] runs (printing it does too).
#'
#' @return The Shiny app object, invisibly when it was launched.
#'
#' @details
#' **Panels.** The left panel shows `x`, the middle one the denoised image
#' and the right one, as chosen: the method noise (`x - denoised`, -3
#' `sigma` black, +3 `sigma` white, see [plot_method_noise()]), the
#' reference or the absolute error (3 `sigma` white). The mouse wheel and
#' the buttons zoom, from the whole image to 32 screen pixels per image
#' pixel, shown as blocks without smoothing; dragging pans.
#'
#' **Preview.** Each change of a parameter denoises the visible crop, or
#' its central 1000 x 700 pixels when more is visible, read with the margin
#' of `2 window + bloc` pixels that its pixels depend on: the preview's
#' pixels equal those of [nlmeans()] on the whole image with the same
#' parameters (up to single-precision rounding). Outside the preview the
#' middle panel shows `x`, or the last whole-image run with the same
#' parameters.
#'
#' A volume's preview reads the slices its pixels depend on besides the
#' crop's margin, so it equals the same slice of the volume's run.
#'
#' **Background runs.** "Denoise all" runs [nlmeans()] on the whole frame
#' and "Tune" runs [tune_nlmeans()]'s search (`nlmeans(tune = TRUE)`),
#' each in a separate R process (through callr) with its progress shown,
#' so that previews go on meanwhile; tuning sets the controls to the
#' parameters it chose (images only, not volumes). Closing the tab stops
#' them.
#'
#' **Copy and save.** "Copy R code" copies the `nlmeans()` call that gives
#' the preview's parameters; "Save" writes the whole frame, denoised with
#' them, through [write_image()] (PNG, or TIFF for 16-bit data).
#'
#' **Sessions.** Each browser tab has its own view, parameters and runs;
#' only the images are shared. Numbers typed are checked as numbers and
#' never evaluated.
#'
#' Needs the packages shiny, png and callr.
#'
#' @seealso [plot_comparison()] and [plot_method_noise()] for static
#'   pictures, [tune_nlmeans()].
#' @examples
#' if (interactive() && requireNamespace("shiny", quietly = TRUE)) {
#'   path <- system.file("extdata", "astronaut.png", package = "tarnivel")
#'   clean <- read_image(path)
#'   noisy <- add_noise(clean, sigma = 30 / 255)
#'   view_nlmeans(noisy, reference = clean)
#' }
#' @export
view_nlmeans <- function(x, reference = NULL, sigma = NULL, white = NULL,
                         threads = getOption("tarnivel.threads"), volume = FALSE, depth_scale = 1,
                         launch = interactive()) {
  for (package in c("shiny", "png", "callr")) need_viewer_package(package)
  # A value rather than a name (from do.call()) is called x in the code.
  name <- substitute(x)
  image <- viewer_image(x, reference, sigma, white, resolve_threads(threads), volume, depth_scale)
  image$code_name <- if (is.name(name)) deparse(name, backtick = TRUE) else "x"
  app <- viewer_app(image)
  if (!check_flag(launch, "launch")) return(app)
  if (nzchar(Sys.getenv("RSTUDIO"))) {
    shiny::runGadget(app, viewer = shiny::paneViewer(minHeight = 700))
  } else {
    shiny::runApp(app, launch.browser = TRUE)
  }
  invisible(app)
}

need_viewer_package <- function(package) {
  if (!has_package(package)) {
    stop("view_nlmeans() needs the '", package, "' package; install it with install.packages(\"",
         package, "\").", call. = FALSE)
  }
}

# What the viewer shows, checked as nlmeans() checks it: the frames (or a
# volume's slices) as a stack, their noise levels, one white.
viewer_image <- function(x, reference, sigma, white, threads, volume = FALSE, depth_scale = 1) {
  object <- image_array(x)
  x <- object$values
  if (is.null(white)) white <- object$white
  volume <- check_flag(volume, "volume")
  span <- if (volume) check_volume(x, threads) else check_image(x, stack = TRUE, threads = threads)
  white <- resolve_white(x, white, span)
  check_spread(span, white)
  if (!is.null(reference)) {
    reference <- image_array(reference)$values
    check_same_shape(x, reference)
    if (volume) {
      check_volume(reference, 1L, "reference")
    } else {
      check_image(reference, "reference", stack = TRUE)
    }
  }
  if (volume) {
    check_number(depth_scale, "depth_scale")
    x <- slice_stack(x)
    if (!is.null(reference)) reference <- slice_stack(reference)
    sigma <- rep(volume_noise_level(x, sigma, white, span, threads), image_frames(x))
  } else {
    sigma <- noise_levels(x, sigma, white, threads, span)
  }
  list(x = x, reference = reference, sigma = sigma, white = white, threads = threads,
       bits = if (white > 255) 16 else 8, depth_scale = if (volume) depth_scale)
}
