# Fits the defaults of nlmeans() on the sweep of bench/presets_sweep.R and
# scores them cross-validated: the training images split in two halves by
# source (crops of one photograph stay together), the presets fitted on
# each half and scored on the other, against the branch point's step
# presets, per group. Per noise level of the sweep and kind (grey, colour):
# the window, bloc and filter with the best mean PSNR among those costing
# at most `budget` times the step presets at that level (cost: one-thread
# seconds relative to the step preset on the same case, the median over the
# cases); window and bloc change between levels only where the two
# settings' mean PSNR cross (within `tie_db`, interpolated between the
# levels) and the cost steps by at most `step_limit`; the filter is linear
# between the levels. Writes bench/results-presets-fit.md and the fitted
# tables as bench/results-presets-fit.csv.
#   Rscript bench/presets_fit.R [sweep.csv]
source("bench/run_mode.R")
source("bench/preset_harness.R")

budget <- 1.25
step_limit <- 1.6
tie_db <- 0.05
# Each kind of image (photographs, textures, documents, smooth) must gain
# at least this on average over all levels, in the half fitted on: 0.12
# kept every kind within 0.05 dB of the step presets cross-validated (0.2
# cost 0.04 dB overall, 0.1 let documents fall 0.07 dB below).
margin_db <- 0.12
# A change of window or bloc must earn this much over the levels it spans,
# and the gap between the two settings where it happens, at the filter they
# share there, beyond tie_db counts as lost, times gap_weight. Above sigma
# 30 larger blocs win at every filter, so bloc steps do not tie there; the
# weight keeps every kind of image and band of sigma level with the step
# presets (by 0.04 dB at worst) where 0 let documents fall 0.07 dB below.
change_penalty_db <- 0.01
# The filter's steepest slope from a level to a change point and on, per
# 8-bit sigma: an estimate off by 1% at sigma 20 moves it by 0.04 at most.
max_slope <- 0.2
gap_weight <- 1

args <- commandArgs(trailingOnly = TRUE)
sweep_file <- if (length(args) > 0) args[1] else "bench/results-presets-sweep.csv"
sweep <- read_scores(sweep_file)
sweep$filter <- round(sweep$filter, 3)
catalogue_rows <- unique(sweep[c("image", "group")])

# --- cost ----------------------------------------------------------------

is_step_preset <- function(d) {
  mapply(function(s, colour, w, b, f) {
    p <- step_preset(s, colour)
    p$window == w && p$bloc == b && abs(p$filter - f) < 1e-6
  }, d$sigma8, d$colour, d$window, d$bloc, d$filter)
}
sweep$step <- is_step_preset(sweep)

# Seconds relative to the step preset of the same case, the median over
# filters and cases per kind, level and geometry.
relative_costs <- function(sweep) {
  base <- sweep[sweep$step, c("image", "sigma8", "seconds")]
  names(base)[3] <- "step_seconds"
  d <- merge(sweep, base, by = c("image", "sigma8"))
  d$ratio <- d$seconds / d$step_seconds
  aggregate(ratio ~ colour + sigma8 + window + bloc, d, stats::median)
}
costs <- relative_costs(sweep)

# Relative to the step preset's geometry at level s, from the levels where
# both were measured: a geometry's cost over (2, 10)'s is much the same at
# every level. Memoised: the fit asks often.
geometry_costs <- new.env()
geometry_cost <- function(colour, window, bloc) {
  key <- paste(colour, window, bloc)
  if (!is.null(geometry_costs[[key]])) return(geometry_costs[[key]])
  rows <- costs[costs$colour == colour, ]
  ref <- rows[rows$window == 2 & rows$bloc == 10, c("sigma8", "ratio")]
  mine <- rows[rows$window == window & rows$bloc == bloc, c("sigma8", "ratio")]
  both <- merge(mine, ref, by = "sigma8")
  value <- if (nrow(both) == 0) NA else stats::median(both$ratio.x / both$ratio.y)
  geometry_costs[[key]] <- value
  value
}
budget_at <- function(colour, sigma8, window, bloc) {
  p <- step_preset(sigma8, colour)
  geometry_cost(colour, window, bloc) / geometry_cost(colour, p$window, p$bloc)
}
# Whether a geometry fits the budget at each of `levels`, memoised.
fits_cache <- new.env()
fits_budget <- function(colour, levels, window, bloc) {
  key <- paste(colour, window, bloc, min(levels), max(levels), length(levels))
  if (is.null(fits_cache[[key]])) {
    fits_cache[[key]] <- vapply(levels, function(s) budget_at(colour, s, window, bloc) <= budget, TRUE)
  }
  fits_cache[[key]]
}

