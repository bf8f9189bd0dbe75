# Monte-Carlo SURE tuning on the shared photographs and the texture set
# (bench/textures.R), noise unclipped, true sigma given. Per case: preset
# and tuned PSNR, the chosen parameters and the cost of nlmeans(tune = TRUE)
# over the preset call in the same run (medians of interleaved repeats);
# on the photographs also SURE's MSE against the true MSE over every
# candidate (scored on the whole image) and the chosen candidate against
# the best by true PSNR; then SURE's error with the noise clipped to
# [0, 1]. Writes the noisy inputs for bench/tune_peers.py (OpenCV and
# scikit-image, best h by true PSNR), runs it with $PYTHON (python3) and
# writes bench/tune-results.md.
#   R_LIBS=build/lib Rscript bench/tune.R [data dir]
library(tarnivel)
source("bench/textures.R")
source("bench/run_mode.R")

data_dir <- photographs_dir()
inputs_dir <- Sys.getenv("TUNE_INPUTS", file.path(tempdir(), "tune-inputs"))
dir.create(inputs_dir, showWarnings = FALSE, recursive = TRUE)
repeats <- 3L

# Medians of the two taking turns; calls of a few milliseconds repeat until
# each side has run for about a second, as single runs of them are mostly noise.
median_time <- function(expr_a, expr_b) {
  pair <- function() c(system.time(expr_a())[["elapsed"]], system.time(expr_b())[["elapsed"]])
  first <- pair()
  turns <- if (bench_smoke) 2L else max(repeats, min(200L, ceiling(1 / max(first, 1e-3))))
  times <- cbind(first, replicate(turns - 1L, pair()))
  apply(times, 1, stats::median)
}

# SURE of every candidate of `table`, scored on the whole image, beside the
# true MSE of its output.
whole_image_sure <- function(noisy, clean, sigma, table) {
  scorer <- tarnivel:::sure_scorer(noisy, sigma, 1, tarnivel_threads(), seed = 1L)
  scores <- scorer(lapply(seq_len(nrow(table)),
                          function(i) as.list(table[i, c("window", "bloc", "filter", "passes")])))
  t(vapply(scores, function(s) c(sure = s$mse, truth = mean((s$output - clean)^2)), numeric(2)))
}

write_input <- function(name, clean, noisy, sigma8) {
  file <- file.path(inputs_dir, name)
  writeBin(as.vector(aperm(array(clean, c(dim(clean)[1:2], max(1, dim(clean)[3], na.rm = TRUE))),
                           c(3, 2, 1))), paste0(file, ".clean"), size = 4)
  writeBin(as.vector(aperm(array(noisy, c(dim(noisy)[1:2], max(1, dim(noisy)[3], na.rm = TRUE))),
                           c(3, 2, 1))), paste0(file, ".noisy"), size = 4)
  data.frame(case = name, file = file, height = dim(clean)[1], width = dim(clean)[2],
             channels = if (length(dim(clean)) == 3) dim(clean)[3] else 1L, sigma8 = sigma8)
}

bench_case <- function(image, clean, sigma8, photo) {
  sigma <- sigma8 / 255
  noisy <- noisy_case(clean, sigma8)
  times <- median_time(function() nlmeans(noisy, sigma), function() nlmeans(noisy, sigma, tune = TRUE))
  # On one thread the ratio is one of CPU time, which the machine's load
  # moves less.
  single <- median_time(function() nlmeans(noisy, sigma, threads = 1),
                        function() nlmeans(noisy, sigma, tune = TRUE, threads = 1))
  preset <- nlmeans(noisy, sigma)
  tuned <- nlmeans(noisy, sigma, tune = TRUE)
  used <- attr(tuned, "nlmeans")
  row <- data.frame(image = image, sigma = sigma8, preset_db = psnr(preset, clean),
                    tuned_db = psnr(tuned, clean),
                    chosen = sprintf("%d/%d/%.3g%s", used$window, used$bloc, used$filter,
                                     if (used$passes == 2) " x2" else ""),
                    cost = times[2] / times[1], cost_1thread = single[2] / single[1],
                    preset_s = times[1], sure_err_pct = NA,
                    chosen_vs_best_db = NA)
  if (photo) {
    table <- tune_nlmeans(noisy, sigma)
    whole <- whole_image_sure(noisy, clean, sigma, table)
    true_psnr <- 10 * log10(1 / whole[, "truth"])
    row$sure_err_pct <- 100 * max(abs(whole[, "sure"] / whole[, "truth"] - 1))
    row$chosen_vs_best_db <- true_psnr[attr(table, "best")] - max(true_psnr)
  }
  list(row = row, input = write_input(sprintf("%s_%d", image, sigma8), clean, noisy, sigma8))
}

