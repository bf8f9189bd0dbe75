# Measures PSNR against cost on synthetic volumes (the phantom, the texture
# and the panning video) and chooses the volume presets: for each noise
# level the setting with the best mean PSNR over the volumes among those
# costing at most `budget` times the frame-by-frame 2-D denoise of the same
# volume, on every volume. Costs are one-thread times, each 3-D time beside
# a 2-D one taken in the same process, so that the ratios hold under any
# load; the cases run in forked workers, where each call keeps to one
# thread anyway. First every window and bloc within the budget at one
# filter, then the filters for the best two of them.
#   R_LIBS=build/lib Rscript bench/volume_presets.R [size] [workers] [out.md]
library(tarnivel)

source("bench/run_mode.R")
args <- commandArgs(trailingOnly = TRUE)
size <- if (length(args) > 0) as.integer(args[1]) else if (bench_smoke) 16L else 64L
workers <- if (length(args) > 1) as.integer(args[2]) else if (bench_smoke) 2L else 6L
out <- if (length(args) > 2) args[3] else results_file("bench/results-volume-presets.md")

levels <- c(10, 20, 30, 40, 60)
windows <- 1:3
blocs <- 2:8
first_filter <- 0.45
filters <- c(0.2, 0.3, 0.6, 0.8, 1)
budget <- 4
# A smoke run: one level, the smallest geometries, two filters.
if (bench_smoke) {
  levels <- 20
  windows <- 1
  blocs <- 2:3
  filters <- 0.6
}

volumes <- list(
  phantom = tarnivel:::phantom_volume(size),
  texture = tarnivel:::texture_volume(size),
  video = tarnivel:::video_volume(frames = 32, size = round(sqrt(size^3 / 32)))
)

seconds <- function(expr) system.time(expr)[["elapsed"]]
volume_psnr <- function(x, clean) psnr(tarnivel:::slice_stack(x), tarnivel:::slice_stack(clean), white = 1)
noisy_case <- function(name, sigma8) tarnivel:::noisy_volume(volumes[[name]], sigma8 / 255, seed = sigma8)
denoise_3d <- function(noisy, sigma8, window, bloc, filter) {
  nlmeans(noisy, sigma8 / 255, window = window, bloc = bloc, filter = filter, volume = TRUE,
          threads = 1)
}
denoise_2d <- function(noisy, sigma8) {
  array(nlmeans(tarnivel:::slice_stack(noisy), sigma8 / 255, threads = 1), dim(noisy))
}

# The faster of two runs, so that a pause of the machine weighs less; one
# run when it is over `limit` seconds already.
fastest <- function(call, limit = Inf) {
  first <- seconds(result <- call())
  list(result = result, seconds = if (first > limit) first else min(first, seconds(call())))
}

in_workers <- function(cases, f) {
  results <- parallel::mclapply(seq_len(nrow(cases)), function(i) do.call(f, as.list(cases[i, ])),
                                mc.cores = workers, mc.preschedule = FALSE)
  failed <- vapply(results, inherits, logical(1), "try-error")
  if (any(failed)) stop(results[[which(failed)[1]]])
  do.call(rbind, results)
}

# Windows and blocs by rising bloc per window, up to the first over the budget.
scan_geometries <- function(volume, sigma) {
  clean <- volumes[[volume]]
  noisy <- noisy_case(volume, sigma)
  flat <- fastest(function() denoise_2d(noisy, sigma))
  rows <- list()
  for (window in windows) {
    for (bloc in blocs) {
      timed <- fastest(function() denoise_3d(noisy, sigma, window, bloc, first_filter),
                       limit = budget * flat$seconds)
      ratio <- timed$seconds / flat$seconds
      if (ratio > budget) break
      rows[[length(rows) + 1]] <- data.frame(
        volume = volume, sigma = sigma, window = window, bloc = bloc, filter = first_filter,
        cost = ratio, psnr = volume_psnr(timed$result, clean),
        psnr_2d = volume_psnr(flat$result, clean), psnr_noisy = volume_psnr(noisy, clean))
    }
  }
  message(volume, ", sigma ", sigma, ": ", length(rows), " geometries within the budget")
  do.call(rbind, rows)
}