# --- the fit ---------------------------------------------------------------

kinds <- c("photo", "texture", "document", "smooth")

# Per level and setting within the budget, over `images` of one kind
# (grey or colour): the mean PSNR and, per kind of image, the summed gain
# over the step presets (summed, so that the kinds' means over all levels
# and both fits add up).
level_table <- function(sweep, images, colour) {
  d <- sweep[sweep$image %in% images & sweep$colour == colour, ]
  step <- d[d$step, c("image", "sigma8", "psnr")]
  names(step)[3] <- "step_psnr"
  d <- merge(d, step, by = c("image", "sigma8"))
  d$gain <- d$psnr - d$step_psnr
  d$kind <- factor(image_kind(d$group), kinds)
  keys <- c("sigma8", "window", "bloc", "filter")
  means <- aggregate(psnr ~ sigma8 + window + bloc + filter, d, mean)
  counts <- aggregate(psnr ~ sigma8 + window + bloc + filter, d, length)
  means <- means[counts$psnr == length(unique(d$image)), ]
  for (k in kinds) {
    sums <- aggregate(gain ~ sigma8 + window + bloc + filter, transform(d, gain = gain * (kind == k)), sum)
    names(sums)[5] <- paste0("gain_", k)
    means <- merge(means, sums, by = keys)
  }
  means <- rbind(means, between_levels(means))
  means$cost <- mapply(budget_at, colour, means$sigma8, means$window, means$bloc)
  means <- means[means$cost <= budget, ]
  means$key <- paste(means$sigma8, means$window, means$bloc, means$filter)
  means[order(means$sigma8, means$window, means$bloc, means$filter), ]
}

# Levels a third and two thirds of the way between the measured ones,
# their scores interpolated, so that the path may change geometry three
# times between two measured levels (from the step presets' cheap rows to
# their dear ones in steps of at most step_limit). Their settings are knots
# of the filter, but only measured levels are scored.
between_levels <- function(means) {
  levels <- sort(unique(means$sigma8))
  keys <- c("window", "bloc", "filter")
  do.call(rbind, lapply(seq_along(levels)[-1], function(i) {
    both <- merge(means[means$sigma8 == levels[i - 1], ], means[means$sigma8 == levels[i], ],
                  by = keys)
    values <- setdiff(names(means), c("sigma8", keys))
    do.call(rbind, lapply(c(1, 2) / 3, function(t) {
      mid <- both[keys]
      mid$sigma8 <- round(levels[i - 1] + t * (levels[i] - levels[i - 1]), 2)
      for (v in values) mid[[v]] <- (1 - t) * both[[paste0(v, ".x")]] + t * both[[paste0(v, ".y")]]
      mid[names(means)]
    }))
  }))
}

# PSNR against filter of each geometry at each level of a table, keyed
# "level window bloc".
psnr_curves <- function(table) {
  curves <- split(table[c("filter", "psnr")], paste(table$sigma8, table$window, table$bloc))
  lapply(curves, function(c) c[order(c$filter), ])
}
# A geometry's PSNR at filters f, interpolated between those swept, NA
# beyond them.
psnr_at_filters <- function(curves, s, g, f) {
  c <- curves[[paste(s, g$window, g$bloc)]]
  if (is.null(c)) return(rep(NA_real_, length(f)))
  if (nrow(c) == 1) return(ifelse(abs(f - c$filter) < 1e-9, c$psnr, NA_real_))
  stats::approx(c$filter, c$psnr, f)$y
}
change_filters <- seq(0.2, 1.2, by = 0.025)