# SURE's error on the preset candidate, the noise unclipped and clipped to
# [0, 1] (as stored images have it).
clipping_case <- function(image, clean, sigma8) {
  sigma <- sigma8 / 255
  noisy <- noisy_case(clean, sigma8)
  used <- attr(nlmeans(noisy, sigma), "nlmeans")
  preset <- data.frame(window = used$window, bloc = used$bloc, filter = used$filter,
                       passes = used$passes)
  error <- function(y) {
    whole <- whole_image_sure(y, clean, sigma, preset)
    100 * (whole[, "sure"] / whole[, "truth"] - 1)
  }
  clipped <- pmin(pmax(noisy, 0), 1)
  data.frame(image = image, sigma = sigma8, clipped_share_pct = 100 * mean(clipped != noisy),
             unclipped_err_pct = error(noisy), clipped_err_pct = error(clipped))
}

load_before <- readLines("/proc/loadavg")
photos <- list(camera = read_image(file.path(data_dir, "camera.png")),
               astronaut = read_image(file.path(data_dir, "astronaut.png"))[, , 1:3])
textures <- tuning_textures(data_dir)
clipping_sigmas <- c(20, 50)
# A smoke run: 64 x 64 crops of the photographs, two textures, one level.
if (bench_smoke) {
  photos <- lapply(photos, function(x) if (is.matrix(x)) x[1:64, 1:64] else x[1:64, 1:64, ])
  textures <- textures[1:2]
  texture_sigmas <- 20
  clipping_sigmas <- 20
}
cases <- c(lapply(names(photos), function(n) list(n, photos[[n]], TRUE)),
           lapply(names(textures), function(n) list(n, textures[[n]], FALSE)))
results <- list()
for (case in cases) for (sigma8 in texture_sigmas) {
  results[[length(results) + 1]] <- bench_case(case[[1]], case[[2]], sigma8, case[[3]])
  print(results[[length(results)]]$row, row.names = FALSE)
}
rows <- do.call(rbind, lapply(results, `[[`, "row"))
manifest <- do.call(rbind, lapply(results, `[[`, "input"))
utils::write.csv(manifest, file.path(inputs_dir, "manifest.csv"), row.names = FALSE)
clipping <- do.call(rbind, lapply(names(photos), function(n) {
  do.call(rbind, lapply(clipping_sigmas, function(s) clipping_case(n, photos[[n]], s)))
}))
print(clipping, row.names = FALSE)
load_after <- readLines("/proc/loadavg")

# The peers see the same noisy inputs every run: TUNE_PEERS_CSV reuses a
# file of theirs.
peers_csv <- Sys.getenv("TUNE_PEERS_CSV", file.path(inputs_dir, "peers.csv"))
status <- if (file.exists(peers_csv)) 0 else
  system2(Sys.getenv("PYTHON", "python3"),
          c("bench/tune_peers.py", file.path(inputs_dir, "manifest.csv"), peers_csv))
