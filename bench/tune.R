# Monte-Carlo SURE tuning on the shared photographs: per case, SURE's MSE
# against the true MSE over the candidates (scored on the whole image), the
# chosen candidate against the best by true PSNR, tuned and preset PSNR, and
# the cost of nlmeans(tune = TRUE) over the preset call in the same run.
#   Rscript bench/tune.R [data dir]   (R_LIBS pointing at the installed package)
library(tarnivel)

args <- commandArgs(trailingOnly = TRUE)
data_dir <- if (length(args) > 0) args[1] else "/work/shared/data"
photos <- c("camera.png", "astronaut.png")
levels <- c(10, 20, 30, 50)

elapsed <- function(expr) system.time(expr)[["elapsed"]]

bench_case <- function(clean, sigma8) {
  sigma <- sigma8 / 255
  noisy <- clean + withr::with_seed(2026, sigma * array(rnorm(length(clean)), dim(clean)))
  preset_time <- elapsed(preset <- nlmeans(noisy, sigma))
  tune_time <- elapsed(tuned <- nlmeans(noisy, sigma, tune = TRUE))
  table <- tune_nlmeans(noisy, sigma)
  scorer <- tarnivel:::sure_scorer(noisy, sigma, 1, threads = 0L, seed = 1L)
  whole <- lapply(seq_len(nrow(table)), function(i) {
    s <- scorer(table$window[i], table$bloc[i], table$filter[i])
    c(sure = s$mse, truth = mean((s$output - clean)^2))
  })
  whole <- do.call(rbind, whole)
  true_psnr <- 10 * log10(1 / whole[, "truth"])
  chosen <- attr(table, "best")
  data.frame(sigma = sigma8,
             max_sure_err_pct = round(100 * max(abs(whole[, "sure"] / whole[, "truth"] - 1)), 1),
             chosen_vs_best_db = round(true_psnr[chosen] - max(true_psnr), 2),
             preset_db = round(psnr(preset, clean), 2), tuned_db = round(psnr(tuned, clean), 2),
             gain_db = round(psnr(tuned, clean) - psnr(preset, clean), 2),
             sure_psnr = round(attr(tuned, "nlmeans")$sure_psnr, 2),
             chosen = sprintf("%d/%d/%.3g", table$window[chosen], table$bloc[chosen],
                              table$filter[chosen]),
             cost = round(tune_time / preset_time, 1))
}

for (photo in photos) {
  clean <- read_image(file.path(data_dir, photo))
  rows <- do.call(rbind, lapply(levels, function(s) bench_case(clean, s)))
  cat("\n", photo, " (", paste(dim(clean), collapse = " x "), ")\n", sep = "")
  print(rows, row.names = FALSE)
}
