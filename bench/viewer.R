# The viewer's latency, driven through headless Chromium by chromote: the
# time from a change of the filter slider to the update of the preview
# panel, at sigma 30 (of 255) on a 6000 x 4000 colour photograph (the
# astronaut tiled) whose preview is the central 1000 x 700 crop, with the
# app's previews on 15 threads and on 2, taking turns. Also the app's peak
# resident memory and the progress a whole-image run shows. Writes
# bench/viewer-results.md.
#
#   Rscript bench/viewer.R [REPS]
#
# TARNIVEL_BENCH_SMOKE=1 runs a 600 x 400 image three times and writes to
# a temporary folder instead.

library(tarnivel)

smoke <- identical(Sys.getenv("TARNIVEL_BENCH_SMOKE"), "1")
args <- commandArgs(trailingOnly = TRUE)
reps <- if (smoke) 3L else if (length(args) > 0) as.integer(args[1]) else 15L
size <- if (smoke) c(400, 600) else c(4000, 6000)
thread_counts <- c(15L, 2L)
results <- if (smoke) file.path(tempdir(), "viewer-results.md") else "bench/viewer-results.md"

# The photograph tiled to `size`, mirrored at every other tile so that no
# seam is an edge; noise of sigma 30.
photograph <- function(size) {
  photo <- read_image(system.file("extdata", "astronaut.png", package = "tarnivel"))
  rows <- rep_len(c(seq_len(nrow(photo)), rev(seq_len(nrow(photo)))), size[1])
  cols <- rep_len(c(seq_len(ncol(photo)), rev(seq_len(ncol(photo)))), size[2])
  set.seed(30)
  add_noise(photo[rows, cols, ], sigma = 30 / 255)
}

serve <- function(noisy, threads) {
  port <- httpuv::randomPort()
  process <- callr::r_bg(function(noisy, threads, port) {
    app <- tarnivel::view_nlmeans(noisy, sigma = 30 / 255, threads = threads, launch = FALSE)
    shiny::runApp(app, port = port, launch.browser = FALSE)
  }, list(noisy, threads, port), supervise = TRUE)
  url <- sprintf("http://127.0.0.1:%d", port)
  for (i in 1:1200) {
    up <- tryCatch(length(suppressWarnings(readLines(url, warn = FALSE))) > 0, error = function(e) FALSE)
    if (up) break
    if (!process$is_alive()) stop("the viewer did not start: ", process$read_all_error())
    Sys.sleep(0.1)
  }
  list(process = process, url = url)
}

evaluate <- function(page, js) {
  page$Runtime$evaluate(js, awaitPromise = TRUE, returnByValue = TRUE, timeout_ = 600)$result$value
}

wait_for <- function(page, js) {
  for (i in 1:2400) {
    if (isTRUE(evaluate(page, js))) return(invisible())
    Sys.sleep(0.05)
  }
  stop("timed out waiting for ", js)
}

# Two pages in one browser: the one not in front would have its timers
# (the sliders' debounce, the poll below) held to once a second.
chromote::set_chrome_args(c(chromote::get_chrome_args(), "--disable-background-timer-throttling",
                            "--disable-renderer-backgrounding",
                            "--disable-backgrounding-occluded-windows"))

open_page <- function(url) {
  page <- chromote::ChromoteSession$new(width = 1650, height = 820)
  page$Page$navigate(url)
  wait_for(page, "document.querySelector('#denoised_panel img') !== null &&
                  !document.documentElement.classList.contains('shiny-busy')")
  page
}

# Milliseconds from the slider's change to the preview panel's new picture:
# its image's source replaced and the panel no longer marked as
# recalculating.
slider_latency <- function(page, value) {
  evaluate(page, sprintf("new Promise(function (resolve) {
    var panel = document.getElementById('denoised_panel');
    var before = panel.querySelector('img').src;
    var t0 = performance.now();
    (function poll() {
      var img = panel.querySelector('img');
      if (img && img.src !== before && !panel.classList.contains('recalculating')) {
        resolve(performance.now() - t0);
      } else if (performance.now() - t0 > 300000) {
        resolve(NaN);
      } else {
        setTimeout(poll, 2);
      }
    })();
    $('#filter').data('ionRangeSlider').update({ from: %s });
    $('#filter').trigger('change');
  })", value))
}

# At most `n` of `x`, evenly spaced, the first and the last among them.
spaced <- function(x, n) x[unique(round(seq(1, length(x), length.out = min(n, length(x)))))]

peak_rss_mb <- function(pid) {
  line <- grep("^VmHWM:", readLines(sprintf("/proc/%d/status", pid)), value = TRUE)
  as.numeric(sub("^[^0-9]*([0-9]+).*$", "\\1", line)) / 1024
}

message("making the photograph"); noisy <- photograph(size)
apps <- lapply(thread_counts, function(threads) serve(noisy, threads))
pages <- lapply(apps, function(app) open_page(app$url))
message("pages open"); load_before <- readLines("/proc/loadavg")
region <- evaluate(pages[[1]], "document.getElementById('region').innerText")
times <- matrix(NA_real_, reps, length(thread_counts))
filters <- rep(c(0.45, 0.35), length.out = reps)
for (r in seq_len(reps)) {
  for (k in seq_along(thread_counts)) times[r, k] <- slider_latency(pages[[k]], filters[r]) / 1000
  message("turn ", r, ": ", paste(format(times[r, ]), collapse = " "))
  Sys.sleep(0.2)
}
load_after <- readLines("/proc/loadavg")
rss_previews <- vapply(apps, function(app) peak_rss_mb(app$process$get_pid()), numeric(1))

# The whole image in the background while the preview goes on.
page <- pages[[1]]
invisible(evaluate(page, "document.getElementById('run_all').click(); 1"))
progress <- character(0)
during <- numeric(0)
repeat {
  Sys.sleep(0.5)
  text <- evaluate(page, "document.getElementById('job').innerText")
  progress <- unique(c(progress, text))
  if (grepl("done|failed", text)) break
  if (length(during) < 3) during <- c(during, slider_latency(page, 0.4 + length(during) / 100) / 1000)
}
rss_full <- peak_rss_mb(apps[[1]]$process$get_pid())
for (p in pages) p$close()
for (app in apps) app$process$kill()

lines <- c(
  "# Viewer latency",
  "",
  sprintf("`Rscript bench/viewer.R %d` on %s: %d x %d colour photograph, sigma 30, %s;",
          reps, format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC"), size[2], size[1], region),
  sprintf("load average before %s, after %s (%d cores).", load_before, load_after, parallel::detectCores()),
  "Seconds from the filter slider's change to the preview panel's update, taking turns:",
  "",
  "| preview threads | median | min | max | app's peak RSS (MB) |",
  "|---|---|---|---|---|",
  sprintf("| %d | %.3f | %.3f | %.3f | %.0f |", thread_counts, apply(times, 2, median),
          apply(times, 2, min), apply(times, 2, max), rss_previews),
  "",
  sprintf("During a whole-image run (15 threads' app): slider latencies %s s; app's peak RSS after it %.0f MB.",
          paste(sprintf("%.3f", during), collapse = ", "), rss_full),
  sprintf("Progress shown (%d distinct lines, %s of them): %s.", length(progress),
          "at most 8 evenly spaced", paste(sprintf("\"%s\"", spaced(progress, 8)), collapse = ", "))
)
writeLines(lines, results)
cat(lines, sep = "\n")
