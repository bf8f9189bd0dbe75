# Files bigger than memory, end to end: a 40 000 x 40 000 grey 8-bit
# tiled TIFF (made here, never committed) denoised at sigma 30 by
# nlmeans_file(memory = 2), its peak resident memory from /usr/bin/time -v
# and its time per pixel against an in-memory nlmeans_file() of a
# 6000 x 4000 image in the same run; a 30 000 x 30 000 GeoTIFF through
# nlmeans(rast(file), filename =) with terraOptions(memmax = 1); and the
# same tiled job on future's multisession plan and on a PSOCK cluster of 3
# workers, whose output files must equal the sequential one byte for byte.
# Each run is a child process of its own. Writes bench/results-bigfile.md.
#
#   R_LIBS=build/lib Rscript bench/bigfile.R [threads] [big side] [GeoTIFF side] [workers' side]
#
# TARNIVEL_BENCH_SMOKE=1: a few hundred pixels a side (bench/run_mode.R).

source("bench/run_mode.R")
args <- commandArgs(trailingOnly = TRUE)
arg <- function(i, default) if (length(args) >= i) as.integer(args[i]) else default
threads <- arg(1, 6L)
big_side <- arg(2, 40000L)
geo_side <- arg(3, 30000L)
workers_side <- arg(4, 8000L)
memory_size <- c(4000L, 6000L)
memory_gb <- 2
terra_memmax <- 1
workers <- 3L
if (bench_smoke) {
  big_side <- 600L
  geo_side <- 500L
  workers_side <- 400L
  memory_size <- c(200L, 300L)
  memory_gb <- 0.01
  terra_memmax <- 0.002
  workers <- 2L
  threads <- 2L
}
sigma <- 30
time_tool <- "/usr/bin/time"
if (!file.exists(time_tool)) stop("bench/bigfile.R needs GNU time (Debian package 'time')")
scratch <- if (bench_smoke) tempfile("bigfile-") else file.path(tempdir(), "bigfile")
dir.create(scratch, showWarnings = FALSE, recursive = TRUE)
on.exit(unlink(scratch, recursive = TRUE), add = TRUE)
commit <- run_commit()
load_now <- function() paste(strsplit(readLines("/proc/loadavg"), " ")[[1]][1:3], collapse = " ")
load_before <- load_now()

# Runs `code` (R source text) in a child R under GNU time: its elapsed
# seconds, its peak resident memory in GB and what it printed last.
timed_child <- function(code) {
  script <- tempfile(fileext = ".R", tmpdir = scratch)
  writeLines(c("suppressMessages(library(tarnivel))", code), script)
  report <- tempfile(tmpdir = scratch)
  out <- system2(time_tool, c("-v", "-o", report, file.path(R.home("bin"), "Rscript"), script),
                 stdout = TRUE, stderr = TRUE)
  status <- attr(out, "status")
  if (!is.null(status) && status != 0) stop("a child failed:\n", paste(tail(out, 20), collapse = "\n"))
  lines <- readLines(report)
  field <- function(name) sub(".*: ", "", grep(name, lines, value = TRUE, fixed = TRUE)[1])
  clock <- as.numeric(rev(strsplit(field("Elapsed (wall clock)"), ":")[[1]]))
  list(seconds = sum(clock * 60^(seq_along(clock) - 1)),
       rss_gb = as.numeric(field("Maximum resident set size")) / 1024^2,
       said = tail(out, 1))
}