# Where setting a hands over to b (another geometry) between levels s1 and
# s2, and the filter there, which both sides share as the filter is
# continuous: among the points within the budget of both, where their mean
# PSNR at that filter (interpolated between levels and between filters)
# ties within tie_db, the best; where none ties, the closest. NA if the
# budget leaves no point. The gap there is the attribute "gap", the filter
# "filter".
change_point <- function(curves, colour, s1, s2, a, b) {
  f <- change_filters
  pa <- list(psnr_at_filters(curves, s1, a, f), psnr_at_filters(curves, s2, a, f))
  pb <- list(psnr_at_filters(curves, s1, b, f), psnr_at_filters(curves, s2, b, f))
  usable <- !is.na(pa[[1]] + pa[[2]] + pb[[1]] + pb[[2]])
  if (!any(usable)) return(NA)
  candidates <- seq(s1, s2, length.out = 41)[-c(1, 41)]
  ok <- fits_budget(colour, candidates, a$window, a$bloc) &
    fits_budget(colour, candidates, b$window, b$bloc)
  if (!any(ok)) return(NA)
  t <- (candidates[ok] - s1) / (s2 - s1)
  blend <- function(p) outer(1 - t, p[[1]][usable]) + outer(t, p[[2]][usable])
  gap <- blend(pb) - blend(pa)
  level <- (blend(pa) + blend(pb)) / 2
  steep <- abs(outer(rep(1, length(t)), f[usable] - a$filter)) > max_slope * (candidates[ok] - s1) |
    abs(outer(rep(1, length(t)), b$filter - f[usable])) > max_slope * (s2 - candidates[ok])
  if (all(steep)) return(NA)
  gap[steep] <- Inf
  best <- if (any(abs(gap) <= tie_db)) which.max(ifelse(abs(gap) <= tie_db, level, -Inf)) else
    which.min(abs(gap))
  i <- (best - 1) %% nrow(gap) + 1
  j <- (best - 1) %/% nrow(gap) + 1
  structure(candidates[ok][i], gap = gap[best], filter = f[usable][j])
}

# The best path of settings over the levels (dynamic programming) by mean
# PSNR plus the kinds' gains weighted by `weights`: each level's setting
# within the budget, the filter free to move between levels, each change
# of geometry at a valid change point with a cost step of at most
# step_limit.
# What a change from a to b between levels s1 and s2 loses: NA where it
# cannot be (cost step beyond step_limit, no change point), else the gap
# beyond tie_db times gap_weight. The same for every weighting of the
# kinds, so memoised in `memo`.
change_loss <- function(memo, curves, colour, s1, s2, a, b) {
  key <- paste(s1, a$key, b$key)
  if (!is.null(memo[[key]])) return(memo[[key]])
  step <- geometry_cost(colour, b$window, b$bloc) / geometry_cost(colour, a$window, a$bloc)
  loss <- if (max(step, 1 / step) > step_limit) NA else {
    point <- change_point(curves, colour, s1, s2, a, b)
    if (is.na(point)) NA else gap_weight * max(0, abs(attr(point, "gap")) - tie_db)
  }
  memo[[key]] <- loss
  loss
}

fit_kind <- function(table, colour, weights, memo = new.env()) {
  levels <- sort(unique(table$sigma8))
  gains <- as.matrix(table[paste0("gain_", kinds)])
  table$score <- table$psnr + as.vector(gains %*% weights[kinds])
  options <- lapply(levels, function(s) table[table$sigma8 == s, ])
  curves <- psnr_curves(table)
  score <- list(options[[1]]$score)
  from <- list(rep(NA_integer_, nrow(options[[1]])))
  for (i in seq_along(levels)[-1]) {
    here <- options[[i]]
    before <- options[[i - 1]]
    score[[i]] <- rep(-Inf, nrow(here))
    from[[i]] <- rep(NA_integer_, nrow(here))
    for (j in seq_len(nrow(here))) {
      same <- here$window[j] == before$window & here$bloc[j] == before$bloc
      totals <- score[[i - 1]] + here$score[j] - ifelse(same, 0, change_penalty_db)
      # Best first: once a total cannot beat the best found, none after can.
      for (k in order(totals, decreasing = TRUE)) {
        if (!is.finite(totals[k]) || totals[k] <= score[[i]][j]) break
        total <- totals[k]
        if (!same[k]) {
          loss <- change_loss(memo, curves, colour, levels[i - 1], levels[i], before[k, ], here[j, ])
          if (is.na(loss)) next
          total <- total - loss
          if (total <= score[[i]][j]) next
        }
        score[[i]][j] <- total
        from[[i]][j] <- k
      }
    }
  }
  pick <- integer(length(levels))
  pick[length(levels)] <- which.max(score[[length(levels)]])
  for (i in rev(seq_len(length(levels) - 1))) pick[i] <- from[[i + 1]][pick[i + 1]]
  chosen <- do.call(rbind, Map(function(o, k) o[k, ], options, pick))
  changes <- do.call(rbind, lapply(seq_along(levels)[-1], function(i) {
    a <- chosen[i - 1, ]
    b <- chosen[i, ]
    if (a$window == b$window && a$bloc == b$bloc) return(NULL)
    point <- change_point(curves, colour, levels[i - 1], levels[i], a, b)
    data.frame(at = as.numeric(point), gap = attr(point, "gap"), filter = attr(point, "filter"),
               from = paste(a$window, a$bloc, sep = "/"), to = paste(b$window, b$bloc, sep = "/"),
               cost_step = geometry_cost(colour, b$window, b$bloc) /
                 geometry_cost(colour, a$window, a$bloc))
  }))
  list(levels = chosen, changes = changes)
}

