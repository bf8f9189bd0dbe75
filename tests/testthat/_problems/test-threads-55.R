# Extracted from test-threads.R:55

# prequel ----------------------------------------------------------------------
no_thread_settings <- function(env = parent.frame()) {
  withr::local_options(tarnivel.threads = NULL, mc.cores = NULL, .local_envir = env)
  withr::local_envvar(OMP_THREAD_LIMIT = NA, OMP_NUM_THREADS = NA, `_R_CHECK_LIMIT_CORES_` = NA,
                      .local_envir = env)
}
threads_for <- function(threads = getOption("tarnivel.threads")) resolve_threads(threads)

# test -------------------------------------------------------------------------
no_thread_settings()
for (bad in list(0, -1, 1.5, NA, "2", c(1, 2))) {
    expect_error(tarnivel_threads(bad), "^`threads` must be")
    expect_error(resolve_threads(bad), "^`threads` must be")
  }
