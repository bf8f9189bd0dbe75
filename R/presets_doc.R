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
#' linearly between the measured levels, so that an estimate a little off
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
#' _Run 2027-01-02 21:56 UTC at commit e5d8fe4; from `bench/results-presets-fit.md`._
#'
#' | image | sigma (8-bit) | window | bloc | filter at the measured levels (sigma) |
#' |---|---|---|---|---|
#' | colour | 0.0-24.9 | 1 | 10 | 0.5 (2), 0.5 (3.5), 0.5 (5), 0.5 (7.5), 0.6 (10), 0.6 (12.5), 0.7 (15), 0.6 (17.5), 0.6 (20), 0.55 (22.5) |
#' | colour | 24.9-27.6 | 2 | 10 | 0.5 (25), 0.5 (27.5) |
#' | colour | 27.6-30.4 | 2 | 12 | 0.5 (30) |
#' | colour | 30.4-100.0 | 2 | 15 | 0.4 (35), 0.4 (40), 0.4 (45), 0.4 (50), 0.4 (57.5), 0.4 (65) |
#' | grey | 0.0-19.9 | 1 | 10 | 0.4 (2), 0.4 (3.5), 0.4 (5), 0.4 (7.5), 0.8 (10), 0.8 (12.5), 0.9 (15), 0.9 (17.5) |
#' | grey | 19.9-25.1 | 2 | 10 | 0.5 (20), 0.6 (22.5), 0.6 (25) |
#' | grey | 25.1-39.9 | 2 | 12 | 0.5 (27.5), 0.5 (30), 0.5 (35) |
#' | grey | 39.9-44.9 | 2 | 15 | 0.5 (40) |
#' | grey | 44.9-45.1 | 2 | 17 | 0.5 (45) |
#' | grey | 45.1-57.7 | 3 | 17 | 0.4 (50), 0.4 (57.5) |
#' | grey | 57.7-100.0 | 4 | 17 | 0.35 (65) |
#'
#' Cross-validated on the training set (fitted on one half of its sources, scored on the other, both ways), mean PSNR in dB against the step presets:
#'
#' | group | cases | step presets dB | new dB | gain dB | worst case dB |
#' |---|---|---|---|---|---|
#' | all | 470 | 32.90 | 33.08 | +0.18 | -3.29 |
#' | colour | 180 | 32.81 | 32.76 | -0.04 | -3.29 |
#' | grey | 290 | 32.96 | 33.28 | +0.32 | -1.94 |
#' | sigma 2-15 | 188 | 38.91 | 39.25 | +0.34 | -1.22 |
#' | sigma 15-35 | 141 | 30.67 | 30.98 | +0.30 | -3.28 |
#' | sigma 35-100 | 141 | 27.11 | 26.95 | -0.16 | -3.29 |
#' | document | 80 | 31.23 | 31.17 | -0.05 | -3.28 |
#' | photo | 100 | 32.19 | 32.24 | +0.05 | -0.43 |
#' | smooth | 130 | 36.68 | 37.10 | +0.42 | -1.56 |
#' | texture | 160 | 31.11 | 31.29 | +0.18 | -3.29 |
#' <!-- /results -->
#'
#' The original routine (`nlmeans_orvek`) keeps its own step table.
NULL
