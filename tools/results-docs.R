# Fills the marked blocks of README.md and the vignette with the figures of
# the bench's committed results files, so that no quoted number outlives the
# run it came from. A block is
#
#   <!-- results: NAME -->
#   ...what this script writes...
#   <!-- /results -->
#
# and NAME one of the generators below. In R files (roxygen docs) the block's
# lines, markers included, start with "#' "; run roxygen after.
#
#   Rscript tools/results-docs.R           rewrite the blocks in place
#   Rscript tools/results-docs.R --check   fail, showing the difference, where a block is stale

bench <- "bench"
documents <- c("README.md", "vignettes/tarnivel.Rmd", "R/presets_doc.R")

# The Markdown tables of a results file, each named by the heading above it.
md_tables <- function(file) {
  lines <- readLines(file.path(bench, file), encoding = "UTF-8")
  in_table <- grepl("^\\|", lines)
  starts <- which(in_table & !c(FALSE, head(in_table, -1)))
  tables <- lapply(starts, function(start) {
    end <- start
    while (end < length(lines) && in_table[end + 1]) end <- end + 1
    cells <- lapply(lines[start:end], function(line) trimws(strsplit(sub("^\\|(.*)\\|$", "\\1", line),
                                                                     "|", fixed = TRUE)[[1]]))
    body <- do.call(rbind, cells[-(1:2)])
    colnames(body) <- cells[[1]]
    as.data.frame(body, stringsAsFactors = FALSE, check.names = FALSE)
  })
  headings <- vapply(starts, function(start) {
    above <- grep("^#", lines[seq_len(start)], value = TRUE)
    if (length(above)) sub("^#+ *", "", tail(above, 1)) else ""
  }, "")
  stats::setNames(tables, headings)
}

# Where and when the run was: the date, commit and load its file records.
provenance <- function(file) {
  text <- paste(readLines(file.path(bench, file), encoding = "UTF-8"), collapse = " ")
  grab <- function(pattern) {
    found <- regmatches(text, regexpr(pattern, text, perl = TRUE))
    if (length(found)) found else NA_character_
  }
  date <- grab("\\d{4}-\\d{2}-\\d{2}( \\d{2}:\\d{2})?( UTC)?")
  commit <- sub("commit,? ", "", grab("commit,? [0-9a-f]{7,}"))
  load <- grab(paste0("(?i)load(?: average)?:? (?:before )?(?:about )?\\d+(?:\\.\\d+)?",
                      "(?:,? \\d+\\.\\d+)*(?: (?:at the start|before))?"))
  if (is.na(date) || is.na(commit)) stop(file, " records no date or no commit of its run")
  sprintf("_Run %s at commit %s%s; from `bench/%s`._", date, commit,
          if (is.na(load)) "" else paste0(", ", tolower(substr(load, 1, 1)), substring(load, 2)), file)
}

# Cells without the pass marks and targets the results files add.
plain <- function(x) trimws(gsub("\\s*[\u2713\u2717]|\\s*\\([\u2264\u2265][^)]*\\)", "", x))
number <- function(x) as.numeric(sub("^([-0-9.e]+).*", "\\1", plain(x)))
md_table <- function(frame) {
  c(paste0("| ", paste(names(frame), collapse = " | "), " |"),
    paste0("|", strrep("---|", ncol(frame))),
    do.call(sprintf, c(list(paste0("| ", paste(rep("%s", ncol(frame)), collapse = " | "), " |")),
                       unname(as.list(frame)))))
}
span <- function(x, digits, unit = "") {
  lo <- formatC(min(x), format = "f", digits = digits)
  hi <- formatC(max(x), format = "f", digits = digits)
  if (lo == hi) paste0(lo, unit) else paste0(lo, "-", hi, unit)
}
f <- function(x, digits = 2) formatC(x, format = "f", digits = digits)

