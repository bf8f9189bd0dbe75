# The sweep the presets are fitted on: for each 8-bit noise level, each
# training image (bench/training_set.R) denoised with every setting of a
# grid of windows, blocs and filters around the best of a pilot run (grey
# and colour each their own filters), and with the presets of the branch
# point (the step table), given as settings so the same build scores both.
# True sigma given, one thread per call, TARNIVEL_BENCH_WORKERS workers;
# TARNIVEL_SWEEP_SIGMAS=2,5 runs those levels only.
# Writes one CSV per noise level into build/presets-sweep/ (kept across
# runs: only the jobs not there yet run) and their union into
# bench/results-presets-sweep.csv.
#   R_LIBS=build/lib Rscript bench/presets_sweep.R
source("bench/run_mode.R")
source("bench/training_set.R")
source("bench/preset_harness.R")

sweep_sigmas <- if (bench_smoke) c(10, 40) else c(2, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 65, 80, 100)
# A subset of the levels, as "2,5,10".
only <- Sys.getenv("TARNIVEL_SWEEP_SIGMAS")
if (nzchar(only)) sweep_sigmas <- as.numeric(strsplit(only, ",")[[1]])
workers <- as.integer(Sys.getenv("TARNIVEL_BENCH_WORKERS", "4"))
folder <- if (bench_smoke) file.path(tempdir(), "presets-sweep") else file.path("build", "presets-sweep")
dir.create(folder, showWarnings = FALSE, recursive = TRUE)

# Filters per window, from a pilot run at sigma 10 and 40, widened where
# the first sweep's best lay at an end.
base_grid <- function(sigma8, colour) {
  shift <- if (colour) -0.1 else 0
  filters <- list(`1` = c(0.6, 0.7, 0.8, 0.9, if (!colour) c(0.5, 1, 1.1)),
                  `2` = c(0.5, 0.6, 0.7, if (!colour) c(0.4, 0.8)), `3` = c(0.4, 0.5, 0.6),
                  `4` = c(0.35, 0.45, 0.55))
  windows <- if (sigma8 < 25) 1:3 else 2:4
  blocs <- if (sigma8 < 25) 10 else c(10, 12, 15, 17)
  do.call(rbind, lapply(windows, function(w) {
    expand.grid(window = w, bloc = blocs, filter = filters[[as.character(w)]] + shift)
  }))
}

# window, blocs, filters: one block of a grid.
block <- function(window, blocs, filters) expand.grid(window = window, bloc = blocs, filter = filters)

# Above sigma 30 grey images gained about 0.25 dB per step of bloc up to
# 17, the largest swept first: larger blocs where today's cost +25% allows
# them, around the filters that won there.
larger_blocs <- function(sigma8, colour) {
  if (colour) {
    return(rbind(if (sigma8 >= 40) block(2, 19, c(0.4, 0.5)),
                 if (sigma8 >= 65) block(3, 19, c(0.35, 0.4))))
  }
  rbind(block(2, c(19, 21), c(0.5, 0.6, 0.7)),
        block(3, if (sigma8 >= 50) c(19, 21) else 19, c(0.4, 0.5, 0.6)),
        if (sigma8 >= 45) block(4, 19, c(0.35, 0.45)))
}

# Beyond sigma 65, where today's presets take windows 3 to 5: those
# windows around their blocs, window 2 only as the reference of the cost.
high_noise_grid <- function(colour) {
  if (colour) {
    return(rbind(block(2, 10, 0.4), block(2, c(15, 17), c(0.4, 0.5)),
                 block(3, c(15, 17, 19), c(0.35, 0.4)), block(4, c(15, 17), c(0.3, 0.35))))
  }
  rbind(block(2, 10, 0.5), block(2, 17, c(0.4, 0.5)), block(3, c(15, 17, 19, 21), c(0.35, 0.4, 0.5)),
        block(4, c(15, 17, 19), c(0.3, 0.35, 0.45)), block(5, c(15, 17), c(0.3, 0.35)))
}

# NULL where a kind is not swept at a level (colour at 35 and 45, whose
# geometry changes little there).
grid_for <- function(sigma8, colour) {
  if (colour && sigma8 %in% c(35, 45)) return(NULL)
  grid <- if (sigma8 > 65) high_noise_grid(colour) else base_grid(sigma8, colour)
  if (sigma8 > 30 && sigma8 <= 65) grid <- rbind(grid, larger_blocs(sigma8, colour))
  unique(rbind(grid, step_preset(sigma8, colour)))
}

set <- suppressWarnings(training_set())
images <- catalogue(set)
if (bench_smoke) images <- images[images$image %in% c("cells_small", "astronaut_crop"), ]
job_key <- function(d) paste(d$image, d$window, d$bloc, round(d$filter, 3))
for (sigma8 in sweep_sigmas) {
  file <- file.path(folder, sprintf("sigma-%03d.csv", sigma8))
  jobs <- do.call(rbind, lapply(seq_len(nrow(images)), function(i) {
    grid <- grid_for(sigma8, images$colour[i])
    if (is.null(grid)) return(NULL)
    if (bench_smoke) grid <- grid[c(1, nrow(grid)), ]
    cbind(image = images$image[i], sigma8 = sigma8, grid, stringsAsFactors = FALSE)
  }))
  done <- if (file.exists(file)) read_scores(file)
  if (!is.null(done)) jobs <- jobs[!job_key(jobs) %in% job_key(done), , drop = FALSE]
  if (nrow(jobs) == 0) next
  started <- Sys.time()
  scores <- score_jobs(set, jobs, workers = workers)
  write_scores(rbind(done, scores), file)
  message(sprintf("sigma %d: %d jobs in %.0f s, load %s", sigma8, nrow(jobs),
                  as.numeric(Sys.time() - started, units = "secs"),
                  paste(readLines("/proc/loadavg"), collapse = "")))
}
all <- do.call(rbind, lapply(list.files(folder, "^sigma-.*csv$", full.names = TRUE), read_scores))
write_scores(all, results_file("bench/results-presets-sweep.csv"))
