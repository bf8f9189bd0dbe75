# The defaults' second-pass rule on the training set (bench/training_set.R),
# cross-validated: per image and 8-bit noise level (true sigma given), the
# PSNR of one pass and of two, and the rule's statistic (SURE's gain of two
# passes over one on crops, second_pass_gain()); the rule's threshold is
# chosen on one half of the sources (halves() of bench/preset_harness.R)
# to maximise the mean PSNR with no group below one pass by more than
# `tolerance_db`, and scored on the other half, both ways. Below the
# rule's level the defaults are one pass, so only one pass is run there.
# Writes bench/results-second-pass-rule.md and its CSV.
#   R_LIBS=build/lib Rscript bench/second_pass_rule.R [workers]
source("bench/run_mode.R")
source("bench/training_set.R")
source("bench/preset_harness.R")

args <- commandArgs(trailingOnly = TRUE)
workers <- if (length(args) > 0) as.integer(args[1]) else 6L
sigmas <- if (bench_smoke) c(10, 40) else c(2, 5, 10, 15, 20, 25, 30, 40, 50, 65, 80, 100)
names <- if (bench_smoke) c("camera_small", "astronaut_crop", "bumps", "mri") else NULL
# Below 0.3 dB the fit gains a few hundredths more, but photographs then
# take a second pass in a third to a half of the cases, at twice the cost
# of one for a gain of a hundredth on average: the thresholds start there.
thresholds <- seq(0.3, 2, by = 0.05)
tolerance_db <- 0.05
from_level <- tarnivel:::second_pass_from_level

set <- training_set(names)
cat <- catalogue(set)
cases <- expand.grid(image = cat$image, sigma8 = sigmas, stringsAsFactors = FALSE)
cases <- cases[order(-vapply(cases$image, function(n) length(set[[n]]), 1)), ]

score_case <- function(name, sigma8) {
  clean <- set[[name]]
  noisy <- training_noisy(clean, name, sigma8)
  sigma <- sigma8 / 255
  one <- tarnivel::nlmeans(noisy, sigma, white = 1, threads = 1, passes = 1)
  row <- data.frame(image = name, sigma8 = sigma8, one_db = tarnivel::psnr(one, clean, white = 1),
                    two_db = NA_real_, statistic = -Inf, one_s = NA_real_, rule_s = NA_real_)
  if (sigma8 < from_level) return(row)
  two <- tarnivel::nlmeans(noisy, sigma, white = 1, threads = 1, passes = 2)
  row$two_db <- tarnivel::psnr(two, clean, white = 1)
  row$statistic <- tarnivel:::second_pass_gain(noisy, sigma, list(), 1, 1L)
  row
}
rows <- parallel::mclapply(seq_len(nrow(cases)), function(k) {
  score_case(cases$image[k], cases$sigma8[k])
}, mc.cores = workers, mc.preschedule = FALSE)
failed <- vapply(rows, inherits, TRUE, "try-error")
if (any(failed)) stop("a worker failed: ", rows[[which(failed)[1]]])
scores <- merge(cat[c("image", "group", "source", "colour")], do.call(rbind, rows), by = "image")
scores$band <- sigma_band(scores$sigma8)
scores$kind <- image_kind(scores$group)
scores$colour_kind <- ifelse(scores$colour, "colour", "grey")

# The rule's PSNR at threshold t: two passes where the statistic reaches it.
rule_db <- function(d, t) ifelse(!is.na(d$two_db) & d$statistic >= t, d$two_db, d$one_db)

group_gains <- function(d, db) {
  gain <- db - d$one_db
  c(all = mean(gain), tapply(gain, d$colour_kind, mean), tapply(gain, d$band, mean),
    tapply(gain, d$kind, mean))
}

# The threshold with the best mean gain on `d` and no group below
# -tolerance_db; the highest of equals (fewer second passes).
fit_threshold <- function(d) {
  gains <- vapply(thresholds, function(t) {
    g <- group_gains(d, rule_db(d, t))
    if (min(g, na.rm = TRUE) < -tolerance_db) -Inf else g[["all"]]
  }, numeric(1))
  thresholds[max(which(gains == max(gains)))]
}

split_images <- halves(scores)
fitted <- vapply(split_images, function(images) fit_threshold(scores[scores$image %in% images, ]),
                 numeric(1))
cross <- do.call(rbind, lapply(1:2, function(h) {
  d <- scores[scores$image %in% split_images[[3 - h]], ]
  d$rule_db <- rule_db(d, fitted[h])
  d
}))
cross$took <- mapply(function(img, s) {
  h <- if (img %in% split_images[[2]]) 1 else 2
  s >= fitted[h]
}, cross$image, cross$statistic) & !is.na(cross$two_db)
whole <- fit_threshold(scores)

summary_of <- function(d, label) {
  data.frame(group = label, cases = nrow(d), one_pass_db = mean(d$one_db),
             rule_db = mean(d$rule_db), gain_db = mean(d$rule_db - d$one_db),
             worst_db = min(d$rule_db - d$one_db), two_passes = sum(d$took),
             always_two_db = mean(ifelse(is.na(d$two_db), d$one_db, d$two_db) - d$one_db))
}
groups <- rbind(
  summary_of(cross, "all"),
  do.call(rbind, lapply(split(cross, cross$colour_kind), function(r) summary_of(r, r$colour_kind[1]))),
  do.call(rbind, lapply(split(cross, cross$band, drop = TRUE), function(r) summary_of(r, paste("sigma", r$band[1])))),
  do.call(rbind, lapply(split(cross, cross$kind), function(r) summary_of(r, r$kind[1]))))

out <- results_file("bench/results-second-pass-rule.md")
utils::write.csv(scores, sub("\\.md$", ".csv", out), row.names = FALSE)
writeLines(c(
  "# The defaults' second-pass rule, cross-validated",
  "",
  sprintf("%s; %d workers of one thread; %d images, 8-bit sigma %s, true sigma given.",
          run_stamp(), workers, nrow(cat), paste(sigmas, collapse = ", ")),
  "",
  sprintf(paste("Thresholds (SURE gain of two passes on crops, dB) fitted on each half of the sources: %.2f and %.2f;",
                "on all images: %.2f (the package's: %.2f). Below sigma %g the defaults are one pass."),
          fitted[1], fitted[2], whole, tarnivel:::second_pass_gain_db, from_level),
  "Mean PSNR of one pass and of the defaults with the rule on the half not fitted on, the mean",
  "and the worst gain, the cases given two passes, and what two passes everywhere from the",
  "rule's level would gain.",
  "",
  format_table(groups)
), out)
message("wrote ", out)
