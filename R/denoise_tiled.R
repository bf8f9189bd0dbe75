#' Denoise an image too big for memory, tile by tile
#'
#' The driver behind nlmeans() and nlmeans_file() for images that do not
#' fit the memory budget: the image is read from `source` in tiles, each
#' denoised with its halo, and the tiles' interiors are written to `sink`
#' in bands of full rows, in order.
#'
#' **The halo.** An output pixel depends on the input within `2 * window +
#' bloc` pixels of it: the patches whose estimates it takes part in have
#' their centres within `window` of it, their candidates lie within `bloc`
#' of those, and the candidates' patches reach `window` further. A tile
#' read with that halo on each side (less at the image's edges) gives its
#' interior exactly as the whole image would, at the image's edges and
#' corners too, for any tile size: every tile takes the whole image's
#' white, lowest value, whole-number grid, planes (grey stored as colour),
#' sigma and parameters, found before any tile is denoised, in one pass
#' over the source in bands of rows (two when the samples' map needs its
#' whole-number test). Sigma, when not given, is estimated as
#' [estimate_sigma()] would on the whole image: the pass gathers the patches
#' of the estimate's grid, which are the same whatever the image's size,
#' and the estimate runs on them alone.
#'
#' Missing pixels are filled from their neighbours ring by ring as in
#' memory; a ring k deep rests on the pixels within k of it, so a tile's
#' fill is the whole image's where its rings are shallower than the margin
#' read around the halo. A tile with missing pixels is read with a margin
#' of one halo, and read again with a wider one (doubled, or as deep as its
#' rings) until its fill is the image's: holes wider than the halo cost
#' larger reads, never another result.
#'
#' **Equality.** The result equals nlmeans() on the whole image in memory
#' within a few single-precision roundings (measured below 1e-6 of white
#' on the tests' and benches' images, where 1e-5 is asked): the engine adds
#' each pixel's patch estimates in floats, in an order that its work units
#' set, and those follow the size of the block it is given. A tile that
#' holds the whole image gives it bit for bit, as does an image that fits
#' the budget.
#'
#' **Memory.** `memory` is a budget in gigabytes, as terra's `memmax`; by
#' default 60% of the memory the system can give (`MemAvailable` of
#' `/proc/meminfo`, as terra's `memfrac`), 2 GB where the system does not
#' say. A block of samples being denoised takes the engine's bytes per
#' sample (its float planes and per-pixel arrays) and 16 more (the block as
#' read and its result, in doubles); the run holds one tile with its halo,
#' the band of rows being gathered (written a few rows at a time, so never
#' copied whole), with workers the interiors of a wave of tiles, and what
#' the sink holds between writes; the passes before the tiles read bands
#' within the budget too. Beside the budget stands a base that does not
#' grow with the image (R, the engine's kept buffers, GDAL's cache, the
#' rows read or written at a time). An image whose in-memory denoise fits
#' the budget (a block's bytes and three more doubles a sample for the
#' copies from and to a file) is denoised in memory, unless `tile` is given; the tile side is the largest
#' that fits; a budget too small for a tile of one pixel with its halo is
#' an error that names the smallest budget that works.
#'
#' **Workers.** With `parallel = "future"`, tiles go to the workers of the
#' user's [future::plan()] in waves of at most twice their number; each
#' worker reads its own tile from the source (sources hold a path or their
#' data, never an open handle), and only this process writes, in order. A
#' tile that fails is tried once more, and a second failure fails the call
#' naming the tile. Threads per worker as in [nlmeans_files()]. Progress
#' over tiles through progressr when it is installed. The output is the
#' same as with `parallel = "threads"`.
#'
#' @param source A source (see `R/tile_sources.R`): [array_source()], or a
#'   file's.
#' @param sink A sink: [array_sink()], or a file's.
#' @param sigma,white,window,bloc,filter As in [nlmeans()] (Gaussian noise).
#' @param memory The budget in gigabytes, or `NULL` for the default.
#' @param tile The side of the tiles' interiors, or `NULL` to take it from
#'   `memory`; given, it is used as it is (and the image is tiled even
#'   when it would fit).
#' @param parallel `"threads"` or `"future"`.
#' @param threads Threads per tile, as in [nlmeans()].
#' @return What `sink_close(sink)` returns, with the attribute `"nlmeans"`
#'   of nlmeans(): sigma, white, window, bloc and filter.
#' @keywords internal
#' @noRd
denoise_tiled <- function(source, sink, sigma = NULL, white = NULL, window = NULL, bloc = NULL,
                          filter = NULL, memory = NULL, tile = NULL,
                          parallel = c("threads", "future"),
                          threads = getOption("tarnivel.threads")) {
  parallel <- match.arg(parallel)
  given_threads <- if (is.null(threads)) NULL else check_thread_count(threads, "threads")
  threads <- resolve_threads(threads)
  budget <- resolve_memory(memory)
  d <- source_dims(source)
  info <- source_info(source)
  check_source_dims(d)
  check_given_parameters(window, bloc, filter)
  if (!is.null(sigma)) check_number(sigma, "sigma")
  if (!is.null(white)) check_number(white, "white")
  if (!is.null(tile)) tile <- check_tile(tile, d)
  completed <- FALSE
  on.exit(if (!completed) sink_abort(sink), add = TRUE)
  result <- if (is.null(tile) && in_memory_bytes(d) <= budget * bytes_per_gb) {
    denoised_in_memory(source, sink, info, sigma, white, window, bloc, filter, threads)
  } else {
    denoised_in_tiles(source, sink, info, sigma, white, window, bloc, filter, budget, tile,
                      parallel, given_threads, threads)
  }
  completed <- TRUE
  result
}