# A grey noisy image of `rows` x `cols` as a tiled 8-bit (Geo)TIFF, written
# band by band through terra from one noisy block repeated, so that making
# it takes seconds rather than the denoise's time.
make_tiff <- function(path, rows, cols, geo = FALSE, datatype = "INT1U") {
  code <- sprintf('
    block_side <- min(%d, %d, 2000L)
    camera <- read_image(system.file("extdata", "camera.png", package = "tarnivel"))
    back_and_forth <- function(n, m) rep(c(seq_len(n), rev(seq_len(n))), length.out = m)
    clean <- camera[back_and_forth(nrow(camera), block_side), back_and_forth(ncol(camera), block_side)]
    set.seed(1)
    block <- round(pmin(pmax(add_noise(clean, %d / 255), 0), 1) * 255)
    r <- terra::rast(nrows = %d, ncols = %d, nlyrs = 1, xmin = %s, xmax = %s + %d,
                     ymin = %s, ymax = %s + %d, crs = %s)
    terra::writeStart(r, "%s", datatype = "%s", NAflag = %s, overwrite = TRUE,
                      gdal = c("TILED=YES", "COMPRESS=DEFLATE", "BIGTIFF=IF_SAFER"))
    columns <- rep_len(seq_len(block_side), %d)
    for (first in seq(1, %d, by = block_side)) {
      rows <- first:min(%d, first + block_side - 1)
      band <- block[rows - first + 1, columns, drop = FALSE]
      %s
      terra::writeValues(r, as.vector(t(band)), first, length(rows))
    }
    terra::writeStop(r)
    cat("made\n")',
    rows, cols, sigma, rows, cols, if (geo) "500000" else "0", if (geo) "500000" else "0", cols,
    if (geo) "4e6" else "0", if (geo) "4e6" else "0", rows, if (geo) '"EPSG:32631"' else '""',
    path, datatype, if (geo) "255" else "NA", cols, rows, rows,
    if (geo) "if (first == 1) band[1:10, 1:10] <- NA" else "")
  timed_child(code)
}

cat("load before:", load_before, "\n")
results <- list()
add <- function(what, run, pixels) {
  results[[length(results) + 1]] <<- data.frame(
    run = what, pixels = pixels, seconds = round(run$seconds, 1),
    ns_per_pixel = round(1e9 * run$seconds / pixels, 1), peak_rss_gb = round(run$rss_gb, 2),
    load = load_now())
  cat(what, ":", run$seconds, "s,", run$rss_gb, "GB\n")
}

# In memory: a 6000 x 4000 grey TIFF through nlmeans_file() as it is read
# whole, before and after the tiled run, so that the machine's load weighs
# on the baseline as on the run.
small <- file.path(scratch, "small.tif")
invisible(make_tiff(small, memory_size[1], memory_size[2]))
in_memory <- function(when) {
  run <- timed_child(sprintf(
    'nlmeans_file("%s", "%s", sigma = %d / 255, threads = %d, overwrite = TRUE); cat("done\n")',
    small, file.path(scratch, "small-out.tif"), sigma, threads))
  add(sprintf("in memory, %d x %d, %s", memory_size[2], memory_size[1], when), run, prod(memory_size))
}
in_memory("before")

