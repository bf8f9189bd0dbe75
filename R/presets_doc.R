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
#' _Run 2027-01-03 01:01 UTC at commit 185fc46; from `bench/results-presets-fit.md`._
#'
#' | image | sigma (8-bit) | window | bloc | filter at its knots (sigma) |
#' |---|---|---|---|---|
#' | colour | 0.0-24.8 | 1 | 10 | 0.5 (2), 0.5 (3), 0.5 (4), 0.5 (5), 0.5 (6.67), 0.55 (8.33), 0.6 (10), 0.6 (11.67), 0.6 (13.33), 0.6 (15), 0.6 (16.67), 0.6 (18.33), 0.6 (20), 0.55 (21.67), 0.55 (23.33), 0.55 (24.75) |
#' | colour | 24.8-27.1 | 2 | 10 | 0.5 (25), 0.5 (26.67), 0.575 (27.09) |
#' | colour | 27.1-28.7 | 2 | 12 | 0.5 (28.33), 0.575 (28.71) |
#' | colour | 28.7-50.8 | 2 | 15 | 0.4 (30), 0.4 (33.33), 0.4 (36.67), 0.4 (40), 0.4 (43.33), 0.4 (46.67), 0.4 (50), 0.55 (50.75) |
#' | colour | 50.8-60.4 | 2 | 12 | 0.4 (55), 0.4 (60), 0.475 (60.38) |
#' | colour | 60.4-65.6 | 3 | 15 | 0.3 (65), 0.4 (65.62) |
#' | colour | 65.6-70.1 | 3 | 17 | 0.35 (70), 0.35 (70.12) |
#' | colour | 70.1-100.0 | 4 | 15 | 0.35 (75), 0.3 (80), 0.3 (86.67), 0.3 (93.33), 0.3 (100) |
#' | grey | 0.0-18.8 | 1 | 10 | 0.4 (2), 0.4 (3), 0.4 (4), 0.4 (5), 0.4 (6.67), 0.6 (8.33), 0.8 (10), 0.8 (11.67), 0.8 (13.33), 0.8 (15), 0.9 (16.67), 0.9 (18.33), 0.8 (18.83) |
#' | grey | 18.8-32.3 | 2 | 10 | 0.6 (20), 0.6 (21.67), 0.6 (23.33), 0.6 (25), 0.6 (26.67), 0.6 (28.33), 0.6 (30), 0.6 (31.67), 0.7 (32.29) |
#' | grey | 32.3-34.5 | 2 | 12 | 0.5 (33.33), 0.4 (34.5) |
#' | grey | 34.5-35.9 | 2 | 15 | 0.5 (35), 0.65 (35.92) |
#' | grey | 35.9-42.1 | 2 | 19 | 0.5 (36.67), 0.5 (38.33), 0.5 (40), 0.5 (41.67), 0.575 (42.08) |
#' | grey | 42.1-55.1 | 3 | 19 | 0.4 (43.33), 0.4 (45), 0.4 (46.67), 0.4 (48.33), 0.4 (50), 0.4 (55), 0.4 (55.12) |
#' | grey | 55.1-80.2 | 4 | 19 | 0.35 (60), 0.35 (65), 0.35 (70), 0.35 (75), 0.3 (80), 0.3 (80.17) |
#' | grey | 80.2-100.0 | 5 | 17 | 0.3 (86.67), 0.3 (93.33), 0.3 (100) |
#'
#' Cross-validated on the training set (fitted on one half of its sources, scored on the other, both ways), mean PSNR in dB against the step presets:
#'
#' | group | cases | step presets dB | new dB | gain dB | worst case dB |
#' |---|---|---|---|---|---|
#' | all | 622 | 31.11 | 31.26 | +0.16 | -3.28 |
#' | colour | 216 | 31.40 | 31.38 | -0.02 | -3.28 |
#' | grey | 406 | 30.95 | 31.20 | +0.25 | -2.26 |
#' | sigma 2-15 | 188 | 38.91 | 39.30 | +0.39 | -1.22 |
#' | sigma 15-35 | 170 | 30.43 | 30.64 | +0.21 | -3.28 |
#' | sigma 35-100 | 264 | 25.98 | 25.95 | -0.04 | -2.74 |
#' | document | 106 | 28.76 | 28.72 | -0.04 | -3.28 |
#' | photo | 128 | 30.55 | 30.59 | +0.04 | -0.43 |
#' | smooth | 176 | 34.95 | 35.25 | +0.30 | -1.47 |
#' | texture | 212 | 29.43 | 29.64 | +0.20 | -2.74 |
#' <!-- /results -->
#'
#' The original routine (`nlmeans_orvek`) keeps its own step table.
NULL
