# 3-D denoising against scikit-image's 3-D NL-means and against the package's
# own 2-D denoise frame by frame, on the phantom and the panning video: PSNR
# and wall time at each noise level. tarnivel runs with its volume presets on
# all cores; scikit-image (one thread, as it runs) in fast mode with the same
# patch size and search distance as the preset, the true sigma and its best
# h from a sweep. Each case times all three in the same run, so the ratios
# hold under the machine's load; the load is reported.
#   R_LIBS=build/lib Rscript bench/volume.R [reps] [out.md] [size]
# `size` is the phantom's edge (128) and half the video frames' (32 frames).
# TARNIVEL_BENCH_SMOKE=1: one repetition at size 16, written to a scratch
# folder (bench/run_mode.R).
library(tarnivel)

source("bench/run_mode.R")
args <- commandArgs(trailingOnly = TRUE)
reps <- if (length(args) > 0) as.integer(args[1]) else if (bench_smoke) 1L else 3L
out <- if (length(args) > 1) args[2] else results_file("bench/results-volume.md")
size <- if (length(args) > 2) as.integer(args[3]) else if (bench_smoke) 16L else 128L

levels <- c(10, 20, 30, 40)
python <- "/usr/bin/python3"
here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)))
volumes <- setNames(
  list(tarnivel:::phantom_volume(size), tarnivel:::video_volume(frames = 32, size = 2 * size)),
  c(sprintf("phantom %d^3", size), sprintf("video %dx%dx32", 2 * size, 2 * size))
)

median_seconds <- function(call) {
  times <- numeric(reps)
  for (r in seq_len(reps)) times[r] <- system.time(result <- call())[["elapsed"]]
  list(result = result, seconds = stats::median(times))
}
volume_psnr <- function(x, clean) psnr(tarnivel:::slice_stack(x), tarnivel:::slice_stack(clean), white = 1)

skimage <- function(noisy, clean, sigma, window, bloc) {
  files <- c(noisy = tempfile(fileext = ".raw"), clean = tempfile(fileext = ".raw"))
  on.exit(unlink(files))
  writeBin(as.vector(noisy), files[["noisy"]], endian = "little")
  writeBin(as.vector(clean), files[["clean"]], endian = "little")
  line <- system2(python, c(file.path(here, "skimage_volume.py"), files, dim(noisy), sigma,
                            2 * window + 1, bloc, 1), stdout = TRUE)
  jsonlite::fromJSON(line[length(line)])
}

bench_case <- function(name, sigma8) {
  clean <- volumes[[name]]
  sigma <- sigma8 / 255
  noisy <- tarnivel:::noisy_volume(clean, sigma, seed = sigma8)
  volume <- median_seconds(function() nlmeans(noisy, sigma, volume = TRUE))
  frames <- median_seconds(function() array(nlmeans(tarnivel:::slice_stack(noisy), sigma), dim(noisy)))
  used <- attr(volume$result, "nlmeans")
  peer <- skimage(noisy, clean, sigma, used$window, used$bloc)
  data.frame(case = name, sigma = sigma8,
             preset = sprintf("%d/%d/%g", used$window, used$bloc, used$filter),
             psnr_noisy = volume_psnr(noisy, clean), psnr_3d = volume_psnr(volume$result, clean),
             psnr_2d = volume_psnr(frames$result, clean), psnr_skimage = peer$psnr,
             h_skimage = peer$h_per_sigma, seconds_3d = volume$seconds,
             seconds_2d = frames$seconds, seconds_skimage = stats::median(peer$seconds), version = peer$version)
}

load_before <- system("uptime", intern = TRUE)
started <- Sys.time()
cases <- expand.grid(sigma = levels, case = names(volumes), stringsAsFactors = FALSE)
rows <- do.call(rbind, Map(bench_case, cases$case, cases$sigma))
took <- as.numeric(difftime(Sys.time(), started, units = "secs"))
load_after <- system("uptime", intern = TRUE)
skimage_version <- rows$version[1]

fmt <- function(x, digits = 2) formatC(x, format = "f", digits = digits)
table <- c(
  "| case | sigma | preset window/bloc/filter | PSNR noisy / 3-D / 2-D frames / scikit-image (h/sigma) | seconds 3-D / 2-D frames / scikit-image | 3-D / scikit-image time |",
  "|---|---|---|---|---|---|",
  sprintf("| %s | %g | %s | %s / **%s** / %s / %s (%g) | %s / %s / %s | %sx |",
          rows$case, rows$sigma, rows$preset, fmt(rows$psnr_noisy), fmt(rows$psnr_3d),
          fmt(rows$psnr_2d), fmt(rows$psnr_skimage), rows$h_skimage, fmt(rows$seconds_3d, 3),
          fmt(rows$seconds_2d, 3), fmt(rows$seconds_skimage),
          fmt(rows$seconds_3d / rows$seconds_skimage, 3))
)
verdict <- sprintf(
  "3-D PSNR above both peers in %d of %d cases (by %s dB at least); 3-D time at most %sx scikit-image's.",
  sum(rows$psnr_3d > pmax(rows$psnr_2d, rows$psnr_skimage)), nrow(rows),
  fmt(min(rows$psnr_3d - pmax(rows$psnr_2d, rows$psnr_skimage))),
  fmt(max(rows$seconds_3d / rows$seconds_skimage), 3))
lines <- c(
  "# Volumes: tarnivel 3-D against scikit-image 3-D and tarnivel 2-D frame by frame",
  "",
  sprintf("Run %s at commit %s.", format(started, "%Y-%m-%d %H:%M UTC", tz = "UTC"), run_commit()),
  sprintf("`Rscript bench/volume.R %d`, %d cores: tarnivel on all, scikit-image %s on one, as it runs.",
          reps, parallel::detectCores(), skimage_version),
  sprintf("Median of %d runs for tarnivel, one timed run of scikit-image at its best h; %.0f s in all.",
          reps, took),
  sprintf("Load: %s at the start, %s at the end.", sub(".*load average: ", "", load_before),
          sub(".*load average: ", "", load_after)),
  "",
  table,
  "",
  verdict
)
writeLines(lines, out)
writeLines(lines)
write.csv(rows, sub("[.]md$", ".csv", out), row.names = FALSE)
