# Data spanning more whites than this is on no scale the presets know, and
# its patch distances would leave single precision.
max_spread_whites <- 2^24

# Far beyond any useful patch; keeps the native sizes inside 32 bits.
max_window <- 50L
max_bloc <- 10000L

#' Denoise an image with patch-wise non-local means
#'
#' Compares the square patch around every pixel with the patches in a
#' search window around it, weights each candidate by how far its distance
#' lies beyond what the noise alone explains, and averages the patch
#' estimates that cover each pixel (Buades, Coll and Morel, 2005).
#'
#' @param x The noisy image: a numeric matrix (grey, height x width) or a
#'   numeric array height x width x channels with 1 to 4 channels (grey,
#'   grey + alpha, RGB, RGBA), as [png::readPNG()] and [jpeg::readJPEG()]
#'   return it; or a stack of such frames, height x width x channels x
#'   frames, each denoised on its own. Values in any units (see Details).
#'   Also a `magick-image`, an imager `cimg` or a terra `SpatRaster` (see
#'   [image_objects]).
#' @param sigma Standard deviation of the noise in the units of `x`: one
#'   number, or for a stack one per frame. Estimated from each frame by
#'   [estimate_sigma()] when `NULL`; a stack's parameters left `NULL` then
#'   come from its frames' pooled level (the root mean square of their
#'   estimates), one set for all frames, each frame's weights at its own
#'   level. Give one sigma per frame for each frame's own defaults.
#' @param window Patch half-size: patches are (2 `window` + 1)^2 pixels. A
#'   whole number from 0 to 50.
#' @param bloc Search half-size: candidates lie at most `bloc` pixels away
#'   in each direction. A whole number from 0 to 10000; 0 gives the image
#'   back unchanged but for single-precision rounding.
#' @param filter Positive filtering parameter: `filter * sigma` is the width
#'   of the weight kernel. Larger values smooth more.
#' @param white The value of full white: 1 for \[0, 1\] data, 255 or 65535
#'   for integer data. It only chooses the presets. Guessed from `x` when
#'   `NULL` (see Details).
#' @param threads The most threads the call may use; see
#'   [tarnivel_threads()] for the default and for how the image's size
#'   decides how many wake.
#'
#' @param tune `TRUE` to choose the parameters left `NULL` per image, by
#'   the smallest Monte-Carlo SURE over a few candidates around the presets
#'   (see [tune_nlmeans()]); one image, not a stack nor a volume. With
#'   `noise = "poisson-gaussian"`, one image is tuned unless `tune = FALSE`
#'   is given (see Noise models).
#' @param volume `TRUE` to denoise `x` as one volume, with patches and
#'   search windows reaching across its slices: a 3-D array is then height
#'   x width x depth (grey), and a 4-D array height x width x channels x
#'   depth, the stack layout, its frames the slices (see Volumes).
#' @param depth_scale For volumes: the spacing of the slices in units of
#'   the pixels' spacing within a slice (slice thickness over pixel size for
#'   scans, larger for frames of a video that moves much between frames).
#'   The half-sizes along the depth are `window / depth_scale` and `bloc /
#'   depth_scale`, rounded; 1 makes patches and search windows cubes.
#' @param noise The noise model: `"gaussian"` (additive white Gaussian
#'   noise of one `sigma`), `"poisson-gaussian"` (photon counts with
#'   Gaussian read-out noise: microscopy, astronomy, low light) or
#'   `"rician"` (magnitude images: MRI), its
#'   parameters estimated from `x` by [estimate_noise()]; or a model with its parameters, from
#'   [estimate_noise()] or [noise_model()]. See Noise models.
#' @param channel_sigma For colour images with Gaussian noise of its own
#'   level per channel: one standard deviation per colour channel, in the
#'   units of `x`, in place of `sigma`.
#' @param passes `1` for one pass of NL-means, `2` for a second pass whose
#'   weights come from the first pass's estimate (see Two passes), or
#'   `NULL` for the defaults' choice: two where a comparison on crops of
#'   the image shows they pay, else one (see Two passes; `tune = TRUE`
#'   scores both).
#' @param filename,overwrite For a terra `SpatRaster`, as terra's functions
#'   take them: the GeoTIFF file (`.tif`) the result is written to, or `""`
#'   to keep a result that fits memory in memory and write a larger one to
#'   a temporary file of terra's; an existing file is replaced only with
#'   `overwrite = TRUE` (see [image_objects]).
#'
#' @return An object of the same class, shape, storage type and value range
#'   as `x`: integer input gives integer output, and every denoised value is a
#'   weighted mean of input values, so it stays within their range. The
#'   attribute `"nlmeans"` holds the parameters used: a list of `sigma`,
#'   `white`, `window`, `bloc` and `filter`. For a stack, `sigma`,
#'   `window`, `bloc` and `filter` hold one value per frame. With `tune =
#'   TRUE` it also holds `tuned = TRUE`, `sure_psnr`, SURE's estimate of
#'   the PSNR (of the scored tiles, for large images: see [tune_nlmeans()]),
#'   and `tuning`, a list of `choice` (`"preset"` when SURE could not tell
#'   a better candidate with confidence, else `"tuned"`), `gain_db` (the
#'   gain SURE saw) and `needed_db` (the gain it needed).
#'   With `volume = TRUE` it holds one `sigma`, `window`, `bloc` and
#'   `filter` for the whole volume, and `window_depth` and `bloc_depth`, the
#'   half-sizes along the depth. `passes` holds the passes used (one per
#'   frame of a stack). With a `noise` model other than one
#'   Gaussian sigma, or `channel_sigma`, it also holds `noise`, the model
#'   with its parameters (a `tarnivel_noise` object); for
#'   `"poisson-gaussian"`, `sigma` (1) and `white` are then those of the
#'   stabilized image.
#'
#' @details
#' **Presets.** Parameters left `NULL` come from the defaults for the
#' equivalent 8-bit noise level `sigma * 255 / white`, grey and colour images
#' each their own, the filter continuous in sigma (see Default parameters);
#' given parameters are used as they are. The
#' presets cover 8-bit noise levels up to 100, i.e. `sigma` up to
#' `100 / 255 * white` (0.39 for \[0, 1\] data); beyond that all of
#' `window`, `bloc` and `filter` must be given.
#'
#' **White.** When `white` is `NULL`, it is 1 if the largest value of `x`
#' is at most 4, 255 if it is at most 1020 (4 x 255), and 65535 if it is at
#' most 4 x 65535. The headroom lets noisy data reach past full white: noise
#' at the presets' limit carries values to about 3.2 x white. Integer data
#' (R's integer type) whose median lies above 255, with no value above
#' 65535, is 16-bit data: white is then 65535. Data on no
#' such scale (values below -3 x white, a largest value below one 8-bit
#' step of white / 255, or values beyond 4 x 65535), as tiny floats and
#' background-subtracted or standardised data are, takes as white the
#' spread of its bulk: the distance between the 0.1% and 99.9% quantiles
#' of its values (of an evenly spaced sample of at most 100000 of them).
#' The presets then treat that spread as 8-bit data's 0..255. Pass `white`
#' for data of another depth (10- or 12-bit frames) or for a nearly black
#' 8-bit image.
#'
#' **Channels.** Grey + alpha and RGBA images are denoised on their colour
#' planes; the alpha plane comes back untouched. An RGB image whose three
#' planes are identical is denoised as grey and its planes stay identical.
#'
#' **Precision.** The result does not depend on the units: for any scale
#' `a > 0` and offset `b`, `nlmeans(a * x + b, a * sigma, white = a * w)`
#' equals `a * nlmeans(x, sigma, white = w) + b` up to single-precision
#' rounding. Each frame is shifted so that its lowest value is 0 and scaled
#' so that white is 255, in double precision, before the single-precision
#' denoiser sees it, so tiny values (say around 1e-7), values far from 0
#' and negative values keep their precision. Nothing is rounded to a grid:
#' data on an 8-bit grid (as 8-bit PNG and JPEG files give it) reaches the
#' denoiser as exact whole numbers, where it runs fastest, and so do whole
#' numbers off that grid (16-bit data, say), in their own steps.
#'
#' **Tuning.** The presets are fixed per noise level; `tune = TRUE` scores
#' a few candidates around them on the image itself by Stein's unbiased
#' risk estimate of their mean squared error, which needs only the noisy
#' image and `sigma`, and keeps the best (see [tune_nlmeans()] for the
#' candidates, the cost and the measured gains). It pays most where an
#' image is unlike the photographs the presets were set on: regular
#' textures and very smooth images. It relies on `sigma`: give the true
#' value where it is known.
#'
#' **Two passes.** With `passes = 2` a first pass as above gives a pilot
#' estimate, and a second pass compares the pilot's patches instead of the
#' noisy ones, with the same window and bloc, while it averages the noisy
#' image's values, as the first pass does. The pilot's patches differ by
#' far less noise, so the second pass takes a tenth of `sigma` as the noise
#' that its distances hold and a kernel of 0.75 times the first's width
#' (`filter * sigma`). It costs about as much again as the first pass
#' (2.0 to 2.6 times the one-pass call, medians on a loaded machine). On
#' 256 x 256 crops of photographs, drawings, textures and smooth images
#' (`bench/second_pass.R`), from the 8-bit noise level 25 up, it gained 1.5
#' dB on average on grey images (3.4 dB on smooth ones, 1.2 dB on textures,
#' 0.2 dB on photographs; one regular pattern lost 1 dB, a text page 0.2
#' dB), but only 0.2 dB on colour images, whose first pass compares three
#' planes at once (drawings lost 0.24 dB, photographs 0.12); below 25 it
#' lost on all but smooth images.
#'
#' With `passes = NULL` the defaults choose per call. Frames under a
#' megapixel (2^20 pixels) take one pass, as the choice would cost them a
#' fifth to a half of the call, and so do frames below the 8-bit noise
#' level 20 (`sigma * 255 / white`). For larger frames from level 20 up,
#' a few crops of the image (tiles of 40 pixels with a margin of `window`,
#' about 1% of the image, at most 2^17 pixels) are denoised in one and in
#' two passes, both errors are estimated by SURE (one probe, a fixed seed,
#' so the choice is the same on every run and thread count), and two
#' passes are taken on the whole image only when they gain at least 0.3 dB
#' there: smooth images and regular textures mostly, seldom photographs.
#' Where SURE falls below zero (noise clipped at black or white, or `sigma`
#' too high) one pass is kept. The comparison adds about 10% to a one-pass
#' call on a 6000 x 4000 image (`bench/second_pass_cost.R`). A stack takes
#' one count for all its frames: two when every frame is at level 20 or
#' above and the gains of its frames' own comparisons average 0.3 dB or
#' more. Volumes take one pass unless asked. The passes used are in the
#' result's attribute; `passes = 1` gives the one-pass result exactly.
#' `tune = TRUE` scores both counts and keeps the better where SURE can
#' tell.
#'
#' **Missing pixels** (`NA`, `NaN`) stay missing in the result. For the
#' computation they are filled with the mean of their neighbours, so that
#' the pixels around them are denoised as usual.
#'
#' **Volumes.** With `volume = TRUE` the patch around a voxel is a box of (2
#' `window` + 1)^2 pixels in its slice and 2 `window_depth` + 1 slices, and
#' its candidates lie up to `bloc` pixels away in the slice and `bloc_depth`
#' slices away, where `window_depth` and `bloc_depth` come from
#' `depth_scale`. Everything else is as for images: the same weights,
#' own-patch weight and averaging of the patch estimates, one `sigma` for
#' the whole volume (estimated when `NULL` from the patches of all its
#' slices at once), missing voxels filled from their neighbours in three
#' dimensions, the same precision and value range. Parameters left `NULL`
#' come from presets of their own, since searches in three dimensions cost
#' the cube of their side (see the section Volume presets). Near the
#' volume's border the patches shrink as they do in images, in the plane and
#' along the depth each on its own; slices so far apart that both depth
#' half-sizes are 0 are denoised as the images they are. MRI and CT volumes,
#' microscopy stacks and video all gain from it: a structure that recurs in
#' the next slice or frame is the best evidence of what a voxel is.
#'
#' **Noise models.** The weights assume additive white Gaussian noise of
#' one level. With `noise = "poisson-gaussian"`, the data `z = gain *
#' Poisson(y / gain) + N(0, variance) + offset` is made Gaussian of unit
#' variance, channel by channel with each one's parameters, by the
#' generalized Anscombe transformation
#' `2 / gain * sqrt(gain * (z - offset) + 3/8 gain^2 + variance)`, denoised
#' at `sigma = 1` (all channels together), and brought back by the exact
#' unbiased inverse of Makitalo and Foi (2013): tabulated from the exact
#' expectation up to 100 photons, their closed form above. The algebraic inverse is biased at a few
#' photons (4 dB worse at one photon per pixel on the package's
#' photographs). Parameters not given come from [estimate_noise()] on `x`
#' (on the frames or slices side by side), whose `plot()` shows the fit;
#' `sigma` is not used. At a few photons the stabilized image takes presets
#' of its own, by its 8-bit noise level `255 / f(white)`: above 75 (up to
#' about 2.5 photons at white; one photon gives 109, beyond the Gaussian
#' presets' 100) `window = 3`, `bloc = 6`, and from 55 to 75 (up to about 4
#' photons) `window = 3`, `bloc = 8`, both with `filter = 0.3`; measured on
#' the photographs at 1 to 4 photons (see `bench/noise_models.R`). One
#' image (not a stack nor a volume) is then tuned in the stabilized domain
#' by default, around these presets (`tune = FALSE` keeps them): no fixed
#' table suits both smooth and textured images (untuned, a smooth elevation
#' field and a grating lost up to 7 dB to a Gaussian sigma chosen with the
#' clean image at hand). SURE takes the stabilized noise's variance at each
#' value, read from the exact transformation at the count its neighbourhood
#' stands for: close to 1 from a few photons, below it at fewer (0 at
#' none), where SURE at 1 over-smooths. The filter climbs up to four steps
#' of `sqrt(2)` beyond the tuning's usual ones while SURE keeps falling.
#' The tuning costs a few
#' calls of the engine on tiles of the image. With `channel_sigma`, the
#' colour channels are scaled to one common level before the joint patch
#' distances, and scaled back after; the presets are taken at that level,
#' the harmonic root mean square `1 / sqrt(mean(1 / channel_sigma^2))`:
#' scaled so, a channel of low noise has its contrasts magnified, and the
#' distances see the signal over noise of that level (the root mean square
#' put the presets a row too far and lost 0.5 to 0.7 dB on three colour
#' images). `tune = TRUE` tunes in the scaled domain, where the noise is
#' white. Use
#' `"poisson-gaussian"` where the noise grows with the brightness (raw or
#' linear camera data, fluorescence, photon counting); `channel_sigma` for
#' Gaussian noise that differs between colour channels; one `sigma`
#' otherwise.
#'
#' With `noise = "rician"` (magnitude MRI, images or `volume = TRUE`
#' volumes), `x` holds magnitudes `sqrt((y + n1)^2 + n2^2)` of complex data
#' with Gaussian noise of level `sigma` in both parts: the weights come from
#' the magnitudes' patches, the weighted averages are taken of the squared
#' magnitudes, and the result is `sqrt(max(average - 2 sigma^2, 0))`
#' (Wiest-Daessle et al., 2008), which lifts the bias that makes the
#' Gaussian path leave dark regions too bright. `sigma` is the caller's (or
#' a [noise_model()]'s), else estimated from the background by
#' [estimate_noise()]; the presets are taken at it. Negative values are an
#' error (magnitudes have none); `tune = TRUE` is not available.
#'
#' @references
#' Wiest-Daessle, N., Prima, S., Coupe, P., Morrissey, S. P. and Barillot, C.
#' (2008). Rician noise removal by non-local means filtering for low
#' signal-to-noise ratio MRI: applications to DT-MRI. *Medical Image
#' Computing and Computer-Assisted Intervention (MICCAI)*, LNCS 5242,
#' 171--179. \doi{10.1007/978-3-540-85990-1_21}
#'
#' Makitalo, M. and Foi, A. (2013). Optimal inversion of the generalized
#' Anscombe transformation for Poisson-Gaussian noise. *IEEE Transactions
#' on Image Processing*, 22(1), 91--103. \doi{10.1109/TIP.2012.2202675}
#'
#' Buades, A., Coll, B. and Morel, J.-M. (2005). A non-local algorithm for
#' image denoising. *IEEE Computer Society Conference on Computer Vision and
#' Pattern Recognition (CVPR)*, 2, 60--65. \doi{10.1109/CVPR.2005.38}
#'
#' @seealso [estimate_sigma()], [estimate_noise()], [add_noise()], [psnr()], [nlmeans_file()].
#' @examples
#' path <- system.file("extdata", "camera.png", package = "tarnivel")
#' clean <- read_image(path)[161:224, 201:264]
#' set.seed(1)
#' noisy <- add_noise(clean, sigma = 20 / 255)
#' denoised <- nlmeans(noisy)
#' attr(denoised, "nlmeans")
#' c(noisy = psnr(noisy, clean), denoised = psnr(denoised, clean))
#' @export
nlmeans <- function(x, sigma = NULL, window = NULL, bloc = NULL, filter = NULL,
                    white = NULL, threads = getOption("tarnivel.threads"), tune = FALSE,
                    volume = FALSE, depth_scale = 1, noise = "gaussian", channel_sigma = NULL,
                    passes = NULL, filename = "", overwrite = FALSE) {
  if (inherits(x, "SpatRaster")) return(raster_nlmeans(x, environment()))
  if (!identical(filename, "")) {
    abort_arg("filename", "is where a SpatRaster's result is written; `x` is ", describe_value(x), ".")
  }
  if (is_image_object(x)) return(with_image_arrays(nlmeans, environment()))
  if (!identical(noise, "gaussian") || !is.null(channel_sigma)) {
    return(noise_nlmeans(x, noise, channel_sigma, given_arguments(nlmeans, environment())))
  }
  threads <- resolve_threads(threads)
  if (check_flag(volume, "volume")) {
    return(volume_nlmeans(x, sigma, window, bloc, filter, white, threads, tune, depth_scale,
                          passes))
  }
  if (check_flag(tune, "tune") && is_stack(x)) {
    abort_arg("tune", "= TRUE takes one image, not a stack: stacks and volumes cannot be tuned ",
              "yet; tune each frame on its own.")
  }
  span <- check_image(x, stack = TRUE, threads = threads)
  white <- resolve_white(x, white, span)
  check_spread(span, white)
  sigma_given <- !is.null(sigma)
  sigma <- noise_levels(x, sigma, white, threads, span)
  check_parameters(window, bloc, filter, sigma, white)
  given <- list(window = window, bloc = bloc, filter = filter,
                passes = if (!is.null(passes)) check_passes(passes))
  if (tune) return(tuned_nlmeans(x, sigma, given, white, threads, sigma_given))
  if (!sigma_given && image_frames(x) > 1) given <- pooled_defaults(x, sigma, given, white)
  progress <- progress_reporter("Denoising")
  passes <- if (is.null(passes)) default_passes(x, sigma, given, white, threads) else
    chosen_passes(passes, sigma)
  denoise_in_passes(x, sigma, given$window, given$bloc, given$filter, white, threads, progress,
                    passes)
}