check_source_dims <- function(d) {
  if (length(d) != 3 || any(d < 1) || !d[3] %in% 1:4) {
    abort_arg("source", "must give rows, columns and 1 to 4 channels, not ",
              paste(d, collapse = " x "), ".")
  }
}

# The source's white when it knows it, else guessed as nlmeans() guesses.
source_white <- function(white, info, span, picked) {
  if (!is.null(white)) return(white)
  if (!is.null(info$white)) return(info$white)
  sampled_white(span, picked, isTRUE(info$integer))
}

# Whole-number sources come back rounded, as nlmeans() rounds integers.
quantised <- function(x, integer) if (integer) round(x) else x

denoised_in_memory <- function(source, sink, info, sigma, white, window, bloc, filter, threads) {
  d <- source_dims(source)
  x <- source_read(source, seq_len(d[1]), seq_len(d[2]))
  span <- check_image(x, threads = threads)
  white <- source_white(white, info, span, evenly_picked(x))
  denoised <- nlmeans(x, sigma, window, bloc, filter, white, threads)
  used <- attr(denoised, "nlmeans")
  sink_write(sink, seq_len(d[1]), array(quantised(denoised, isTRUE(info$integer)), d))
  structure(sink_close(sink), nlmeans = used)
}

# The defaults' window and bloc for `level` (8-bit sigma) and `planes`, the
# widest of the neighbouring row's where float rounding could pick either.
preset_reach <- function(level, planes) {
  table <- default_table(planes)$rows
  row <- if (level <= 0) nrow(table) else which(level <= table$upper_sigma)[1]
  # A bound within float rounding of the level: the rows on both sides.
  near <- which(abs(level - table$upper_sigma) <= 1e-6 * table$upper_sigma)
  rows <- unique(c(row, near, pmin(near + 1, nrow(table))))
  list(window = max(table$window[rows]), bloc = max(table$bloc[rows]))
}

denoised_in_tiles <- function(source, sink, info, sigma, white, window, bloc, filter, budget,
                              tile, parallel, given_threads, threads) {
  d <- source_dims(source)
  band_rows <- scan_band_rows(budget, d)
  scan <- scan_source(source, band_rows, estimate = is.null(sigma))
  check_span(scan$span)
  white <- source_white(white, info, scan$span, scan$picked)
  check_spread(scan$span, white)
  if (is.null(sigma)) sigma <- scanned_sigma(scan, white, threads)
  check_parameters(window, bloc, filter, sigma, white)
  planes <- scan_planes(scan)
  reach <- preset_reach(sigma * 255 / white, planes$planes)
  halo <- 2L * as.integer(if (is.null(window)) reach$window else window) +
    as.integer(if (is.null(bloc)) reach$bloc else bloc)
  workers <- if (parallel == "future") future_workers() else 1L
  wave <- if (parallel == "future") 2L * workers else 0L
  if (is.null(tile)) tile <- budget_tile(budget, halo, d, wave, sink_held_bytes(sink))
  job <- list(source = source, dims = d, sigma = sigma, white = white, window = window,
              bloc = bloc, filter = filter,
              mapping = source_mapping(source, planes, white, band_rows),
              planes = planes$planes, halo = halo, integer = isTRUE(info$integer),
              threads = if (parallel == "future") {
                worker_threads(given_threads, workers, available_cpus()) %||% threads
              } else {
                threads
              })
  tiles <- planned_tiles(d, as.integer(tile))
  used <- run_tiles(tiles, job, sink, parallel, workers)
  structure(sink_close(sink),
            nlmeans = list(sigma = sigma, white = white, window = used$window,
                           bloc = used$bloc, filter = used$filter, passes = 1L))
}

`%||%` <- function(a, b) if (is.null(a)) b else a

future_workers <- function() {
  if (!has_package("future")) {
    stop("parallel = \"future\" needs the 'future' package; install it with ",
         "install.packages(\"future\").", call. = FALSE)
  }
  future::nbrOfWorkers()
}

# The tiles in the order they are written: by bands of rows, then across.
planned_tiles <- function(d, tile) {
  bands <- row_bands(d[1], tile)
  spans <- row_bands(d[2], tile)
  tiles <- list()
  for (b in seq_along(bands)) {
    for (s in seq_along(spans)) {
      tiles[[length(tiles) + 1]] <- list(index = length(tiles) + 1L, band = b,
                                         rows = bands[[b]], cols = spans[[s]],
                                         last_in_band = s == length(spans))
    }
  }
  tiles
}

