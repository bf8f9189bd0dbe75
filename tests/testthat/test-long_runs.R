# Calls in other processes: forked children, interrupts, time limits. Each
# runs in a child R under a timeout, so that a hang fails the test.

# A noisy colour image of width x height, the same in every process; made
# there from the package's namespace alone.
long_run_image <- function(width, height) {
  at <- function(k) (outer(seq_len(height), seq_len(width), function(y, x) x * k + y * y) %% 256)
  clean <- array(c(at(3), at(7), at(11)), c(height, width, 3)) / 255
  withr::with_seed(1, add_noise(clean, 20 / 255))
}
environment(long_run_image) <- asNamespace("tarnivel")

# A wide search makes the call last many seconds even on an idle machine
# with many cores, so that it is still running when stopped.
long_call <- function(x) nlmeans(x, sigma = 20 / 255, window = 2, bloc = 25, filter = 0.4)
environment(long_call) <- asNamespace("tarnivel")

# `fun` sees the package's internals and gets the image maker as `image`.
in_child <- function(fun, args = list(), timeout = 120) {
  skip_under_valgrind("the work runs in children")
  callr::r(fun, c(list(image = long_run_image), args), timeout = timeout, package = "tarnivel")
}

test_that("forked children after a call in the parent give the parent's results", {
  skip_on_os("windows")
  skip_if_not_installed("callr")
  skip_if_not_installed("future")
  results <- in_child(function(image) {
    x <- image(300, 200)
    through_nlmeans <- function(i) nlmeans(x, sigma = 20 / 255)
    pixels <- as.integer(round(aperm(x, c(2, 1, 3)) * 255))
    through_routine <- function(i) {
      .Call("_tarnivel_rcpp_nlmeans", pixels, 300L, 200L, 3L, 20, TRUE, 0L, 0L, 0,
            PACKAGE = "tarnivel")$denoised
    }
    through_estimate <- function(i) estimate_sigma(x)
    parent <- list(nlmeans = through_nlmeans(0), routine = through_routine(0),
                   estimate = through_estimate(0))
    forked <- function(run) {
      list(mclapply = parallel::mclapply(1:3, run, mc.cores = 2),
           multicore = {
             future::plan(future::multicore, workers = 2)
             lapply(lapply(1:3, function(i) future::future(run(i))), future::value)
           })
    }
    list(parent = parent, children = list(nlmeans = forked(through_nlmeans),
                                          routine = forked(through_routine),
                                          estimate = forked(through_estimate)))
  }, timeout = 120)
  for (path in c("nlmeans", "routine", "estimate")) {
    for (how in c("mclapply", "multicore")) {
      for (child in results$children[[path]][[how]]) {
        expect_identical(child, results$parent[[path]], label = paste(path, how))
      }
    }
  }
})

test_that("one, two and all threads give the same bits", {
  skip_if_not_installed("callr")
  results <- in_child(function(image) {
    x <- image(500, 300)
    lapply(list(1, 2, tarnivel_threads()), function(n) nlmeans(x, sigma = 20 / 255, threads = n))
  })
  expect_identical(results[[2]], results[[1]])
  expect_identical(results[[3]], results[[1]])
})

# A child that denoises a large image until interrupted, then a small one.
interrupted_child <- function() {
  callr::r_bg(function(image, long_call) {
    x <- image(3000, 2000)
    cat("started\n")
    outcome <- tryCatch(long_call(x), interrupt = function(e) "interrupted")
    cat(if (identical(outcome, "interrupted")) outcome else "finished", "\n")
    small <- nlmeans(x[1:64, 1:64, ], sigma = 20 / 255)
    identical(dim(small), c(64L, 64L, 3L))
  }, list(image = long_run_image, long_call = long_call), package = "tarnivel", stdout = "|")
}

wait_for_line <- function(process, pattern, timeout = 60) {
  deadline <- Sys.time() + timeout
  while (Sys.time() < deadline) {
    process$poll_io(1000)
    if (any(grepl(pattern, process$read_output_lines()))) return(TRUE)
  }
  FALSE
}