big <- file.path(scratch, "big.tif")
made <- make_tiff(big, big_side, big_side)
cat("made the big file in", made$seconds, "s:", file.size(big) / 1e9, "GB\n")
big_run <- timed_child(sprintf(
  'out <- nlmeans_file("%s", "%s", sigma = %d / 255, memory = %s, threads = %d, overwrite = TRUE)
   cat(is.character(out), "\n")', big, file.path(scratch, "big-out.tif"), sigma, memory_gb, threads))
add(sprintf("tiled, %d x %d, memory = %s", big_side, big_side, memory_gb), big_run, big_side^2)
unlink(c(big, file.path(scratch, "big-out.tif")))
in_memory("after")

geo <- file.path(scratch, "geo.tif")
invisible(make_tiff(geo, geo_side, geo_side, geo = TRUE))
geo_out <- file.path(scratch, "geo-out.tif")
geo_run <- timed_child(sprintf(
  'terra::terraOptions(memmax = %s)
   r <- terra::rast("%s")
   out <- nlmeans(r, sigma = %d, filename = "%s", overwrite = TRUE, threads = %d)
   same <- identical(as.vector(terra::ext(out)), as.vector(terra::ext(r))) &&
     identical(terra::crs(out), terra::crs(r)) &&
     identical(is.na(terra::values(out[1:20, 1:20, drop = FALSE])), is.na(terra::values(r[1:20, 1:20, drop = FALSE])))
   cat("kept:", same, "on disk:", !terra::inMemory(out), "\n")', terra_memmax, geo, sigma, geo_out, threads))
add(sprintf("SpatRaster GeoTIFF, %d x %d, memmax = %s", geo_side, geo_side, terra_memmax), geo_run,
    geo_side^2)
# terra's progress bar may share the line.
geo_kept <- sub(".*kept:", "kept:", geo_run$said)
unlink(c(geo, geo_out))

# Workers: the same tiled job on each plan, its output's bytes compared.
# The tile side is given: left to the budget, it depends on the number of
# workers (whose results the main process holds), and tiles of another
# side may round a sample across the middle of two levels.
shared <- file.path(scratch, "workers.tif")
invisible(make_tiff(shared, workers_side, workers_side))
plans <- c(threads = "",
           sequential = 'future::plan("sequential")',
           multisession = sprintf('future::plan("multisession", workers = %d)', workers),
           cluster = sprintf('cl <- parallelly::makeClusterPSOCK(%d); future::plan("cluster", workers = cl)', workers))
digests <- character()
workers_tile <- if (bench_smoke) 100L else 1000L
for (plan in names(plans)) {
  out <- file.path(scratch, paste0("workers-", plan, ".tif"))
  run <- timed_child(sprintf(
    '%s
     nlmeans_file("%s", "%s", sigma = %d / 255, tile = %d, parallel = "%s", threads = %d,
                  overwrite = TRUE)
     cat("done\n")', plans[[plan]], shared, out, sigma, workers_tile,
    if (plan == "threads") "threads" else "future", if (plan == "threads") threads else 2L))
  add(sprintf("%s, %d x %d, tile = %d", plan, workers_side, workers_side, workers_tile), run,
      workers_side^2)
  digests[plan] <- unname(tools::md5sum(out))
}
identical_bytes <- all(digests == digests[["threads"]])

table <- do.call(rbind, results)
baseline <- stats::median(table$ns_per_pixel[startsWith(table$run, "in memory")])
tiled_row <- which(startsWith(table$run, "tiled"))
geo_row <- which(startsWith(table$run, "SpatRaster"))
ratio <- table$ns_per_pixel[tiled_row] / baseline
lines <- c(
  "# Files bigger than memory", "",
  sprintf("Run of %s (commit %s), %d threads per process; load average before: %s, after: %s.",
          format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC"), commit, threads, load_before, load_now()),
  if (bench_smoke) "Smoke run: tiny images, nothing measured." else NULL, "",
  "| run | pixels | seconds | ns per pixel | peak RSS (GB) | load |", "|---|---|---|---|---|---|",
  sprintf("| %s | %.0f | %.1f | %.1f | %.2f | %s |", table$run, table$pixels, table$seconds,
          table$ns_per_pixel, table$peak_rss_gb, table$load), "",
  sprintf("Tiled time per pixel over in-memory (the median of its runs before and after): %.2f (target: at most 1.25).",
          ratio),
  sprintf("Peak RSS of the tiled file run: %.2f GB; of the SpatRaster run: %.2f GB (target: at most 2.5).",
          table$peak_rss_gb[tiled_row], table$peak_rss_gb[geo_row]),
  sprintf("SpatRaster result: %s", geo_kept),
  sprintf(paste("Outputs of threads, and of future's sequential, multisession (%d workers, 2 threads each)",
                "and cluster (%d workers, 2 threads each) plans byte-identical: %s."),
          workers, workers, identical_bytes)
)
writeLines(lines, results_file("bench/results-bigfile.md"))
cat(lines, sep = "\n")
