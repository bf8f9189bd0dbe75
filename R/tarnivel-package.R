#' tarnivel: patch-wise non-local means denoising of images
#'
#' Removes additive white Gaussian noise from grey and colour images with
#' the patch-wise non-local means algorithm, on a multi-threaded C++ core
#' (OpenMP; [tarnivel_threads()] sets the thread count).
#'
#' The main functions: [nlmeans()] denoises an image held as an R matrix
#' or array, [estimate_sigma()] estimates its noise level, [add_noise()]
#' and [psnr()] make and measure test cases, [read_image()],
#' [write_image()] and [nlmeans_file()] work on PNG and JPEG files, and
#' [plot_comparison()] shows the result. `vignette("tarnivel")` walks
#' through them.
#'
#' @section Sample photographs:
#' `system.file("extdata", "camera.png", package = "tarnivel")`: 512 x 512,
#' 8-bit grey, a photographer with a camera on a tripod; CC0, by the
#' photographer (Lav Varshney). `system.file("extdata", "astronaut.png",
#' package = "tarnivel")`: 512 x 512, 8-bit RGB, a portrait of astronaut
#' Eileen Collins; public domain (NASA). Both are distributed with
#' scikit-image's sample data; `inst/extdata/README.md` in the sources
#' records their licences.
#'
#' @keywords internal
#' @useDynLib tarnivel, .registration = TRUE
#' @importFrom Rcpp sourceCpp
"_PACKAGE"
