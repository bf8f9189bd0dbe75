# The defaults against the peers at their best settings on the training set
# (bench/training_set.R) at 8-bit sigma 10, 25 and 50, one level per band:
# OpenCV, scikit-image (fast mode) and G'MIC's patch denoiser, each at the
# best of its sweep by true PSNR with the true sigma (presets_peers.py, in
# TARNIVEL_BENCH_WORKERS processes), beside nlmeans(x) blind (sigma
# estimated) and with the true sigma, and the branch point's step presets
# (true sigma, from the sweep's table when it has the case). Writes
# bench/results-presets-peers.csv and .md.
#   R_LIBS=build/lib PYTHON=/usr/bin/python3 Rscript bench/presets_peers.R [peers.csv]
source("bench/run_mode.R")
source("bench/training_set.R")
source("bench/preset_harness.R")

args <- commandArgs(trailingOnly = TRUE)
workers <- as.integer(Sys.getenv("TARNIVEL_BENCH_WORKERS", "4"))
sigmas <- if (bench_smoke) 25 else c(10, 25, 50)
set <- suppressWarnings(training_set())
images <- catalogue(set)
if (bench_smoke) images <- images[images$image %in% c("cells_small", "astronaut_crop"), ]
folder <- if (bench_smoke) file.path(tempdir(), "presets-peers") else file.path("build", "presets-peers")
dir.create(folder, showWarnings = FALSE, recursive = TRUE)

raw_of <- function(x) as.vector(aperm(array(x, c(dim(x)[1:2], max(1, dim(x)[3], na.rm = TRUE))), c(3, 2, 1)))
cases <- expand.grid(image = images$image, sigma8 = sigmas, stringsAsFactors = FALSE)

peers_file <- if (length(args) > 0) args[1] else {
  manifest <- do.call(rbind, lapply(seq_len(nrow(cases)), function(i) {
    name <- cases$image[i]
    clean <- set[[name]]
    file <- file.path(folder, sprintf("%s-%d", name, cases$sigma8[i]))
    writeBin(raw_of(clean), paste0(file, ".clean"), size = 4)
    writeBin(raw_of(training_noisy(clean, name, cases$sigma8[i])), paste0(file, ".noisy"), size = 4)
    data.frame(case = paste(name, cases$sigma8[i]), file = file, height = nrow(clean),
               width = ncol(clean), channels = if (length(dim(clean)) == 3) 3L else 1L,
               sigma8 = cases$sigma8[i])
  }))
  part <- rep_len(seq_len(workers), nrow(manifest))
  outputs <- file.path(folder, sprintf("peers-%d.csv", seq_len(workers)))
  for (w in seq_len(workers)) {
    utils::write.csv(manifest[part == w, ], file.path(folder, sprintf("manifest-%d.csv", w)),
                     row.names = FALSE)
  }
  python <- Sys.getenv("PYTHON", "/usr/bin/python3")
  jobs <- lapply(seq_len(workers), function(w) {
    parallel::mcparallel(system2(python, c("bench/presets_peers.py",
                                           file.path(folder, sprintf("manifest-%d.csv", w)),
                                           outputs[w]), stdout = FALSE))
  })
  parallel::mccollect(jobs)
  peers <- do.call(rbind, lapply(outputs, utils::read.csv))
  file <- file.path(folder, "peers.csv")
  utils::write.csv(peers, file, row.names = FALSE)
  file
}
peers <- utils::read.csv(peers_file, stringsAsFactors = FALSE)
peers$image <- sub(" [0-9]+$", "", peers$case)
peers$sigma8 <- as.numeric(sub("^.* ", "", peers$case))

default_jobs <- cbind(cases, window = NA, bloc = NA, filter = NA)
blind <- score_jobs(set, default_jobs, workers = workers, blind = TRUE)
given <- score_jobs(set, default_jobs, workers = workers)
names(blind)[names(blind) == "psnr"] <- "blind_db"
names(given)[names(given) == "psnr"] <- "given_db"
table <- merge(blind[c("image", "group", "colour", "sigma8", "blind_db", "used_sigma8")],
               given[c("image", "sigma8", "given_db")], by = c("image", "sigma8"))
table <- merge(table, peers[c("image", "sigma8", "opencv_db", "skimage_db", "gmic_db", "gmic_setting")],
               by = c("image", "sigma8"))
sweep_file <- "bench/results-presets-sweep.csv"
if (file.exists(sweep_file) && !bench_smoke) {
  sweep <- read_scores(sweep_file)
  step <- sweep[mapply(function(s, colour, w, b, f) {
    p <- step_preset(s, colour)
    p$window == w && p$bloc == b && abs(p$filter - f) < 1e-6
  }, sweep$sigma8, sweep$colour, sweep$window, sweep$bloc, sweep$filter), c("image", "sigma8", "psnr")]
  names(step)[3] <- "step_db"
  table <- merge(table, step, by = c("image", "sigma8"), all.x = TRUE)
} else {
  table$step_db <- NA_real_
}
utils::write.csv(table, results_file("bench/results-presets-peers.csv"), row.names = FALSE)

columns <- c(blind_db = "nlmeans(x)", given_db = "nlmeans(x, sigma)", step_db = "step presets (sigma given)",
             gmic_db = "G'MIC best", skimage_db = "scikit-image best", opencv_db = "OpenCV best")
group_means <- function(rows, label) {
  means <- vapply(names(columns), function(k) mean(rows[[k]]), 1)
  sprintf("| %s | %d | %s |", label, nrow(rows), paste(sprintf("%.2f", means), collapse = " | "))
}
table$band <- as.character(sigma_band(table$sigma8))
table$kind <- image_kind(table$group)
table$colour_kind <- ifelse(table$colour, "colour", "grey")
groups <- c(list(all = table), split(table, table$colour_kind), split(table, paste("sigma", table$band)),
            split(table, table$kind))
lines <- c(
  "# The defaults against the peers",
  "",
  sprintf("`Rscript bench/presets_peers.R`, %s, commit %s: the %d training images at sigma %s (noise unclipped; OpenCV takes it rounded and clipped to 8 bits), mean PSNR in dB; each peer at the best of its sweep with the true sigma, `nlmeans(x)` blind. Load average %s at the end (%d cores).",
          format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC"), run_commit(), nrow(images), paste(sigmas, collapse = ", "), readLines("/proc/loadavg"),
          parallel::detectCores()),
  "",
  paste0("| group | cases | ", paste(columns, collapse = " | "), " |"),
  paste0("|---|---|", paste(rep("---", length(columns)), collapse = "|"), "|"),
  unlist(Map(group_means, groups, names(groups)))
)
writeLines(lines, results_file("bench/results-presets-peers.md"))
writeLines(lines)
