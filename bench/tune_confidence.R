# Does tune = TRUE ever lose to the presets? Preset and tuned PSNR on the
# cases of bench/tune.R (true sigma given) and on images unlike them: a
# scanned-text-like page, drawn here, at sigma 25 given, and a colour
# photograph with sigma estimated, each over several noise draws. Also the
# gain SURE saw for its lowest candidate and the gain it needed to leave
# the preset (the "nlmeans" attribute's `tuning`).
# Writes bench/tune-confidence-results.md.
#   R_LIBS=build/lib Rscript bench/tune_confidence.R [data dir]
# TARNIVEL_BENCH_SMOKE=1 runs two tiny cases in seconds and writes to a
# temporary file.
library(tarnivel)
source("bench/textures.R")

args <- commandArgs(trailingOnly = TRUE)
data_dir <- if (length(args) > 0) args[1] else "/work/shared/data"
smoke <- identical(Sys.getenv("TARNIVEL_BENCH_SMOKE"), "1")
results_file <- if (smoke) tempfile(fileext = ".md") else "bench/tune-confidence-results.md"
draws <- if (smoke) 1L else 4L

# Black lines of text on paper white, drawn by R's PNG device at 150 dpi
# and cut to 172 x 256, as a crop of a scanned page looks.
text_page <- function() {
  path <- tempfile(fileext = ".png")
  grDevices::png(path, width = 256, height = 172, res = 150)
  graphics::par(mar = c(0, 0, 0, 0))
  graphics::plot.new()
  words <- c("Lorem ipsum dolor sit amet, consectetur", "adipiscing elit, sed do eiusmod tempor",
             "incididunt ut labore et dolore magna", "aliqua. Ut enim ad minim veniam, quis",
             "nostrud exercitation ullamco laboris", "nisi ut aliquip ex ea commodo consequat.")
  graphics::text(0.01, seq(0.92, 0.08, length.out = length(words)), words, adj = 0, cex = 0.45)
  grDevices::dev.off()
  page <- read_image(path)
  page <- if (length(dim(page)) == 3) page[, , 1] else page
  # Paper is not quite white, ink not quite black.
  0.08 + 0.84 * page
}

noisy_draw <- function(clean, sigma8, draw) {
  clean + withr::with_seed(100 * draw + sigma8, sigma8 / 255 * array(rnorm(length(clean)), dim(clean)))
}

run_case <- function(name, clean, sigma8, draw, given) {
  noisy <- if (draw == 0) noisy_case(clean, sigma8) else noisy_draw(clean, sigma8, draw)
  sigma <- if (given) sigma8 / 255
  preset <- nlmeans(noisy, sigma)
  tuned <- nlmeans(noisy, sigma, tune = TRUE)
  used <- attr(tuned, "nlmeans")
  doubt <- if (is.null(used$tuning)) list(gain_db = NA, needed_db = NA) else used$tuning
  data.frame(case = name, sigma = sigma8, draw = draw, sigma_given = given,
             preset_db = psnr(preset, clean), tuned_db = psnr(tuned, clean),
             chosen = sprintf("%d/%d/%.3g%s", used$window, used$bloc, used$filter,
                              if (used$passes == 2) " x2" else ""),
             sure_gain_db = doubt$gain_db, needed_db = doubt$needed_db)
}

photos <- list(camera = read_image(file.path(data_dir, "camera.png")),
               astronaut = read_image(file.path(data_dir, "astronaut.png"))[, , 1:3])
cases <- list()
if (smoke) {
  cases <- list(list("camera_smoke", photos$camera[1:48, 1:48], 20, 0, TRUE),
                list("text_page_smoke", text_page()[1:48, 1:64], 25, 1, TRUE))
} else {
  sets <- c(photos, tuning_textures(data_dir))
  for (name in names(sets)) for (sigma8 in texture_sigmas) {
    cases[[length(cases) + 1]] <- list(name, sets[[name]], sigma8, 0, TRUE)
  }
  page <- text_page()
  # 400 rows of the colour photograph, all 512 columns: the data has no
  # wider one.
  photo <- photos$astronaut[57:456, , ]
  for (draw in seq_len(draws)) {
    cases[[length(cases) + 1]] <- list("text_page", page, 25, draw, TRUE)
    cases[[length(cases) + 1]] <- list("astronaut_400", photo, 20, draw, FALSE)
    cases[[length(cases) + 1]] <- list("astronaut_400", photo, 10, draw, FALSE)
  }
}

load_before <- readLines("/proc/loadavg")
rows <- do.call(rbind, lapply(cases, function(c) {
  row <- run_case(c[[1]], c[[2]], c[[3]], c[[4]], c[[5]])
  print(row, row.names = FALSE)
  row
}))
load_after <- readLines("/proc/loadavg")

fmt <- function(x, digits = 2) formatC(as.numeric(x), format = "f", digits = digits)
gain <- rows$tuned_db - rows$preset_db
texture <- !rows$case %in% c("camera", "astronaut", "text_page", "astronaut_400") & rows$draw == 0
outside <- rows$draw > 0
load3 <- function(line) paste(strsplit(line, " ")[[1]][1:3], collapse = " ")
lines <- c("# Tuning against the presets: bench cases and images from outside them", "",
           sprintf("Run %s UTC, commit %s; load average before %s, after %s.",
                   format(Sys.time(), tz = "UTC", "%Y-%m-%d %H:%M"),
                   system2("git", c("rev-parse", "--short", "HEAD"), stdout = TRUE),
                   load3(load_before), load3(load_after)),
           "`Rscript bench/tune_confidence.R` wrote it. Draw 0: the noise of bench/tune.R; draws 1 to 4: other seeds.", "",
           "| case | sigma | draw | sigma given | preset dB | tuned dB | gain dB | chosen window/bloc/filter | SURE gain dB | needed dB |",
           "|---|---|---|---|---|---|---|---|---|---|",
           sprintf("| %s | %d | %d | %s | %s | %s | %s | %s | %s | %s |", rows$case, rows$sigma, rows$draw,
                   ifelse(rows$sigma_given, "yes", "estimated"), fmt(rows$preset_db), fmt(rows$tuned_db),
                   fmt(gain), rows$chosen, fmt(rows$sure_gain_db, 3), fmt(rows$needed_db, 3)), "",
           sprintf("Lowest gain %s dB (%s); mean gain on the texture cases %s dB; outside cases: mean %s, lowest %s dB.",
                   fmt(min(gain)), paste(rows$case, rows$sigma, rows$draw)[which.min(gain)],
                   if (any(texture)) fmt(mean(gain[texture])) else "-",
                   if (any(outside)) fmt(mean(gain[outside])) else "-",
                   if (any(outside)) fmt(min(gain[outside])) else "-"))
writeLines(lines, results_file)
cat("results:", results_file, "\n")