if (status != 0 && bench_smoke) stop("bench/tune_peers.py failed")
peers <- if (status == 0) utils::read.csv(peers_csv) else NULL
if (!is.null(peers)) {
  rows$case <- sprintf("%s_%d", rows$image, rows$sigma)
  rows <- merge(rows, peers, by = "case", sort = FALSE)
}
saveRDS(list(rows = rows, clipping = clipping), file.path(inputs_dir, "tune-results.rds"))
cat("results:", file.path(inputs_dir, "tune-results.rds"), "\n")

# The Markdown results file.
fmt <- function(x, digits = 2) formatC(x, format = "f", digits = digits)
gain <- rows$tuned_db - rows$preset_db
lines <- c("# Tuning by Monte-Carlo SURE: results", "",
           sprintf("Run %s UTC, commit %s, on %d cores; load average before %s, after %s.",
                   format(Sys.time(), tz = "UTC", "%Y-%m-%d %H:%M"),
                   system2("git", c("rev-parse", "--short", "HEAD"), stdout = TRUE),
                   parallel::detectCores(), paste(strsplit(load_before, " ")[[1]][1:3], collapse = " "),
                   paste(strsplit(load_after, " ")[[1]][1:3], collapse = " ")),
           "Noise unclipped, true sigma given (seeds in bench/textures.R). `Rscript bench/tune.R` wrote it.", "",
           "| image | sigma | preset dB | tuned dB | gain dB | chosen window/bloc/filter | cost | cost, 1 thread | OpenCV best dB | scikit-image best dB | SURE err % | chosen - best dB |",
           "|---|---|---|---|---|---|---|---|---|---|---|---|")
for (i in seq_len(nrow(rows))) {
  r <- rows[i, ]
  lines <- c(lines, sprintf("| %s | %d | %s | %s | %s | %s | %sx | %sx | %s | %s | %s | %s |", r$image,
                            r$sigma, fmt(r$preset_db), fmt(r$tuned_db), fmt(gain[i]), r$chosen,
                            fmt(r$cost, 1), fmt(r$cost_1thread, 1),
                            if (is.null(r$opencv_db)) "" else fmt(r$opencv_db),
                            if (is.null(r$skimage_db)) "" else fmt(r$skimage_db),
                            if (is.na(r$sure_err_pct)) "" else fmt(r$sure_err_pct, 1),
                            if (is.na(r$chosen_vs_best_db)) "" else fmt(r$chosen_vs_best_db)))
}
photo <- rows$image %in% names(photos)
lines <- c(lines, "",
           sprintf("Gain over the presets: mean %s dB (photographs %s, textures %s), lowest %s dB; cost %s-%sx (median %sx; %d of %d cases within 8x, the highest %s), on one thread %s-%sx (median %sx).",
                   fmt(mean(gain)), fmt(mean(gain[photo])), fmt(mean(gain[!photo])), fmt(min(gain)),
                   fmt(min(rows$cost), 1), fmt(max(rows$cost), 1), fmt(stats::median(rows$cost), 1),
                   sum(rows$cost <= 8), nrow(rows), paste(rows$image, rows$sigma)[which.max(rows$cost)],
                   fmt(min(rows$cost_1thread), 1), fmt(max(rows$cost_1thread), 1),
                   fmt(stats::median(rows$cost_1thread), 1)),
           sprintf("On the photographs: SURE err at most %s%%, chosen - best at least %s dB.",
                   fmt(max(rows$sure_err_pct, na.rm = TRUE), 1), fmt(min(rows$chosen_vs_best_db, na.rm = TRUE))),
           "", "SURE's error on the preset candidate, noise unclipped and clipped to [0, 1]:", "",
           "| image | sigma | values clipped % | SURE err unclipped % | SURE err clipped % |", "|---|---|---|---|---|",
           sprintf("| %s | %d | %s | %s | %s |", clipping$image, clipping$sigma, fmt(clipping$clipped_share_pct, 1),
                   fmt(clipping$unclipped_err_pct, 1), fmt(clipping$clipped_err_pct, 1)))
writeLines(lines, results_file("bench/tune-results.md"))
