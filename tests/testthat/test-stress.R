# Many calls in one long R session, as a user's would be: failures and
# successes must leave no memory and no R object behind, and the thread
# count must not change the answer.

stress_pixels <- as.integer(round(100 + 40 * sin(seq_len(64) / 3)))

stress_routine <- function(pixels = stress_pixels, width = 8L, height = 8L,
                           channels = 1L, sigma = 10, use_presets = FALSE,
                           window = 1L, bloc = 2L, filter = 0.4) {
  .Call("_tarnivel_rcpp_nlmeans", pixels, width, height, channels, sigma,
        use_presets, window, bloc, filter, PACKAGE = "tarnivel")
}

# One of each way out of the routine and of nlmeans(): refused conversions,
# refused sizes and sigmas, an R-level refusal.
failing_calls <- list(
  function() stress_routine(pixels = as.character(stress_pixels)),
  function() stress_routine(bloc = c(1L, 2L)),
  function() stress_routine(sigma = 150, use_presets = TRUE),
  function() stress_routine(pixels = stress_pixels[-1]),
  function() stress_routine(width = 65536L, height = 65536L),
  function() stress_routine(channels = -1L),
  function() nlmeans(matrix(stress_pixels / 255, 8), sigma = -1)
)

succeeding_calls <- list(
  function() stress_routine(),
  function() nlmeans(matrix(stress_pixels / 255, 8), sigma = 0.05)
)

# One success in 25 calls: each wakes every OpenMP thread, which on a busy
# machine with many cores costs far more than the denoising.
run_stress_calls <- function(n) {
  for (i in seq_len(n)) {
    calls <- if (i %% 25 == 0) succeeding_calls else failing_calls
    tryCatch(calls[[i %% length(calls) + 1]](), error = function(e) NULL)
  }
}

resident_kb <- function() {
  status <- readLines("/proc/self/status")
  as.numeric(gsub("[^0-9]", "", grep("^VmRSS:", status, value = TRUE)))
}

cells_in_use <- function() gc(full = TRUE)[, "used"]

test_that("10000 failing and succeeding calls leave no memory and no R object behind", {
  skip_if_not(file.exists("/proc/self/status"), "needs Linux's /proc")
  skip_if(identical(Sys.getenv("TARNIVEL_VALGRIND"), "true"),
          "valgrind's allocator keeps freed memory")
  # Warm up first: the first calls fetch Rcpp's callables and start the
  # OpenMP threads, and R's heap settles after some thousand calls.
  run_stress_calls(5000)
  cells <- cells_in_use()
  resident <- resident_kb()
  run_stress_calls(10000)
  # Measured before an expectation loads testthat code of its own.
  cell_growth <- cells_in_use() - cells
  resident_growth <- resident_kb() - resident
  # A call that kept one R object alive would add 10000 cells or more; the
  # few hundred that first uses of R code add once are no such residue.
  expect_lt(max(cell_growth), 1000)
  expect_lt(resident_growth, 2048)
})

# Denoises a grey and a colour image in a fresh R process whose OpenMP
# runtime starts with `threads` threads.
results_with_threads <- function(threads) {
  callr::r(function() {
    loadNamespace("tarnivel")
    ramp <- function(k) as.integer((seq_len(48 * 40) * k + (seq_len(48 * 40) %/% 7)^2) %% 256)
    grey <- ramp(13L)
    colour <- c(ramp(13L), ramp(29L), ramp(5L))
    denoise <- function(pixels, channels) {
      .Call("_tarnivel_rcpp_nlmeans", pixels, 48L, 40L, channels, 20, TRUE,
            0L, 0L, 0, PACKAGE = "tarnivel")$denoised
    }
    # Large enough for nlmeans()'s conversions to run on the team too.
    plane <- matrix(rep_len(ramp(13L), 1100 * 1000) / 255, 1100, 1000)
    plane[c(7, 5000, 600000)] <- NA
    large <- tarnivel::nlmeans(plane, sigma = 0.1, window = 0, bloc = 1, filter = 0.4)
    list(grey = denoise(grey, 1L), colour = denoise(colour, 3L), large = large)
  }, env = c(callr::rcmd_safe_env(), OMP_NUM_THREADS = as.character(threads)))
}

test_that("one, two and all threads give the same results", {
  skip_if_not_installed("callr")
  skip_if_not(.Call("_tarnivel_has_openmp", PACKAGE = "tarnivel"),
              "built without OpenMP: one thread only")
  all_cores <- max(2, parallel::detectCores(), na.rm = TRUE)
  one <- results_with_threads(1)
  # Shared sums may be added in another order: equal up to float rounding.
  for (threads in unique(c(2, all_cores))) {
    expect_equal(results_with_threads(threads), one, tolerance = 1e-6,
                 label = paste(threads, "threads"))
  }
})