test_that("an interrupt stops a long call within a second, and the next call runs", {
  skip_under_valgrind("the work runs in children")
  skip_on_os("windows")
  skip_if_not_installed("callr")
  child <- interrupted_child()
  on.exit(child$kill())
  expect_true(wait_for_line(child, "^started"))
  Sys.sleep(1)
  sent <- Sys.time()
  child$interrupt()
  expect_true(wait_for_line(child, "^interrupted", timeout = 10))
  expect_lt(as.numeric(difftime(Sys.time(), sent, units = "secs")), 1)
  child$wait(60000)
  expect_true(child$get_result())
})

test_that("setTimeLimit() stops a long call with R's own error", {
  skip_if_not_installed("callr")
  outcome <- in_child(function(image, long_call) {
    x <- image(3000, 2000)
    limited <- tryCatch({
      setTimeLimit(elapsed = 1, transient = TRUE)
      long_call(x)
    }, error = function(e) conditionMessage(e))
    setTimeLimit()
    list(limited = limited, next_call = dim(nlmeans(x[1:64, 1:64, ], sigma = 20 / 255)))
  }, list(long_call = long_call))
  expect_identical(outcome$limited, "reached elapsed time limit")
  expect_identical(outcome$next_call, c(64L, 64L, 3L))
})

test_that("setTimeLimit() stops calls whose every unit takes seconds, images and volumes", {
  skip_if_not_installed("callr")
  # Each unit of these searches takes seconds on a thread: the stop is
  # seen within the units.
  outcome <- in_child(function(image) {
    x <- withr::with_seed(1, matrix(stats::runif(800 * 400), 800, 400))
    v <- withr::with_seed(2, array(stats::runif(96 * 96 * 40), c(96, 96, 40)))
    calls <- list(
      image = function() nlmeans(x, sigma = 0.1, window = 1, bloc = 399, filter = 0.4, threads = 2),
      volume = function() nlmeans(v, sigma = 0.1, volume = TRUE, window = 1, bloc = 40,
                                  filter = 0.4, threads = 2)
    )
    lapply(calls, function(call) {
      took <- system.time(message <- tryCatch({
        setTimeLimit(elapsed = 1, transient = TRUE)
        call()
      }, error = function(e) conditionMessage(e)))[["elapsed"]]
      setTimeLimit()
      list(message = message, took = took)
    })
  })
  for (case in names(outcome)) {
    expect_identical(outcome[[case]]$message, "reached elapsed time limit", label = case)
    expect_lt(outcome[[case]]$took, 2.5, label = case)
  }
})

test_that("under a tight memory limit a large call returns or fails, R survives, and more room never fails", {
  skip_under_valgrind("the work runs in children")
  skip_on_os(c("windows", "mac"))
  skip_if_not_installed("processx")
  # Loading and the input may fail under the limit too, with an R error.
  code <- paste(
    "outcome <- tryCatch({",
    "library(tarnivel)",
    "x <- array(runif(2000 * 2000 * 3), c(2000, 2000, 3))",
    "nlmeans(x, sigma = 0.1)",
    "'result' }, error = function(e) paste('error:', conditionMessage(e)))",
    "cat('survived with', outcome, '\\n')", sep = "; ")
  rscript <- file.path(R.home("bin"), "Rscript")
  # Where the threads no longer fit depends on the machine: several limits.
  # A call that returns under one limit must return under every larger
  # one: more room may start more threads, never so many that the call's
  # own memory no longer fits.
  returned <- logical(0)
  for (megabytes in seq(800L, 1150L, by = 50L)) {
    run <- processx::run("sh", c("-c", paste("ulimit -v", megabytes * 1000L, "&& exec",
                                             shQuote(rscript), "-e", shQuote(code))),
                         env = c("current", R_LIBS = paste(.libPaths(), collapse = ":")),
                         timeout = 120, error_on_status = FALSE)
    expect_match(run$stdout, "survived with (result|error)", label = paste(megabytes, "MB"),
                 info = run$stderr)
    expect_identical(run$status, 0L, label = paste(megabytes, "MB"))
    returned[[paste(megabytes, "MB")]] <- grepl("survived with result", run$stdout)
  }
  expect_identical(returned, cummax(returned) == 1)
})
