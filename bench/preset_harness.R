# Scores denoiser settings on the training set (bench/training_set.R): for
# each job (an image, an 8-bit noise level, and window, bloc and filter, NA
# for the package's defaults), the PSNR, optionally the SSIM, and the
# seconds of one nlmeans() call on one thread. Jobs of one noisy image run
# together in one worker (forked, `workers` at a time), so each noisy image
# is made once. Sigma is given (the true one) unless `blind`.
#   source("bench/training_set.R"); source("bench/preset_harness.R")
#   set <- training_set()
#   jobs <- expand_jobs(c("camera", "mri"), c(10, 40), data.frame(window = 2, bloc = 10, filter = 0.4))
#   scores <- score_jobs(set, jobs, workers = 4)
#   write_scores(scores, "bench/results-presets-sweep.csv")

# Every image x noise level x setting.
expand_jobs <- function(images, sigmas, settings) {
  cases <- expand.grid(image = images, sigma8 = sigmas, stringsAsFactors = FALSE)
  rows <- merge(cases, settings, by = NULL)
  rows[order(rows$image, rows$sigma8), , drop = FALSE]
}

score_case <- function(clean, name, sigma8, settings, ssim, blind) {
  noisy <- training_noisy(clean, name, sigma8)
  sigma <- if (blind) NULL else sigma8 / 255
  rows <- lapply(seq_len(nrow(settings)), function(i) {
    s <- settings[i, ]
    given <- function(v) if (is.na(v)) NULL else v
    seconds <- system.time(out <- tarnivel::nlmeans(
      noisy, sigma, window = given(s$window), bloc = given(s$bloc), filter = given(s$filter),
      white = 1, threads = 1))[["elapsed"]]
    used <- attr(out, "nlmeans")
    data.frame(used_window = used$window[1], used_bloc = used$bloc[1],
               used_filter = used$filter[1], used_sigma8 = used$sigma[1] * 255,
               psnr = tarnivel::psnr(out, clean, white = 1),
               ssim = if (ssim) tarnivel:::ssim(out, clean, 1) else NA_real_, seconds = seconds)
  })
  cbind(settings, do.call(rbind, rows))
}

score_jobs <- function(set, jobs, workers = 4L, ssim = FALSE, blind = FALSE) {
  keys <- unique(jobs[c("image", "sigma8")])
  # The largest first, so that the last workers do not wait on one of them.
  size <- vapply(keys$image, function(n) length(set[[n]]), 1)
  keys <- keys[order(-size), , drop = FALSE]
  parts <- parallel::mclapply(seq_len(nrow(keys)), function(k) {
    key <- keys[k, ]
    mine <- jobs[jobs$image == key$image & jobs$sigma8 == key$sigma8, , drop = FALSE]
    settings <- mine[setdiff(names(mine), c("image", "sigma8"))]
    cbind(key[rep(1, nrow(mine)), ], score_case(set[[key$image]], key$image, key$sigma8,
                                                settings, ssim, blind), row.names = NULL)
  }, mc.cores = workers, mc.preschedule = FALSE)
  failed <- vapply(parts, inherits, TRUE, "try-error")
  if (any(failed)) stop("a worker failed: ", parts[[which(failed)[1]]])
  scores <- do.call(rbind, parts)
  cat <- catalogue(set)
  merge(cat[c("image", "group", "source", "colour")], scores, by = "image")
}

write_scores <- function(scores, path) {
  utils::write.csv(scores, path, row.names = FALSE)
  invisible(path)
}

read_scores <- function(path) utils::read.csv(path, stringsAsFactors = FALSE)

# The groups a result is reported by.
sigma_band <- function(sigma8) {
  cut(sigma8, c(0, 15, 35, 100), labels = c("2-15", "15-35", "35-100"), include.lowest = TRUE)
}
image_kind <- function(group) ifelse(group == "microscopy", "smooth", group)

# Sources dealt to the halves kind by kind (photographs, textures, ...), so
# that each half has some of every kind.
halves <- function(sweep) {
  sources <- unique(sweep[c("source", "group")])
  sources <- sources[!duplicated(sources$source), ]
  sources <- sources[order(image_kind(sources$group), sources$source), ]
  side <- withr::with_seed(34, unlist(lapply(split(sources$source, image_kind(sources$group)),
                                            function(s) sample(rep(1:2, length.out = length(s))))))
  names(side) <- unlist(split(sources$source, image_kind(sources$group)))
  lapply(1:2, function(h) unique(sweep$image[sweep$source %in% names(side)[side == h]]))
}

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
