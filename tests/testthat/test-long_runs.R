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

# `fun` sees the package's internals and gets the image maker as `image`.
in_child <- function(fun, args = list(), timeout = 120) {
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
    parent <- list(nlmeans = through_nlmeans(0), routine = through_routine(0))
    forked <- function(run) {
      list(mclapply = parallel::mclapply(1:3, run, mc.cores = 2),
           multicore = {
             future::plan(future::multicore, workers = 2)
             lapply(lapply(1:3, function(i) future::future(run(i))), future::value)
           })
    }
    list(parent = parent, children = list(nlmeans = forked(through_nlmeans),
                                          routine = forked(through_routine)))
  }, timeout = 120)
  for (path in c("nlmeans", "routine")) {
    for (how in c("mclapply", "multicore")) {
      for (child in results$children[[path]][[how]]) {
        expect_identical(child, results$parent[[path]], label = paste(path, how))
      }
    }
  }
})
