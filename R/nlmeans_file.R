#' Denoise an image file
#'
#' Reads a PNG, JPEG or TIFF file, denoises it with [nlmeans()] and writes
#' the result to another file, at the input's depth unless `bits` says
#' otherwise. The frames of a multi-page TIFF are denoised one by one and
#' written back as pages.
#'
#' @param input Path of the noisy PNG, JPEG or TIFF file.
#' @param output Path of the file to write, ending in `.png`, `.jpg`,
#'   `.jpeg`, `.tif` or `.tiff`. Everything about it that can fail (its
#'   folder, an existing file, a format that cannot hold the image) is
#'   checked before the denoising starts.
#' @param sigma Standard deviation of the noise on the \[0, 1\] scale of
#'   the file's values (a sigma of 20 grey levels is `20 / 255`); for a
#'   32-bit (float) TIFF, in the units of its samples. Estimated with
#'   [estimate_sigma()] when `NULL`.
#' @param ... Further arguments of [nlmeans()]: `window`, `bloc`, `filter`.
#'   Not `white`: values read from files are in \[0, 1\].
#' @param overwrite If `FALSE`, an existing `output` is an error and is left
#'   alone, also when it is `input` and when another process makes it while
#'   this one works (the file is given its name by a step that never
#'   replaces, so of two such writers one wins); if `TRUE`, it is replaced in one step
#'   once the result is written and checked, so that `input` survives any
#'   failure even when `output` is `input`.
#' @param quality,bits As for [write_image()]; by default the output has
#'   the input's depth (16-bit in, 16-bit out).
#' @param threads The most threads the denoising may use; see
#'   [tarnivel_threads()]. With `parallel = "future"`, the threads of each
#'   worker, as in [nlmeans_files()].
#' @param memory The memory budget in gigabytes, as terra's `memmax`; by
#'   default 60% of the memory the system can give (`MemAvailable`), 2 GB
#'   where it does not say. A TIFF whose in-memory denoise needs more goes
#'   tile by tile (see Images bigger than memory).
#' @param tile The side in pixels of the tiles' interiors, to go tile by
#'   tile whatever the size; `NULL` to go tile by tile only beyond
#'   `memory`, with the largest tiles it holds.
#' @param parallel For a run tile by tile: `"threads"` denoises the tiles
#'   one after another, each on `threads` threads; `"future"` hands them to
#'   the workers of the [future::plan()] in effect (multisession, a cluster,
#'   Slurm through future.batchtools), in waves of at most twice their
#'   number. The output is the same, byte for byte.
#'
#' @return The denoised image, invisibly, with the parameters used in its
#'   `"nlmeans"` attribute; for a run tile by tile, `output` with that
#'   attribute, since the image is not held.
#'
#' @details 32-bit (float) TIFF samples keep their own units; `white` is
#'   then guessed as [nlmeans()] does. Written to another depth (a PNG, a
#'   JPEG, an 8- or 16-bit TIFF), they are scaled by that white and clipped
#'   to \[0, white\]: an input of which more than 5% of the samples lie
#'   beyond a quarter of white outside it (negative or background-subtracted
#'   data, say) is refused before the denoising starts. For other units, call [read_image()],
#'   [nlmeans()] and [write_image()] in turn.
#'
#' @section Images bigger than memory: A TIFF (or BigTIFF, striped or
#'   tiled; 8- or 16-bit unsigned or 32-bit float samples; grey or RGB, with
#'   or without alpha) whose in-memory denoise would need more than `memory`
#'   is denoised tile by tile, in bounded memory, when the terra package is
#'   installed: it is read a window at a time through terra (GDAL) and
#'   written a band of rows at a time to a TIFF of its kind (its depth
#'   unless `bits` says otherwise, tiled where it was tiled, BigTIFF beyond
#'   4 GB), or for a GeoTIFF through terra with its extent, CRS, layer
#'   names, sample type and missing-value flag. An image that fits is read
#'   whole as before; a GeoTIFF written to a TIFF then goes whole through
#'   terra, and keeps its georeferencing and missing cells too. Without
#'   terra, or for another layout, a TIFF too large
#'   for the budget is read whole, with a message, while the system's free
#'   memory holds it, and refused otherwise. The size limit of
#'   `getOption("tarnivel.max_pixels")` applies to whole reads only.
#'
#'   **The halo.** An output pixel depends on the input within `2 * window
#'   + bloc` pixels of it: its patches' centres lie within `window`, their
#'   candidates within `bloc`, and the candidates' patches reach `window`
#'   further. Each tile is read with that halo around it and only its
#'   interior kept; the whole image's white, sigma (estimated as on the
#'   whole image when not given) and parameters are found in a pass over
#'   the image in bands before any tile is denoised, and missing pixels are
#'   filled as in memory, whatever the tiles. The result is the in-memory
#'   one with `passes = 1` within float rounding (far below 1e-5 of white),
#'   so that a sample lying on the middle of two levels may be written one
#'   level apart. A tiled run takes one pass (`passes = 1` may be given),
#'   where in memory the defaults may take a second on frames of a
#'   megapixel or more (see [nlmeans()]): give `passes = 1` for the same
#'   result whatever the budget.
#'
#'   **The budget** holds one tile with its halo as the engine works on it,
#'   the band of rows being gathered and, with workers, the interiors of a
#'   wave of tiles; the tiles are the largest that fit, and the passes
#'   before them read bands of rows that fit it too. Beside it the process
#'   takes a base that does not grow with the image: R and its packages,
#'   the buffers the engine keeps (up to 64 MiB), GDAL's cache (64 MB) and
#'   the few rows read or written at a time, about 0.4 GB in all; a budget
#'   of 1 GB or more counts the engine's buffers and GDAL's cache in. A
#'   budget too small for one tile of a pixel with its halo is an error
#'   that names the smallest that works.
#'
#'   **The file** is written under a temporary name beside `output` and
#'   takes its name once complete and read back, so that a failure or an
#'   interrupt (a damaged tile, a full disk) leaves `output` as it was and
#'   no temporary file. No field of it depends on the run: the same input
#'   gives the same bytes, with threads or future's workers. A run tile by
#'   tile takes `sigma`, `window`, `bloc` and `filter` of [nlmeans()]'s
#'   arguments (Gaussian noise), writes TIFF only, and writes float samples
#'   as float.
#'
#' @seealso [read_image()], [write_image()]; `vignette("tarnivel")` for a
#'   large TIFF denoised tile by tile, on one machine or on Slurm.
#' @examples
#' input <- system.file("extdata", "camera.png", package = "tarnivel")
#' output <- tempfile(fileext = ".png")
#' denoised <- nlmeans_file(input, output, sigma = 3 / 255, bloc = 3)
#' attr(denoised, "nlmeans")$window
#' unlink(output)
#' @export
nlmeans_file <- function(input, output, sigma = NULL, ..., overwrite = FALSE,
                         quality = 0.95, bits = NULL, threads = getOption("tarnivel.threads"),
                         memory = NULL, tile = NULL, parallel = c("threads", "future")) {
  given_threads <- threads
  threads <- resolve_threads(threads)
  parallel <- match.arg(parallel)
  refuse_white(list(...))
  check_flag(overwrite, "overwrite")
  if (!overwrite && is_same_file(input, output)) {
    abort_arg("output", "is the input file '", input, "', which is kept unless `overwrite = TRUE`.")
  }
  target <- check_output(output, "output", overwrite)
  check_write_options(target$format, quality, bits)
  header <- image_header(input, "input", check_size = FALSE)
  if (file_needs_tiles(header, input, memory, tile)) {
    return(tiled_file(input, header, target, sigma, list(...), bits, memory, tile, parallel,
                      given_threads))
  }
  if (keeps_georeferencing(header, input, target)) {
    return(invisible(geotiff_file(input, header, target, sigma, bits, threads, ...)))
  }
  check_declared_size(header, input, "input")
  x <- read_image_file(input, "input", header)
  check_output_holds(x, target, "input")
  # Float samples are in their own units, which nlmeans() guesses.
  white <- if (identical(attr(x, "bits"), 32)) NULL else 1
  if (is.null(white)) check_float_fits(x, target, bits, input)
  # Left out, sigma is estimated by nlmeans(), which then says so when it fails.
  denoised <- nlmeans(x, sigma, white = white, ..., threads = threads)
  # The input's depth, recorded on the result, is narrowed to what the output format holds.
  write_image_file(denoised, target, white, quality, bits)
  invisible(denoised)
}

# Float samples written at an integer depth are scaled by the guessed white
# and clipped to it: refused when that would lose more than a few of them
# (negative, background-subtracted data, say).
check_float_fits <- function(x, target, bits, input) {
  depth <- resolve_bits(x, target$format, bits, NULL)
  if (depth == 32) return(invisible())
  white <- guess_white(x)
  share <- lost_share(x / white)
  if (share > max_lost_share) {
    span <- value_range(x)
    abort_arg("input", "holds float samples from ", format(span[1]), " to ", format(span[2]),
              ", of which ", percent(share), " lie far outside 0 to white (white = ", format(white),
              ", guessed) and would be clipped in a ", depth, "-bit ", toupper(target$format),
              " file: '", input, "'. Write a .tif file, which keeps them, or map them to 0 to ",
              "white with read_image() and nlmeans() before write_image().")
  }
}

refuse_white <- function(arguments) {
  if ("white" %in% names(arguments)) {
    abort_arg("white", "is not an argument of nlmeans_file(): values read from files are in ",
              "[0, 1]. To denoise in other units, use read_image(), nlmeans() and write_image().")
  }
}