sweep_filters <- function(volume, sigma, window, bloc) {
  clean <- volumes[[volume]]
  noisy <- noisy_case(volume, sigma)
  do.call(rbind, lapply(filters, function(filter) {
    data.frame(volume = volume, sigma = sigma, window = window, bloc = bloc, filter = filter,
               psnr = volume_psnr(denoise_3d(noisy, sigma, window, bloc, filter), clean))
  }))
}

# Rows of the settings measured on every volume, by mean PSNR over them.
ranked <- function(rows) {
  key <- paste(rows$sigma, rows$window, rows$bloc, rows$filter)
  complete <- key %in% names(which(table(key) == length(volumes)))
  means <- aggregate(psnr ~ sigma + window + bloc + filter, rows[complete, ], mean)
  means[order(means$sigma, -means$psnr), ]
}

load_before <- sub(".*load average: ", "", system("uptime", intern = TRUE))
started <- Sys.time()
cases <- expand.grid(volume = names(volumes), sigma = levels, stringsAsFactors = FALSE)
scanned <- in_workers(cases, scan_geometries)
write.csv(scanned, sub("[.]md$", "-geometries.csv", out), row.names = FALSE)
best_geometries <- do.call(rbind, lapply(split(ranked(scanned), ranked(scanned)$sigma), head, 2))
sweeps <- merge(best_geometries[c("sigma", "window", "bloc")], data.frame(volume = names(volumes)))
swept <- in_workers(sweeps[c("volume", "sigma", "window", "bloc")], sweep_filters)
measured <- rbind(scanned[names(swept)], swept)
write.csv(measured, sub("[.]md$", ".csv", out), row.names = FALSE)
took <- as.numeric(difftime(Sys.time(), started, units = "secs"))

best <- do.call(rbind, lapply(split(ranked(measured), ranked(measured)$sigma), head, 1))
psnr_of <- function(sigma, window, bloc, filter, volume) {
  measured$psnr[measured$sigma == sigma & measured$window == window & measured$bloc == bloc &
                  measured$filter == filter & measured$volume == volume]
}
scanned_of <- function(sigma, window, bloc, volume, column) {
  scanned[[column]][scanned$sigma == sigma & scanned$window == window & scanned$bloc == bloc &
                      scanned$volume == volume]
}
chosen <- best[c("sigma", "window", "bloc", "filter")]
for (v in names(volumes)) {
  chosen[[v]] <- mapply(psnr_of, best$sigma, best$window, best$bloc, best$filter, v)
  chosen[[paste0(v, "_2d")]] <- mapply(scanned_of, best$sigma, best$window, best$bloc, v, "psnr_2d")
  chosen[[paste0(v, "_cost")]] <- mapply(scanned_of, best$sigma, best$window, best$bloc, v, "cost")
}

fmt <- function(x, digits = 2) formatC(x, format = "f", digits = digits)
lines <- c(
  "# Volume presets",
  "",
  sprintf("`Rscript bench/volume_presets.R %d %d`: volumes of %d^3 voxels (the video %s), noise seeded per level;",
          size, workers, size, paste(dim(volumes$video), collapse = " x ")),
  sprintf("cost = one-thread time over the frame-by-frame 2-D denoise (presets) of the same volume, at most %gx on each volume;", budget),
  "the setting with the best mean PSNR over the three volumes. PSNR in dB: 3-D / 2-D frame by frame.",
  sprintf("%d cores, load average %s at the start; %d workers took %.0f s.", parallel::detectCores(),
          load_before, workers, took),
  "",
  "| sigma | window | bloc | filter | phantom | texture | video | cost phantom / texture / video |",
  "|---|---|---|---|---|---|---|---|",
  sprintf("| %g | %d | %d | %g | %s / %s | %s / %s | %s / %s | %s / %s / %s |",
          chosen$sigma, chosen$window, chosen$bloc, chosen$filter,
          fmt(chosen$phantom), fmt(chosen$phantom_2d), fmt(chosen$texture), fmt(chosen$texture_2d),
          fmt(chosen$video), fmt(chosen$video_2d),
          fmt(chosen$phantom_cost, 1), fmt(chosen$texture_cost, 1), fmt(chosen$video_cost, 1))
)
writeLines(lines, out)
writeLines(lines)
