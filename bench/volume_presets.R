# Measures PSNR against cost on synthetic volumes (the phantom, the texture
# and the panning video) for a grid of window, bloc and filter, and chooses
# the volume presets: for each noise level the setting with the best mean
# PSNR over the volumes among those costing at most `budget` times the
# frame-by-frame 2-D denoise of the same volume, on every volume. Costs are
# one-thread times, each 3-D time beside a 2-D one taken in the same
# process, so that the ratios hold under any load; the cases run in forked
# workers, where each call keeps to one thread anyway.
#   R_LIBS=build/lib Rscript bench/volume_presets.R [size] [workers] [out.md]
library(tarnivel)

args <- commandArgs(trailingOnly = TRUE)
size <- if (length(args) > 0) as.integer(args[1]) else 64L
workers <- if (length(args) > 1) as.integer(args[2]) else 6L
out <- if (length(args) > 2) args[3] else "bench/results-volume-presets.md"

levels <- c(10, 20, 30, 40, 60, 80)
windows <- 1:4
blocs <- 2:8
filters <- c(0.25, 0.35, 0.45, 0.55, 0.65, 0.8, 1)
budget <- 4

volumes <- list(
  phantom = tarnivel:::phantom_volume(size),
  texture = tarnivel:::texture_volume(size),
  video = tarnivel:::video_volume(frames = 32, size = round(sqrt(size^3 / 32)))
)

seconds <- function(expr) system.time(expr)[["elapsed"]]
volume_psnr <- function(x, clean) psnr(tarnivel:::slice_stack(x), tarnivel:::slice_stack(clean), white = 1)
denoise_3d <- function(noisy, sigma, window, bloc, filter) {
  nlmeans(noisy, sigma, window = window, bloc = bloc, filter = filter, volume = TRUE, threads = 1)
}
denoise_2d <- function(noisy, sigma) {
  array(nlmeans(tarnivel:::slice_stack(noisy), sigma, threads = 1), dim(noisy))
}

# The faster of two runs, so that a pause of the machine weighs less.
fastest <- function(call) {
  first <- seconds(result <- call())
  list(result = result, seconds = min(first, seconds(call())))
}

# Geometries by rising bloc per window, up to the first over the budget;
# every filter at those within it.
measure_case <- function(name, sigma8) {
  clean <- volumes[[name]]
  sigma <- sigma8 / 255
  noisy <- tarnivel:::noisy_volume(clean, sigma, seed = sigma8)
  flat <- fastest(function() denoise_2d(noisy, sigma))
  rows <- list()
  for (window in windows) {
    for (bloc in blocs) {
      timed <- fastest(function() denoise_3d(noisy, sigma, window, bloc, filters[1]))
      ratio <- timed$seconds / flat$seconds
      if (ratio > budget) break
      for (filter in filters) {
        result <- if (filter == filters[1]) timed$result else denoise_3d(noisy, sigma, window, bloc, filter)
        rows[[length(rows) + 1]] <- data.frame(volume = name, sigma = sigma8, window = window,
                                               bloc = bloc, filter = filter, cost = ratio,
                                               psnr = volume_psnr(result, clean))
      }
    }
  }
  rows <- do.call(rbind, rows)
  rows$psnr_2d <- volume_psnr(flat$result, clean)
  rows$psnr_noisy <- volume_psnr(noisy, clean)
  message(name, ", sigma ", sigma8, ": ", nrow(rows), " settings")
  rows
}

cases <- expand.grid(volume = names(volumes), sigma = levels, stringsAsFactors = FALSE)
load_before <- sub(".*load average: ", "", system("uptime", intern = TRUE))
started <- Sys.time()
measured <- parallel::mclapply(seq_len(nrow(cases)), function(i) {
  measure_case(cases$volume[i], cases$sigma[i])
}, mc.cores = workers, mc.preschedule = FALSE)
failed <- vapply(measured, inherits, logical(1), "try-error")
if (any(failed)) stop(measured[[which(failed)[1]]])
measured <- do.call(rbind, measured)
write.csv(measured, sub("[.]md$", ".csv", out), row.names = FALSE)

# Settings measured on every volume and within the budget on each.
choose <- function(rows) {
  key <- paste(rows$window, rows$bloc, rows$filter)
  counts <- table(key)
  complete <- names(counts)[counts == length(volumes)]
  rows <- rows[key %in% complete, ]
  key <- paste(rows$window, rows$bloc, rows$filter)
  mean_psnr <- tapply(rows$psnr, key, mean)
  best <- names(which.max(mean_psnr))
  chosen <- rows[key == best, ]
  data.frame(sigma = chosen$sigma[1], window = chosen$window[1], bloc = chosen$bloc[1],
             filter = chosen$filter[1], mean_psnr = max(mean_psnr),
             t(setNames(chosen$psnr, chosen$volume)),
             t(setNames(chosen$psnr_2d, paste0(chosen$volume, "_2d"))),
             t(setNames(chosen$cost, paste0(chosen$volume, "_cost"))), check.names = FALSE)
}
chosen <- do.call(rbind, lapply(split(measured, measured$sigma), choose))

fmt <- function(x, digits = 2) formatC(x, format = "f", digits = digits)
lines <- c(
  "# Volume presets",
  "",
  sprintf("`Rscript bench/volume_presets.R %d %d`: volumes of %d^3 voxels (the video %s), noise seeded per level;",
          size, workers, size, paste(dim(volumes$video), collapse = " x ")),
  sprintf("cost = one-thread time over the frame-by-frame 2-D denoise (presets) of the same volume, at most %gx on each volume;", budget),
  "the setting with the best mean PSNR over the three volumes. PSNR in dB: 3-D / 2-D frame by frame.",
  sprintf("%d cores, load average %s at the start; %d workers took %.0f s.", parallel::detectCores(),
          load_before, workers, as.numeric(difftime(Sys.time(), started, units = "secs"))),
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
