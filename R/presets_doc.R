#' @name nlmeans
#' @rdname nlmeans
#' @section Default parameters:
#' The parameters left `NULL` come from defaults fitted on a training set of
#' 47 clean images (`bench/training_set.R`: photographs, regular and
#' irregular textures, documents, smooth scientific fields and
#' fluorescence-like fields, grey and colour, 256 to 2000 pixels a side),
#' noise of 8-bit sigma 2 to 100 added, none of scikit-image's or OpenCV's
#' sample images among them. Per noise level, `bench/presets_fit.R` keeps
#' the window, bloc and filter of best mean PSNR among those costing at most
#' 1.25 times the earlier step presets there, no kind of image (photographs,
#' textures, documents, smooth) losing to them on average. The filter runs
#' linearly between its knots (the measured levels, points a third of the way
#' between them, and the change points), so that an estimate a little off
#' gives a result a little off; window and bloc change where both settings,
#' at the filter they share there, scored best within 0.05 dB of each other
#' or, where none ties, came closest (the cost stepping by at most 1.6
#' times). The filter and the geometries against sigma, with the step
#' presets dashed:
#'
#' \if{html}{\figure{presets.png}{options: width="100\%" alt="The defaults' filter against sigma"}}
#' \if{latex}{\figure{presets.png}{options: width=6in}}
#'
#' <!-- results: presets-fit -->
#' _Run 2027-01-03 01:09 UTC at commit fc43c6d; from `bench/results-presets-fit.md`._
#'
#' | image | sigma (8-bit) | window | bloc | filter at its knots (sigma) |
#' |---|---|---|---|---|
#' | colour | 0.0-24.8 | 1 | 10 | 0.5 (2), 0.5 (3), 0.5 (4), 0.5 (5), 0.55 (6.67), 0.6 (8.33), 0.6 (10), 0.6 (11.67), 0.6 (13.33), 0.6 (15), 0.6 (16.67), 0.6 (18.33), 0.6 (20), 0.55 (21.67), 0.55 (23.33), 0.55 (24.75) |
#' | colour | 24.8-27.1 | 2 | 10 | 0.5 (25), 0.5 (26.67), 0.575 (27.09) |
#' | colour | 27.1-28.7 | 2 | 12 | 0.5 (28.33), 0.575 (28.71) |
#' | colour | 28.7-60.2 | 2 | 15 | 0.5 (30), 0.4 (33.33), 0.4 (36.67), 0.4 (40), 0.4 (43.33), 0.4 (46.67), 0.4 (50), 0.4 (55), 0.4 (60), 0.425 (60.25) |
#' | colour | 60.2-70.1 | 3 | 17 | 0.35 (65), 0.35 (70), 0.35 (70.12) |
#' | colour | 70.1-100.0 | 4 | 15 | 0.35 (75), 0.3 (80), 0.3 (86.67), 0.3 (93.33), 0.3 (100) |
#' | grey | 0.0-18.8 | 1 | 10 | 0.4 (2), 0.4 (3), 0.4 (4), 0.5 (5), 0.6 (6.67), 0.7 (8.33), 0.9 (10), 0.9 (11.67), 0.9 (13.33), 0.9 (15), 0.9 (16.67), 0.9 (18.33), 0.8 (18.83) |
#' | grey | 18.8-32.5 | 2 | 10 | 0.6 (20), 0.6 (21.67), 0.6 (23.33), 0.6 (25), 0.6 (26.67), 0.6 (28.33), 0.6 (30), 0.6 (31.67), 0.75 (32.54) |
#' | grey | 32.5-34.2 | 2 | 12 | 0.6 (33.33), 0.75 (34.25) |
#' | grey | 34.2-35.7 | 2 | 15 | 0.6 (35), 0.7 (35.67) |
#' | grey | 35.7-38.7 | 2 | 19 | 0.5 (36.67), 0.5 (38.33), 0.575 (38.71) |
#' | grey | 38.7-50.1 | 3 | 19 | 0.4 (40), 0.4 (41.67), 0.4 (43.33), 0.4 (45), 0.4 (46.67), 0.4 (48.33), 0.4 (50), 0.4 (50.12) |
#' | grey | 50.1-80.2 | 4 | 19 | 0.35 (55), 0.35 (60), 0.35 (65), 0.35 (70), 0.35 (75), 0.3 (80), 0.3 (80.17) |
#' | grey | 80.2-100.0 | 5 | 17 | 0.3 (86.67), 0.3 (93.33), 0.3 (100) |
#'
#' Cross-validated on the training set (fitted on one half of its sources, scored on the other, both ways), mean PSNR in dB against the step presets:
#'
#' | group | cases | step presets dB | new dB | gain dB | worst case dB |
#' |---|---|---|---|---|---|
#' | all | 622 | 31.11 | 31.31 | +0.20 | -3.28 |
#' | colour | 216 | 31.40 | 31.39 | -0.02 | -3.28 |
#' | grey | 406 | 30.95 | 31.27 | +0.32 | -2.26 |
#' | sigma 2-15 | 188 | 38.91 | 39.38 | +0.46 | -1.83 |
#' | sigma 15-35 | 170 | 30.43 | 30.71 | +0.28 | -3.28 |
#' | sigma 35-100 | 264 | 25.98 | 25.95 | -0.03 | -2.44 |
#' | document | 106 | 28.76 | 28.71 | -0.04 | -3.28 |
#' | photo | 128 | 30.55 | 30.58 | +0.03 | -0.43 |
#' | smooth | 176 | 34.95 | 35.34 | +0.40 | -1.40 |
#' | texture | 212 | 29.43 | 29.70 | +0.26 | -2.36 |
#' <!-- /results -->
#'
#' The original routine (`nlmeans_orvek`) keeps its own step table.
NULL