describe_tile <- function(tile) {
  paste0("tile ", tile$index, " (rows ", tile$rows[1], "-", tile$rows[length(tile$rows)],
         ", columns ", tile$cols[1], "-", tile$cols[length(tile$cols)], ")")
}

# Around the interior `inner` of a side of `n`, `reach` more on each side.
reach_of <- function(inner, reach, n) {
  max(1L, inner[1] - reach):min(n, inner[length(inner)] + reach)
}

# Runs where the tile is denoised, in this process or on a worker: reads
# the tile with its halo and fill margin, returns its interior. A fill
# deeper than the margin reads the tile again with a wider one.
run_tile <- function(tile, job) {
  d <- job$dims
  margin <- if (job$mapping$missing) job$halo else 0L
  engine_rows <- reach_of(tile$rows, job$halo, d[1])
  engine_cols <- reach_of(tile$cols, job$halo, d[2])
  repeat {
    rows <- reach_of(tile$rows, job$halo + margin, d[1])
    cols <- reach_of(tile$cols, job$halo + margin, d[2])
    block <- source_read(job$source, rows, cols)
    region <- c(engine_cols[1] - cols[1], engine_cols[length(engine_cols)] - cols[1] + 1L,
                engine_rows[1] - rows[1], engine_rows[length(engine_rows)] - rows[1] + 1L)
    out <- denoise_tile(block, job$sigma, job$window, job$bloc, job$filter, job$white,
                        job$mapping, job$planes, region, job$threads)
    depth <- attr(out, "fill_depth")
    everything <- length(rows) == d[1] && length(cols) == d[2]
    if (everything || (depth >= 0 && depth <= margin)) break
    margin <- max(2L * margin, depth)
  }
  used <- attr(out, "used")
  inner <- out[tile$rows - engine_rows[1] + 1L, tile$cols - engine_cols[1] + 1L, , drop = FALSE]
  bytes <- length(block) * 8
  block <- out <- NULL
  collect_after(2 * bytes)
  list(interior = quantised(inner, job$integer), used = used)
}

# Tiles' interiors gathered into bands of full rows, each written once
# complete, a few rows at a time, so that neither the band nor the sinks'
# copies of it are ever made whole beside its tiles.
band_writer <- function(sink, d) {
  state <- new.env(parent = emptyenv())
  function(tile, interior) {
    if (tile$cols[1] == 1L) state$tiles <- list()
    state$tiles[[length(state$tiles) + 1L]] <- interior
    if (!tile$last_in_band) return(invisible())
    tiles <- state$tiles
    state$tiles <- NULL
    for (part in row_bands(length(tile$rows), write_chunk_rows(d))) {
      sink_write(sink, tile$rows[part], joined_rows(tiles, part, d))
    }
    tiles <- NULL
    collect_after(length(tile$rows) * as.numeric(d[2]) * d[3] * 8)
  }
}

write_chunk_samples <- 2^20

write_chunk_rows <- function(d) as.integer(max(1, floor(write_chunk_samples / (as.numeric(d[2]) * d[3]))))

# Rows `part` of a band's tiles, side by side.
joined_rows <- function(tiles, part, d) {
  block <- array(0, c(length(part), d[2], d[3]))
  at <- 0L
  for (interior in tiles) {
    cols <- at + seq_len(dim(interior)[2])
    block[, cols, ] <- interior[part, , , drop = FALSE]
    at <- cols[length(cols)]
  }
  block
}

tile_progress <- function(steps) {
  if (has_package("progressr")) {
    progressr::progressor(steps = steps)
  } else {
    function(...) invisible()
  }
}

run_tiles <- function(tiles, job, sink, parallel, workers) {
  write <- band_writer(sink, job$dims)
  progress <- tile_progress(length(tiles))
  used <- NULL
  keep <- function(tile, result) {
    write(tile, result$interior)
    used <<- result$used
    progress(message = describe_tile(tile))
  }
  if (parallel == "threads") {
    for (tile in tiles) keep(tile, tile_or_fail(tile, function() run_tile(tile, job)))
  } else {
    for (wave in split(tiles, ceiling(seq_along(tiles) / (2L * workers)))) {
      futures <- lapply(wave, function(tile) tile_future(tile, job))
      for (k in seq_along(wave)) keep(wave[[k]], future_tile_value(futures[[k]], wave[[k]], job))
    }
  }
  used
}

tile_or_fail <- function(tile, run) {
  tryCatch(run(), error = function(e) {
    stop(describe_tile(tile), " failed: ", conditionMessage(e), call. = FALSE)
  })
}

# No tile depends on random numbers.
tile_future <- function(tile, job) future::future(run_tile(tile, job), seed = NULL)

# A worker's tile, tried once more, on a new future, when it fails.
future_tile_value <- function(f, tile, job) {
  tryCatch(future::value(f), error = function(e) {
    pass_time_limit(e)
    tile_or_fail(tile, function() future::value(tile_future(tile, job)))
  })
}
