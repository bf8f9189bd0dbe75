# What the defaults' second-pass rule costs: `nlmeans(x, sigma)` against
# `passes = 1` (the one-pass defaults, the same call as before the rule)
# in one process, taking turns, on a 512 x 512 grey and colour photograph
# and a 6000 x 4000 colour one tiled from astronaut.png, at 8-bit sigma
# 10, 25 and 50 (noise clipped to [0, 1] and rounded to 8 bits, as files
# hold it, and unclipped); medians of the turns and their ratio, with the
# passes the rule took.
#   R_LIBS=build/lib Rscript bench/second_pass_cost.R [threads] [turns]
library(tarnivel)
source("bench/run_mode.R")
args <- commandArgs(trailingOnly = TRUE)
threads <- if (length(args) > 0) as.integer(args[1]) else 4L
turns <- if (length(args) > 1) as.integer(args[2]) else if (bench_smoke) 1L else 7L
data_dir <- photographs_dir(character())

read_png <- function(name) {
  x <- read_image(file.path(data_dir, name))
  if (length(dim(x)) == 3) x[, , 1:3] else x
}
tiled <- function(x, height, width) {
  x[(seq_len(height) - 1) %% nrow(x) + 1, (seq_len(width) - 1) %% ncol(x) + 1, , drop = FALSE]
}
astronaut <- read_png("astronaut.png")
images <- list(grey_512 = read_png("camera.png"), colour_512 = astronaut,
               colour_6000x4000 = if (bench_smoke) tiled(astronaut, 600, 400) else
                 tiled(astronaut, 4000, 6000))
sigmas <- if (bench_smoke) 25 else c(10, 25, 50)

noisy_of <- function(x, sigma8, clipped) {
  y <- x + withr::with_seed(sigma8, sigma8 / 255 * array(stats::rnorm(length(x)), dim(x)))
  if (clipped) round(pmin(pmax(y, 0), 1) * 255) / 255 else y
}

load_before <- readLines("/proc/loadavg")
rows <- list()
for (name in names(images)) for (sigma8 in sigmas) for (clipped in c(TRUE, FALSE)) {
  x <- noisy_of(images[[name]], sigma8, clipped)
  sigma <- sigma8 / 255
  # A first call, untimed, for the passes the rule takes.
  chosen <- attr(nlmeans(x, sigma, white = 1, threads = threads), "nlmeans")$passes[1]
  # The large image takes fewer turns.
  n <- if (prod(dim(x)[1:2]) > 2^22) max(1L, turns %/% 3L) else turns
  times <- replicate(n, c(
    one = system.time(nlmeans(x, sigma, white = 1, threads = threads, passes = 1))[["elapsed"]],
    rule = system.time(nlmeans(x, sigma, white = 1, threads = threads))[["elapsed"]]))
  rows[[length(rows) + 1]] <- data.frame(
    image = name, sigma = sigma8, noise = if (clipped) "clipped" else "unclipped",
    passes = chosen, turns = n,
    one_s = stats::median(times["one", ]), rule_s = stats::median(times["rule", ]),
    ratio = stats::median(times["rule", ]) / stats::median(times["one", ]))
  message(name, " ", sigma8, " ", rows[[length(rows)]]$noise, ": ", format(rows[[length(rows)]]$ratio, digits = 3))
  rm(x)
}
table <- do.call(rbind, rows)
writeLines(c(
  "# Cost of the second-pass rule",
  "",
  sprintf("%s at the end, %s at the start (%d cores); %d threads; `nlmeans(x, sigma)` against `passes = 1` in one process, taking turns, medians.",
          run_stamp(), load_before, parallel::detectCores(), threads),
  "",
  format_table(table)
), results_file("bench/results-second-pass-cost.md"))
message("wrote ", results_file("bench/results-second-pass-cost.md"))