# Both kinds fitted, the kinds of image weighted up (a Lagrangian) until
# each kind's mean gain over all levels and both fits is at least
# margin_db, or the weights run out.
fit_all <- function(images) {
  tables <- list(grey = level_table(sweep, images, FALSE), colour = level_table(sweep, images, TRUE))
  cases <- vapply(kinds, function(k) {
    sum(image_kind(catalogue_rows$group[catalogue_rows$image %in% images]) == k)
  }, 1) * length(unique(sweep$sigma8))
  weights <- stats::setNames(rep(0, length(kinds)), kinds)
  memos <- list(grey = new.env(), colour = new.env())
  for (round in 1:12) {
    fits <- list(grey = fit_kind(tables$grey, FALSE, weights, memos$grey),
                 colour = fit_kind(tables$colour, TRUE, weights, memos$colour))
    gains <- colSums(rbind(fits$grey$levels[paste0("gain_", kinds)],
                           fits$colour$levels[paste0("gain_", kinds)])) / cases
    short <- gains < margin_db
    if (!any(short)) break
    weights[short] <- weights[short] + 0.05 * 2^(round %/% 3)
  }
  attr(fits, "weights") <- weights
  attr(fits, "gains") <- gains
  fits
}

# --- scoring ---------------------------------------------------------------

# PSNR per image and level of the fitted settings (on the sweep's grid) and
# of the step presets.
scored <- function(sweep, images, fits) {
  d <- sweep[sweep$image %in% images, ]
  new <- do.call(rbind, lapply(names(fits), function(kind) {
    settings <- fits[[kind]]$levels[c("sigma8", "window", "bloc", "filter")]
    merge(d[d$colour == (kind == "colour"), ], settings)
  }))
  old <- d[d$step, ]
  keep <- c("image", "group", "colour", "sigma8", "psnr", "seconds")
  both <- merge(new[keep], old[keep], by = c("image", "group", "colour", "sigma8"),
                suffixes = c("_new", "_old"))
  both$seconds_ratio <- both$seconds_new / both$seconds_old
  both
}

split_images <- halves(sweep)
cross <- rbind(scored(sweep, split_images[[2]], fit_all(split_images[[1]])),
               scored(sweep, split_images[[1]], fit_all(split_images[[2]])))
final <- fit_all(unique(sweep$image))
in_sample <- scored(sweep, unique(sweep$image), final)

group_rows <- function(d) {
  d$band <- sigma_band(d$sigma8)
  d$kind <- image_kind(d$group)
  d$colour_kind <- ifelse(d$colour, "colour", "grey")
  summary_of <- function(rows, label) {
    data.frame(group = label, cases = nrow(rows), step = mean(rows$psnr_old),
               new = mean(rows$psnr_new), gain = mean(rows$psnr_new - rows$psnr_old),
               worst = min(rows$psnr_new - rows$psnr_old))
  }
  rbind(summary_of(d, "all"),
        do.call(rbind, lapply(split(d, d$colour_kind), function(r) summary_of(r, r$colour_kind[1]))),
        do.call(rbind, lapply(split(d, d$band), function(r) summary_of(r, paste("sigma", r$band[1])))),
        do.call(rbind, lapply(split(d, d$kind), function(r) summary_of(r, r$kind[1]))))
}

