# Extracted from test-threads.R:114

# prequel ----------------------------------------------------------------------
no_thread_settings <- function(env = parent.frame()) {
  withr::local_options(tarnivel.threads = NULL, mc.cores = NULL, .local_envir = env)
  withr::local_envvar(OMP_THREAD_LIMIT = NA, OMP_NUM_THREADS = NA, `_R_CHECK_LIMIT_CORES_` = NA,
                      .local_envir = env)
}
threads_for <- function(threads = getOption("tarnivel.threads")) resolve_threads(threads)

# test -------------------------------------------------------------------------
x <- matrix(runif(300 * 200), 300)
expect_error(denoise_image(x, 0.1, 1L, 5L, 0.4, 1, 2L, function(share) stop("bar broke")),
               "bar broke")