check_spread <- function(span, white) {
  if (span[1] < span[2] && span[2] - span[1] > max_spread_whites * white) {
    abort_arg("x", "spans ", format(span[1]), " to ", format(span[2]), ", more than 2^24 x white ",
              "(white = ", format(white), "). Give the right `white` or rescale `x`.")
  }
}

# One noise level per frame: the caller's, or each frame's estimate.
noise_levels <- function(x, sigma, white, threads, span = value_range(x, threads)) {
  frames <- image_frames(x)
  if (!is.null(sigma)) return(rep_len(check_sigma(sigma, frames), frames))
  # One frame, checked and its white resolved, goes straight to the routine.
  sigma <- if (frames == 1) {
    noise_sd(x, white, span, threads)
  } else {
    vapply(seq_len(frames), function(f) frame_sigma(x, f, white, threads), numeric(1))
  }
  if (any(sigma == 0, na.rm = TRUE)) {
    abort_noise_free(if (frames > 1) paste0(" in frame ", which(sigma == 0)[1]))
  }
  for (s in sigma) check_number(s, "sigma")
  sigma
}

abort_noise_free <- function(where = NULL) {
  abort_arg("sigma", "was estimated as 0: `x` looks noise-free", where,
            ". Give `sigma` to denoise it anyway.")
}