generators <- list(
  batch = function() {
    file <- "batch-results.md"
    lines <- readLines(file.path(bench, file), encoding = "UTF-8")
    best <- sub("^Best: ", "", grep("^Best: ", lines, value = TRUE))
    c(provenance(file), "", md_table(md_tables(file)[[1]]), "",
      paste0("Best in this run: ", sub("\\.$", "", best), "."))
  },

  "end-to-end" = function() {
    file <- "results-end-to-end.md"
    tables <- md_tables(file)
    rows <- tables[[grep("^End to end", names(tables))]]
    shown <- data.frame(
      image = ifelse(grepl("[0-9]x[0-9]", rows$case), rows$case, paste(rows$case, rows$image)), "`nlmeans(x)`" = rows[["nlmeans(x)"]],
      "`nlmeans(x, sigma)`" = rows[["nlmeans(x, \u03c3)"]], "routine alone" = rows[["routine alone"]],
      OpenCV = rows[["OpenCV 15 thr"]], "scikit-image" = rows[["scikit-image (estimate + denoise)"]],
      "extra bytes per sample: `nlmeans()` / OpenCV / scikit-image" =
        plain(rows[["extra B/sample: nlmeans / OpenCV / scikit-image"]]),
      check.names = FALSE)
    scaling <- tables[[grep("^Thread scaling", names(tables))]]
    estimate <- plain(rows[[grep("^estimate_sigma", names(rows))]])
    estimate_all <- number(estimate)
    c(provenance(file), "", md_table(shown), "",
      sprintf(paste("`nlmeans(x)` with sigma estimated took %s times the routine alone;",
                    "`estimate_sigma()` alone took %s of the routine's time (all threads).",
                    "`nlmeans(x, sigma)` on %s ran %s times faster on all threads than on one.",
                    "Data off the 8-bit grid (what `add_noise()` gives) took %s times the time",
                    "of the same image on it."),
              span(number(rows[["nlmeans(x) / routine"]]), 2), span(100 * estimate_all, 0, "%"),
              scaling$case[1], sub("x$", "", plain(scaling[["speed-up"]][1])),
              span(number(rows[[grep("^fractional", names(rows))]]), 2)))
  },

  speed = function() {
    file <- "results.md"
    tables <- md_tables(file)
    speed <- tables[[grep("^Speed", names(tables))]]
    speed <- speed[speed$engine == "orvek", ]
    threads <- sub(" thr$", "", names(speed)[3])
    shown <- data.frame(case = speed$case, speed[[3]], speed[["OpenCV 15 thr"]], speed[["1 thr"]],
                        speed[["OpenCV 1 thr"]], speed[["reference 1 thr"]])
    names(shown)[-1] <- c(paste("tarnivel", threads, "thr"), paste("OpenCV", threads, "thr"),
                          "tarnivel 1 thr", "OpenCV 1 thr", "straightforward 1 thr")
    scaling <- tables[[grep("^Thread scaling", names(tables))]]
    all <- scaling[[grep(paste0("^", threads, " thr"), names(scaling))]]
    lines <- readLines(file.path(bench, file), encoding = "UTF-8")
    overall <- grep("^overall ", lines, value = TRUE)
    extra <- unlist(strsplit(plain(speed[["extra B/px/plane, 1 / 15 thr"]]), " / "))
    c(provenance(file), "", md_table(shown), "",
      sprintf(paste("On one thread the fast engine was %s times faster than the straightforward",
                    "one, and it agreed with it within %s on the 0..255 scale over %s runs of",
                    "the differential check. Beyond the input and output it needed at most %s",
                    "bytes per pixel and plane. On all %s cores it kept %s of its one-core speed",
                    "per core, where %s one-thread copies run at once kept %s and the host took",
                    "%s of the time."),
              span(number(speed[["speed-up"]]), 0),
              sub(".*largest difference ([^ ]+) .*", "\\1", overall),
              sub(".* of ([0-9]+) runs over.*", "\\1", overall),
              f(max(as.numeric(extra)), 1), threads,
              span(as.numeric(sub(".*\\(([0-9]+)%\\).*", "\\1", all)), 0, "%"), threads,
              span(number(scaling[["15 one-thread copies"]]), 0, "%"),
              span(number(scaling[["host steal at 15 thr"]]), 0, "%")))
  },

  quality = function() {
    file <- "results.md"
    rows <- md_tables(file)[["Quality (dB)"]]
    shown <- data.frame(case = rows$case, "window / bloc / filter" = rows[["window / bloc / filter"]],
                        "PSNR noisy" = rows[["PSNR noisy"]], tarnivel = rows[["PSNR tarnivel"]],
                        OpenCV = rows[["PSNR OpenCV"]],
                        "largest difference from the straightforward engine" =
                          rows[["max diff vs reference"]], check.names = FALSE)
    c(provenance(file), "", md_table(shown))
  },

  tune = function() {
    file <- "tune-results.md"
    rows <- md_tables(file)[[1]]
    for (col in c("sigma", "preset dB", "tuned dB", "gain dB", "OpenCV best dB",
                  "scikit-image best dB")) rows[[col]] <- number(rows[[col]])
    rows$cost_x <- number(rows$cost)
    photo <- rows$`SURE err %` != ""
    columns <- function(r, image, sigma, mean_of, cost) {
      data.frame(image, sigma, f(mean_of(r$`preset dB`)), f(mean_of(r$`tuned dB`)),
                 f(mean_of(r$`OpenCV best dB`)), f(mean_of(r$`scikit-image best dB`)), cost,
                 check.names = FALSE) |>
        stats::setNames(c("image", "sigma", "preset dB", "tuned dB", "OpenCV best dB",
                          "scikit-image best dB", "cost"))
    }
    textures <- lapply(split(rows[!photo, ], factor(rows$image[!photo], unique(rows$image[!photo]))),
                       function(r) columns(r, r$image[1], span(r$sigma, 0), mean, span(r$cost_x, 1, "x")))
    shown <- rbind(columns(rows[photo, ], rows$image[photo], rows$sigma[photo], identity, rows$cost[photo]),
                   do.call(rbind, textures))
    c(provenance(file), "", md_table(shown), "",
      "Textures: mean over their noise levels; cost: `tune = TRUE` over the preset call on the same",
      "image, all cores, in the same run.")
  },

  "tune-summary" = function() {
    file <- "tune-results.md"
    tables <- md_tables(file)
    rows <- tables[[1]]
    gain <- number(rows$`gain dB`)
    tuned <- number(rows$`tuned dB`)
    preset <- number(rows$`preset dB`)
    photo <- rows$`SURE err %` != ""
    cost <- number(rows$cost)
    clipped <- tables[[2]]
    names(clipped) <- c("image", "sigma", "values clipped %", "SURE error, noise unclipped %",
                        "SURE error, noise clipped %")
    # The means as the bench took them, before its table rounded the gains.
    summary <- grep("^Gain over the presets", readLines(file.path(bench, file), encoding = "UTF-8"),
                    value = TRUE)
    means <- regmatches(summary, regexec("mean ([-0-9.]+) dB \\(photographs ([-0-9.]+), textures ([-0-9.]+)\\)",
                                         summary))[[1]]
    c(sprintf(paste("Tuning gained %s dB on average over the presets (textures %s, up to %s;",
                    "photographs %s) and was never more than %s dB below them; it beat OpenCV's",
                    "best setting by %s dB and scikit-image's by %s dB on average, where the",
                    "presets trail scikit-image's best by %s dB. On the photographs SURE's MSE",
                    "came within %s%% of the true MSE for every candidate, and the chosen",
                    "candidate within %s dB of the best by true PSNR. Tuning cost %s to %s times",
                    "the preset call (median %s), within 8 times on %d of %d cases."),
              means[2], means[4], f(max(gain)), means[3],
              f(max(0, -min(gain))), f(mean(tuned - number(rows$`OpenCV best dB`))),
              f(mean(tuned - number(rows$`scikit-image best dB`))),
              f(mean(number(rows$`scikit-image best dB`) - preset)),
              f(max(abs(number(rows$`SURE err %`[photo]))), 1),
              f(max(abs(number(rows$`chosen - best dB`[photo])))), f(min(cost), 1), f(max(cost), 1),
              f(stats::median(cost), 1), sum(cost <= 8), length(cost)),
      "",
      "SURE's error on the preset candidate, with the noise unclipped and clipped to black and white:",
      "", md_table(clipped))
  },

  "presets-fit" = function() {
    file <- "results-presets-fit.md"
    tables <- md_tables(file)
    fitted <- utils::read.csv(file.path(bench, "results-presets-fit.csv"))
    changes <- utils::read.csv(file.path(bench, "results-presets-changes.csv"))
    if (!check) presets_figure(fitted, changes, "man/figures/presets.png")
    segments <- do.call(rbind, lapply(split(fitted, fitted$kind), function(k) {
      # Rounded as the table in the code and its knots there are.
      ends <- c(round(changes$at[changes$kind == k$kind[1]], 2), 100)
      starts <- c(0, head(ends, -1))
      do.call(rbind, lapply(seq_along(ends), function(i) {
        inside <- k[k$sigma8 > starts[i] & k$sigma8 <= ends[i], ]
        if (nrow(inside) == 0) inside <- k[which.min(abs(k$sigma8 - ends[i])), ]
        data.frame(kind = k$kind[1], sigma = sprintf("%s-%s", f(starts[i], 1), f(ends[i], 1)),
                   window = inside$window[1], bloc = inside$bloc[1],
                   filter = paste(sprintf("%g (%g)", inside$filter, inside$sigma8), collapse = ", "))
      }))
    }))
    cross <- tables[[grep("^Cross", names(tables))]]
    c(provenance(file), "",
      md_table(stats::setNames(segments, c("image", "sigma (8-bit)", "window", "bloc",
                                           "filter at its knots (sigma)"))),
      "",
      "Cross-validated on the training set (fitted on one half of its sources, scored on the other, both ways), mean PSNR in dB against the step presets:",
      "", md_table(cross))
  },

  "presets-peers" = function() {
    file <- "results-presets-peers.md"
    rows <- md_tables(file)[[1]]
    blind <- number(rows[["nlmeans(x)"]])
    peers <- c("G'MIC best", "scikit-image best", "OpenCV best")
    margin <- vapply(peers, function(p) min(blind - number(rows[[p]])), 1)
    c(provenance(file), "", md_table(rows), "",
      sprintf(paste("Blind, the defaults' least margin over a group's mean was %s dB against G'MIC's",
                    "best setting, %s dB against scikit-image's and %s dB against OpenCV's."),
              f(margin[1]), f(margin[2]), f(margin[3])))
  },

  volume = function() {
    file <- "results-volume.md"
    rows <- md_tables(file)[[1]]
    psnr <- do.call(rbind, lapply(strsplit(gsub("\\*|\\([^)]*\\)", "", rows[[4]]), " / "), as.numeric))
    seconds <- do.call(rbind, lapply(strsplit(rows[[5]], " / "), as.numeric))
    c(provenance(file), "", md_table(rows), "",
      sprintf(paste("The 3-D denoise beat both on %d of %d cases, by %s dB at least and by %s dB",
                    "over the frame-by-frame denoise, in at most %s times scikit-image's time and",
                    "%s times the frame-by-frame time."),
              sum(psnr[, 2] > pmax(psnr[, 3], psnr[, 4])), nrow(psnr),
              f(min(psnr[, 2] - pmax(psnr[, 3], psnr[, 4]))), span(psnr[, 2] - psnr[, 3], 1),
              f(max(seconds[, 1] / seconds[, 3])), span(seconds[, 1] / seconds[, 2], 1)))
  }
)

