# Throughput of nlmeans_files() over a folder of 512 x 512 photographs, by
# plan: one session with all threads per file, local worker processes
# sharing the cores, and a plain loop over nlmeans() in one process as the
# baseline of the same run. Writes bench/batch-results.md.
#
#   R_LIBS=build/lib Rscript bench/batch.R [files] [photographs folder]
#
# TARNIVEL_BENCH_SMOKE=1: four files, two workers (bench/run_mode.R).

library(tarnivel)
source("bench/run_mode.R")
args <- commandArgs(trailingOnly = TRUE)
n_files <- if (length(args) >= 1) as.integer(args[1]) else 200L
photos <- if (length(args) >= 2) args[2] else "/work/shared/data"
workers <- c(2L, 4L, 8L)
sigmas <- c(10, 20, 30) / 255
if (bench_smoke) {
  n_files <- 4L
  workers <- 2L
  photos <- system.file("extdata", package = "tarnivel")
}
commit <- run_commit()
load_before <- paste(strsplit(readLines("/proc/loadavg"), " ")[[1]][1:3], collapse = " ")

# Half grey, half colour; each a turned or mirrored copy with noise of its
# own, so that no two files are alike.
make_inputs <- function(folder, n) {
  grey <- read_image(file.path(photos, "camera.png"))
  clean <- list(grey = array(grey, c(dim(grey), 1)),
                colour = read_image(file.path(photos, "astronaut.png")))
  turns <- list(identity, function(x) x[nrow(x):1, , , drop = FALSE],
                function(x) x[, ncol(x):1, , drop = FALSE], function(x) aperm(x, c(2, 1, 3)))
  set.seed(2026)
  for (i in seq_len(n)) {
    x <- turns[[(i - 1) %/% 2 %% length(turns) + 1]](clean[[(i - 1) %% 2 + 1]])
    noisy <- add_noise(x, sigmas[(i - 1) %% length(sigmas) + 1])
    write_image(noisy, file.path(folder, sprintf("photo-%03d.png", i)))
  }
  list.files(folder, full.names = TRUE)
}

fresh_folder <- function(name) {
  folder <- file.path(scratch, name)
  unlink(folder, recursive = TRUE)
  dir.create(folder)
  folder
}

loop_seconds <- function(files) {
  out <- fresh_folder("loop")
  system.time(for (f in files) {
    write_image(nlmeans(read_image(f)), file.path(out, basename(f)), white = 1)
  })[["elapsed"]]
}

batch_seconds <- function(files, label) {
  out <- fresh_folder(label)
  # Workers load the package and warm up before the clock starts.
  warm <- fresh_folder(paste0(label, "-warm"))
  nlmeans_files(files[seq_len(future::nbrOfWorkers())], warm)
  seconds <- system.time(result <- nlmeans_files(files, out))[["elapsed"]]
  stopifnot(all(result$status == "denoised"))
  seconds
}

scratch <- tempfile("batch-bench")
dir.create(scratch)
files <- make_inputs(fresh_folder("input"), n_files)
cores <- parallelly::availableCores()

rows <- list(data.frame(setting = "nlmeans() in a loop, one process", workers = 1L,
                        threads = cores, seconds = loop_seconds(files)))
future::plan("sequential")
rows[[2]] <- data.frame(setting = "nlmeans_files(), sequential", workers = 1L, threads = cores,
                        seconds = batch_seconds(files, "sequential"))
for (w in workers) {
  future::plan("multisession", workers = w)
  rows[[length(rows) + 1]] <- data.frame(setting = "nlmeans_files(), multisession", workers = w,
                                         threads = max(1L, cores %/% w),
                                         seconds = batch_seconds(files, paste0("multisession-", w)))
}
future::plan("sequential")
unlink(scratch, recursive = TRUE)

table <- do.call(rbind, rows)
table$files_per_second <- n_files / table$seconds
table$vs_loop <- table$files_per_second / table$files_per_second[1]
best <- table[which.max(table$files_per_second), ]

lines <- c(
  sprintf("# Batch throughput, %d files of 512 x 512 (half grey, half RGB), sigma estimated", n_files),
  "",
  sprintf("%s at commit %s, %d cores seen; load average %s; one run, the loop is its baseline.",
          format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC"), commit, cores, load_before),
  "",
  "| setting | workers | threads each | seconds | files / s | vs loop |",
  "|---|---|---|---|---|---|",
  sprintf("| %s | %d | %d | %.1f | %.2f | %.2fx |", table$setting, table$workers, table$threads,
          table$seconds, table$files_per_second, table$vs_loop),
  "",
  sprintf("Best: %s with %d workers of %d threads, %.2f files / s.", best$setting, best$workers,
          best$threads, best$files_per_second))
writeLines(lines)
writeLines(lines, results_file("bench/batch-results.md"))
