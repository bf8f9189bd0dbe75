# Extracted from test-threads.R:101

# prequel ----------------------------------------------------------------------
no_thread_settings <- function(env = parent.frame()) {
  withr::local_options(tarnivel.threads = NULL, mc.cores = NULL, .local_envir = env)
  withr::local_envvar(OMP_THREAD_LIMIT = NA, OMP_NUM_THREADS = NA, `_R_CHECK_LIMIT_CORES_` = NA,
                      .local_envir = env)
}
threads_for <- function(threads = getOption("tarnivel.threads")) resolve_threads(threads)

# test -------------------------------------------------------------------------
stack <- array(runif(300 * 200 * 2), c(300, 200, 1, 2))
shares <- numeric(0)
record <- function(share) shares <<- c(shares, share)
denoised <- denoise_image(stack, c(0.1, 0.1), 1L, 5L, 0.4, 1, 2L, record)
