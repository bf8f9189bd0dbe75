#' @name nlmeans
#' @rdname nlmeans
#' @section Volume presets:
#' Searches in three dimensions cost the cube of their side, so the volume
#' presets were chosen by measuring rather than taken from the image ones:
#' for each noise level, the window, bloc and filter with the best mean
#' PSNR over three synthetic grey volumes (nested ellipsoids with smooth
#' and textured regions, a volume of gratings, checkerboards and ripples,
#' and 32 frames panning across the camera photograph) among the settings
#' that cost at most four times the frame-by-frame denoise of the same
#' volume (`nlmeans()` on its slices as a stack, with the image presets;
#' one thread for both). Their windows and blocs change where the table's
#' rows do; the filter runs linearly between 0.7 at sigma 10, 0.6 at 20 and
#' 30, 0.35 at 40 and 0.3 from 60 (a little below the best measured up to
#' 15, where larger volumes smoothed too strongly). `bench/volume_presets.R`
#' measures it; one run on
#' volumes of 64^3 voxels (PSNR in dB, 3-D / frame by frame; cost: 3-D time
#' over frame-by-frame time):
#'
#' | sigma (8-bit) | window | bloc | filter | phantom | texture | video | cost |
#' |---|---|---|---|---|---|---|---|
#' | up to 15 (10) | 1 | 4 | 0.8 | 42.32 / 38.52 | 37.99 / 34.72 | 36.54 / 34.40 | 3.6-4.0 |
#' | up to 25 (20) | 1 | 4 | 0.6 | 35.91 / 32.00 | 32.33 / 30.03 | 32.77 / 30.74 | 1.8-2.8 |
#' | up to 35 (30) | 1 | 3 | 0.6 | 31.69 / 28.61 | 27.32 / 26.79 | 29.94 / 28.42 | 1.1-1.6 |
#' | up to 50 (40) | 2 | 6 | 0.35 | 28.27 / 25.80 | 26.92 / 25.23 | 28.79 / 26.58 | 1.9-3.3 |
#' | up to 100 (60) | 2 | 5 | 0.3 | 26.17 / 22.72 | 23.14 / 21.95 | 25.93 / 23.82 | 1.2-3.8 |
#'
#' In the row up to 50 the PSNR are those at filter 0.3, the best measured
#' there; 0.35, between it and the next measured (0.45), did better on the
#' larger volumes of `bench/volume.R`. Small patches win in three
#' dimensions: a 3 x 3 x 3 patch already holds as many samples as a 5 x 5
#' one of an image. Colour volumes have presets of their own, cheap
#' searches not measured so.
NULL