# The defaults' filter against sigma, grey and colour, each window / bloc
# labelled where it starts, beside the step presets of the branch point.
presets_figure <- function(fitted, changes, path) {
  grDevices::png(path, width = 900, height = 420, res = 110)
  on.exit(grDevices::dev.off())
  graphics::par(mfrow = c(1, 2), mar = c(4, 4, 2, 1))
  steps <- list(grey = list(upper = c(0, 15, 30, 45, 75, 100), filter = c(0.4, 0.4, 0.35, 0.35, 0.3)),
                colour = list(upper = c(0, 25, 55, 100), filter = c(0.55, 0.4, 0.35)))
  for (kind in c("grey", "colour")) {
    k <- fitted[fitted$kind == kind, ]
    graphics::plot(c(0, 100), c(0, 1.2), type = "n", xlab = "sigma (8-bit)", ylab = "filter",
                   main = paste(kind, "images"))
    s <- steps[[kind]]
    graphics::segments(head(s$upper, -1), s$filter, s$upper[-1], s$filter, col = "grey60", lty = 2)
    graphics::lines(c(0, k$sigma8, 100), c(k$filter[1], k$filter, utils::tail(k$filter, 1)), lwd = 2)
    graphics::points(k$sigma8, k$filter, pch = 19, cex = 0.7)
    at <- c(0, round(changes$at[changes$kind == kind], 2))
    graphics::abline(v = at[-1], col = "steelblue", lty = 3)
    labels <- vapply(at, function(a) {
      row <- k[k$sigma8 > a, ][1, ]
      paste0(row$window, "/", row$bloc)
    }, "")
    graphics::text(at + 1, 1.18, labels, srt = 90, adj = c(1, 0), cex = 0.7, col = "steelblue")
    graphics::legend("bottomright", c("defaults", "step presets"), lty = c(1, 2), lwd = c(2, 1),
                     col = c("black", "grey60"), bty = "n", cex = 0.8)
  }
}

