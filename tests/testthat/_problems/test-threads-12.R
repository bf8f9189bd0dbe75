# Extracted from test-threads.R:12

# prequel ----------------------------------------------------------------------
no_thread_settings <- function(env = parent.frame()) {
  withr::local_options(tarnivel.threads = NULL, mc.cores = NULL, .local_envir = env)
  withr::local_envvar(OMP_THREAD_LIMIT = NA, OMP_NUM_THREADS = NA, `_R_CHECK_LIMIT_CORES_` = NA,
                      .local_envir = env)
}

# test -------------------------------------------------------------------------
no_thread_settings()
all_cores <- tarnivel_threads()
expect_identical(all_cores, available_cpus())