check_sigma <- function(sigma, frames) {
  if (frames == 1 || length(sigma) == 1) return(check_number(sigma, "sigma"))
  ok <- is.numeric(sigma) && length(sigma) == frames && all(is.finite(sigma) & sigma > 0)
  if (!ok) {
    abort_arg("sigma", "must be a positive finite number or one per frame (", frames,
              "), not ", describe_value(sigma), ".")
  }
  sigma
}

check_parameters <- function(window, bloc, filter, sigma, white) {
  check_given_parameters(window, bloc, filter)
  strongest <- max(sigma)
  # The denoiser weighs distances in single precision, in units of white /
  # 255: far beyond any noise, sigma would leave them.
  if (strongest > max_spread_whites * white) {
    abort_arg("sigma", "= ", format(strongest), " is beyond any noise the denoiser can weigh: ",
              "sigma is in the image's units, at most 2^24 x white (", format(white), ").")
  }
  if (!is.null(window) && !is.null(bloc) && !is.null(filter)) return(invisible())
  limit <- engine_constants()$preset_sigma_limit
  if (strongest * 255 / white > limit) {
    abort_arg("sigma", "= ", format(strongest), " is above the presets' range: at most ",
              format(limit / 255 * white, digits = 4), " in the image's units (white = ",
              format(white), ")", eight_bit_hint(strongest, white),
              ". Give `window`, `bloc` and `filter` to denoise stronger noise.")
  }
}

# A sigma that would be in range as an 8-bit level is most likely one.
eight_bit_hint <- function(sigma, white) {
  if (sigma < 1 || sigma > engine_constants()$preset_sigma_limit || white >= 255) return("")
  scaled <- if (white == 1) paste0(format(sigma), "/255") else
    paste0(format(sigma), " * ", format(white), "/255")
  paste0("; for an 8-bit noise level of ", format(sigma), " give `sigma = ", scaled, "` (",
         format(sigma * white / 255, digits = 4), ")")
}

check_given_parameters <- function(window = NULL, bloc = NULL, filter = NULL) {
  if (!is.null(window)) check_whole_number(window, "window", max_window)
  if (!is.null(bloc)) check_whole_number(bloc, "bloc", max_bloc)
  if (!is.null(filter)) check_number(filter, "filter")
  invisible()
}