# The document with its blocks filled afresh; `prefix` starts every line of
# a block (roxygen's "#' ").
fill <- function(lines, prefix = "") {
  marker <- function(pattern) paste0("^", prefix, pattern, "$")
  opens <- grep(marker("<!-- results: [a-z-]+ -->"), lines)
  closes <- grep(marker("<!-- /results -->"), lines)
  if (length(opens) != length(closes) || any(closes <= opens) ||
      any(head(closes, -1) >= tail(opens, -1))) stop("unbalanced results markers")
  out <- lines
  for (i in rev(seq_along(opens))) {
    name <- sub(marker("<!-- results: ([a-z-]+) -->"), "\\1", lines[opens[i]])
    if (is.null(generators[[name]])) stop("no generator for results block '", name, "'")
    block <- generators[[name]]()
    if (nzchar(prefix)) block <- sub(" +$", "", paste0(prefix, block))
    out <- c(head(out, opens[i]), block, tail(out, length(out) - closes[i] + 1))
  }
  out
}

check <- "--check" %in% commandArgs(trailingOnly = TRUE)
stale <- character()
for (document in documents) {
  lines <- readLines(document, encoding = "UTF-8")
  filled <- fill(lines, if (grepl("[.]R$", document)) "#' " else "")
  if (identical(lines, filled)) next
  if (!check) {
    writeLines(filled, document, useBytes = TRUE)
    cat("rewrote", document, "\n")
    next
  }
  stale <- c(stale, document)
  fresh <- tempfile()
  writeLines(filled, fresh, useBytes = TRUE)
  system2("diff", c("-u", document, fresh))
}
if (length(stale)) {
  stop("stale figures in ", paste(stale, collapse = ", "),
       ": run `make docs` (Rscript tools/results-docs.R) and commit the result", call. = FALSE)
}
