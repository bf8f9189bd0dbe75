# The sweep the presets are fitted on: for each 8-bit noise level, each
# training image (bench/training_set.R) denoised with every setting of a
# grid of windows, blocs and filters around the best of a pilot run (grey
# and colour each their own filters), and with the presets of the branch
# point (the step table), given as settings so the same build scores both.
# True sigma given, one thread per call, TARNIVEL_BENCH_WORKERS workers.
# Writes one CSV per noise level into build/presets-sweep/ (kept across
# runs: a level already there is not run again) and their union into
# bench/results-presets-sweep.csv.
#   R_LIBS=build/lib Rscript bench/presets_sweep.R
source("bench/run_mode.R")
source("bench/training_set.R")
source("bench/preset_harness.R")

sweep_sigmas <- if (bench_smoke) c(10, 40) else c(2, 5, 10, 15, 20, 25, 30, 40, 50, 65, 80, 100)
workers <- as.integer(Sys.getenv("TARNIVEL_BENCH_WORKERS", "4"))
folder <- if (bench_smoke) file.path(tempdir(), "presets-sweep") else file.path("build", "presets-sweep")
dir.create(folder, showWarnings = FALSE, recursive = TRUE)

# The step table of the branch point, 8-bit upper sigma by rising sigma.
step_presets <- list(
  grey = data.frame(upper = c(15, 30, 45, 75, 100), window = 1:5, bloc = c(10, 10, 17, 17, 17),
                    filter = c(0.4, 0.4, 0.35, 0.35, 0.3)),
  colour = data.frame(upper = c(25, 55, 100), window = 1:3, bloc = c(10, 17, 17),
                      filter = c(0.55, 0.4, 0.35))
)
step_preset <- function(sigma8, colour) {
  table <- step_presets[[if (colour) "colour" else "grey"]]
  table[which(sigma8 <= table$upper)[1], c("window", "bloc", "filter")]
}

# Filters per window, from a pilot run at sigma 10 and 40.
grid_for <- function(sigma8, colour) {
  shift <- if (colour) -0.1 else 0
  filters <- list(`1` = c(0.6, 0.7, 0.8, 0.9), `2` = c(0.5, 0.6, 0.7), `3` = c(0.4, 0.5, 0.6),
                  `4` = c(0.35, 0.45, 0.55))
  windows <- if (sigma8 < 25) 1:3 else 2:4
  blocs <- if (sigma8 < 25) 10 else c(10, 12, 15, 17)
  grid <- do.call(rbind, lapply(windows, function(w) {
    expand.grid(window = w, bloc = blocs, filter = filters[[as.character(w)]] + shift)
  }))
  unique(rbind(grid, step_preset(sigma8, colour)))
}

set <- suppressWarnings(training_set())
images <- catalogue(set)
if (bench_smoke) images <- images[images$image %in% c("cells_small", "astronaut_crop"), ]
for (sigma8 in sweep_sigmas) {
  file <- file.path(folder, sprintf("sigma-%03d.csv", sigma8))
  if (file.exists(file)) next
  jobs <- do.call(rbind, lapply(seq_len(nrow(images)), function(i) {
    grid <- grid_for(sigma8, images$colour[i])
    if (bench_smoke) grid <- grid[c(1, nrow(grid)), ]
    cbind(image = images$image[i], sigma8 = sigma8, grid, stringsAsFactors = FALSE)
  }))
  started <- Sys.time()
  scores <- score_jobs(set, jobs, workers = workers)
  write_scores(scores, file)
  message(sprintf("sigma %d: %d jobs in %.0f s, load %s", sigma8, nrow(jobs),
                  as.numeric(Sys.time() - started, units = "secs"),
                  paste(readLines("/proc/loadavg"), collapse = "")))
}
all <- do.call(rbind, lapply(list.files(folder, "^sigma-.*csv$", full.names = TRUE), read_scores))
write_scores(all, results_file("bench/results-presets-sweep.csv"))
