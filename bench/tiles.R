# The tiled denoiser against the whole image in memory: equality on a
# 3000 x 2000 colour photograph and a 2000 x 2000 16-bit grey image (tiles
# of 256, 777 and 1000, the presets of sigma 10, 30 and 60), time per pixel
# tiled and in memory on a 6000 x 4000 grey image, and future's
# multisession plan of 3 workers against the sequential run. Writes
# bench/results-tiles.md.
#
#   R_LIBS=build/lib Rscript bench/tiles.R [threads]
#
# TARNIVEL_BENCH_SMOKE=1: small images, one size each (bench/run_mode.R).

library(tarnivel)
source("bench/run_mode.R")
args <- commandArgs(trailingOnly = TRUE)
threads <- if (length(args) >= 1) as.integer(args[1]) else 4L
photos <- "/work/shared/data"
colour_size <- c(2000, 3000)
grey_size <- c(2000, 2000)
timed_size <- c(4000, 6000)
tiles <- c(256, 777, 1000)
sigmas <- c(10, 30, 60)
workers <- 3L
if (bench_smoke) {
  photos <- system.file("extdata", package = "tarnivel")
  colour_size <- c(120, 90)
  grey_size <- c(100, 100)
  timed_size <- c(200, 150)
  tiles <- c(33, 64)
  sigmas <- 30
  workers <- 2L
}
commit <- run_commit()
load_now <- function() paste(strsplit(readLines("/proc/loadavg"), " ")[[1]][1:3], collapse = " ")
load_before <- load_now()
ns <- asNamespace("tarnivel")

# A photograph mirrored back and forth to `size`, so that no seam jumps.
mirrored <- function(x, size) {
  x <- if (length(dim(x)) == 2) array(x, c(dim(x), 1)) else x
  back_and_forth <- function(n, m) rep(c(seq_len(n), rev(seq_len(n))), length.out = m)
  x[back_and_forth(nrow(x), size[1]), back_and_forth(ncol(x), size[2]), , drop = FALSE]
}

noisy <- function(clean, sigma, seed) withr::with_seed(seed, add_noise(clean, sigma))

tiled <- function(x, ..., tile = NULL, memory = NULL, parallel = "threads") {
  d <- c(dim(x)[1:2], if (length(dim(x)) > 2) dim(x)[3] else 1L)
  ns$denoise_tiled(ns$array_source(x), ns$array_sink(d), ..., tile = tile, memory = memory,
                   parallel = parallel, threads = threads)
}

seconds <- function(expr) {
  start <- proc.time()[["elapsed"]]
  force(expr)
  proc.time()[["elapsed"]] - start
}

colour <- mirrored(suppressWarnings(read_image(file.path(photos, "astronaut.png"))), colour_size)
grey <- mirrored(suppressWarnings(read_image(file.path(photos, "camera.png"))), grey_size)[, , 1]

equality <- list()
for (sigma in sigmas) {
  images <- list(
    colour = noisy(colour, sigma / 255, sigma),
    # 16-bit whole numbers, the grey photograph's 0..65535.
    grey16 = round(pmin(pmax(noisy(grey, sigma / 255, sigma + 1), 0), 1) * 65535)
  )
  for (name in names(images)) {
    x <- images[[name]]
    white <- if (name == "grey16") 65535 else 1
    in_memory <- nlmeans(x, sigma * white / 255, white = white, passes = 1, threads = threads)
    used <- attr(in_memory, "nlmeans")
    for (tile in tiles) {
      out <- tiled(x, sigma = sigma * white / 255, white = white, tile = tile)
      equality[[length(equality) + 1]] <- data.frame(
        image = sprintf("%s %d x %d", name, ncol(x), nrow(x)), sigma = sigma,
        window = used$window, bloc = used$bloc, halo = 2 * used$window + used$bloc,
        tile = tile, max_diff_of_white = max(abs(out - in_memory)) / white)
      cat(name, sigma, tile, max(abs(out - in_memory)) / white, "\n")
    }
  }
}
equality <- do.call(rbind, equality)

# Time per pixel: the whole image in memory, then tiled within a budget of
# a tenth of what the in-memory run takes.
timed <- round(mirrored(suppressWarnings(read_image(file.path(photos, "camera.png"))),
                        timed_size) * 255)
timed <- noisy(timed[, , 1], 30, 7)
budget <- ns$in_memory_bytes(c(dim(timed), 1)) / 10 / 1024^3
timing <- list()
for (turn in 1:2) {
  memory_s <- seconds(ref <- nlmeans(timed, 30, white = 255, passes = 1, threads = threads))
  tiled_s <- seconds(out <- tiled(timed, sigma = 30, white = 255, memory = budget))
  timing[[turn]] <- data.frame(turn = turn, in_memory_ns_per_pixel = memory_s / length(timed) * 1e9,
                               tiled_ns_per_pixel = tiled_s / length(timed) * 1e9,
                               ratio = tiled_s / memory_s,
                               max_diff_of_white = max(abs(out - ref)) / 255)
}
timing <- do.call(rbind, timing)
used <- attr(ref, "nlmeans")
tile_used <- ns$budget_tile(budget, 2 * used$window + used$bloc, c(dim(timed), 1))

# Workers: the colour image at sigma 30 in tiles of 777, in this process
# on as many threads as there are workers, and over a multisession plan
# of one thread a worker: the same cores.
x <- noisy(colour, 30 / 255, 30)
tile <- if (bench_smoke) 33 else 777
threads_before <- threads
threads <- workers
sequential_s <- seconds(sequential <- tiled(x, sigma = 30 / 255, tile = tile))
old_plan <- future::plan("multisession", workers = workers)
threads <- 1L
future_s <- seconds(spread <- tiled(x, sigma = 30 / 255, tile = tile, parallel = "future"))
threads <- threads_before
future::plan(old_plan)
plans <- data.frame(plan = c("threads (sequential)", sprintf("multisession, %d workers", workers)),
                    threads = c(sprintf("%d", workers), sprintf("%d x 1", workers)),
                    seconds = c(sequential_s, future_s),
                    identical = c(TRUE, identical(spread, sequential)))

md_table <- function(df) {
  fmt <- function(v) if (is.numeric(v)) formatC(v, digits = 3, format = "g") else as.character(v)
  c(paste("|", paste(names(df), collapse = " | "), "|"),
    paste("|", paste(rep("---", ncol(df)), collapse = " | "), "|"),
    apply(as.data.frame(lapply(df, fmt)), 1, function(r) paste("|", paste(r, collapse = " | "), "|")))
}

out <- c("# Tiled denoise against the whole image in memory", "",
         sprintf("Commit %s, %d threads, load average %s before and %s after.", commit, threads,
                 load_before, load_now()), "",
         "## Equality (max |tiled - in memory| / white, before quantisation)", "",
         md_table(equality), "",
         sprintf("## Time per pixel, %d x %d grey, sigma 30, tiles of %d within %.3g GB",
                 timed_size[2], timed_size[1], tile_used, budget), "",
         md_table(timing), "",
         sprintf("## Plans, colour %d x %d, sigma 30, tiles of %d", colour_size[2], colour_size[1],
                 tile), "",
         md_table(plans), "")
writeLines(out, results_file("bench/results-tiles.md"))
cat(out, sep = "\n")