fmt <- function(x, digits = 2) formatC(x, format = "f", digits = digits)
table_lines <- function(g) {
  c("| group | cases | step presets dB | new dB | gain dB | worst case dB |",
    "|---|---|---|---|---|---|",
    sprintf("| %s | %d | %s | %s | %+.2f | %+.2f |", g$group, g$cases, fmt(g$step), fmt(g$new),
            g$gain, g$worst))
}
preset_lines <- function(fit, kind) {
  l <- fit$levels
  c(sprintf("%s: per level (sigma: window/bloc/filter, cost over the step presets)", kind),
    paste(sprintf("%g: %d/%d/%g (%.2fx)", l$sigma8, l$window, l$bloc, l$filter, l$cost),
          collapse = "; "),
    if (!is.null(fit$changes)) {
      paste("changes:", paste(sprintf("%s -> %s at %.2f, filter %g (gap %+.2f dB, cost x%.2f)",
                                      fit$changes$from, fit$changes$to, fit$changes$at,
                                      fit$changes$filter, fit$changes$gap, fit$changes$cost_step),
                              collapse = "; "))
    })
}

# The filter's knots of a fit: its levels and, shared by both sides, its
# change points (rounded as the rows' ends are), the lower side's geometry.
knots_of <- function(fit) {
  levels <- cbind(fit$levels[c("sigma8", "window", "bloc", "filter", "psnr", "cost")], knot = "level")
  ch <- fit$changes
  if (is.null(ch)) return(levels)
  from <- do.call(rbind, lapply(strsplit(ch$from, "/"), as.integer))
  points <- data.frame(sigma8 = round(ch$at, 2), window = from[, 1], bloc = from[, 2],
                       filter = ch$filter, psnr = NA_real_, cost = NA_real_, knot = "change")
  both <- rbind(levels, points)
  both[order(both$sigma8), ]
}
fitted <- do.call(rbind, lapply(names(final), function(kind) cbind(kind = kind, knots_of(final[[kind]]))))
changes <- do.call(rbind, lapply(names(final), function(kind) {
  if (!is.null(final[[kind]]$changes)) cbind(kind = kind, final[[kind]]$changes)
}))
utils::write.csv(fitted, results_file("bench/results-presets-fit.csv"), row.names = FALSE)
utils::write.csv(changes, results_file("bench/results-presets-changes.csv"), row.names = FALSE)
lines <- c(
  "# Presets fitted on the training set",
  "",
  sprintf("`Rscript bench/presets_fit.R` on `%s` (%d images, levels %s), %s, commit %s.", sweep_file,
          length(unique(sweep$image)), paste(sort(unique(sweep$sigma8)), collapse = ", "),
          format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC"),
          run_commit()),
  sprintf("Budget %.2fx the step presets' cost at each level; window or bloc change where the two settings, at the filter both share there, score best within %.2f dB of each other, else come closest (the gap beyond it counted as lost, times %g), cost steps at most %.1fx; each kind of image to gain %.2f dB on average in the half fitted on.",
          budget, tie_db, gap_weight, step_limit, margin_db),
  "",
  "## Cross-validated (fitted on one half of the sources, scored on the other, both ways)",
  "",
  table_lines(group_rows(cross)),
  "",
  "## In sample (fitted and scored on all images)",
  "",
  table_lines(group_rows(in_sample)),
  "",
  "## The fitted presets",
  "",
  preset_lines(final$grey, "grey"), "", preset_lines(final$colour, "colour")
)
writeLines(lines, results_file("bench/results-presets-fit.md"))
writeLines(lines)

# The tables as src/request/default_presets.cpp holds them.
for (kind in names(final)) {
  l <- final[[kind]]$levels
  ch <- final[[kind]]$changes
  ends <- c(if (!is.null(ch)) round(ch$at, 2), 100)
  knots <- knots_of(final[[kind]])
  geometry <- rbind(l[1, c("window", "bloc")],
                    if (!is.null(ch)) do.call(rbind, lapply(ch$to, function(g) {
                      v <- as.integer(strsplit(g, "/")[[1]])
                      data.frame(window = v[1], bloc = v[2])
                    })))
  cat(kind, "rows:\n", sprintf("    {%.2ff, %d, %d},\n", ends, geometry$window, geometry$bloc),
      kind, "knots:\n", sprintf("    {%gf, %gf},\n", knots$sigma8, knots$filter), sep = "")
}
