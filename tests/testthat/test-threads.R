# Which thread count a call uses, and how it is set.

no_thread_settings <- function(env = parent.frame()) {
  withr::local_options(tarnivel.threads = NULL, mc.cores = NULL, .local_envir = env)
  withr::local_envvar(OMP_THREAD_LIMIT = NA, OMP_NUM_THREADS = NA, `_R_CHECK_LIMIT_CORES_` = NA,
                      .local_envir = env)
}

test_that("tarnivel_threads() sets the option, returns the count before and restores it", {
  no_thread_settings()
  all_cores <- tarnivel_threads()
  expect_identical(all_cores, available_cpus())
  expect_identical(tarnivel_threads(3), all_cores)
  expect_identical(getOption("tarnivel.threads"), 3L)
  expect_identical(tarnivel_threads(), min(3L, all_cores))
  expect_invisible(tarnivel_threads(all_cores))
  expect_identical(tarnivel_threads(), all_cores)
  tarnivel_threads(NULL)
  expect_null(getOption("tarnivel.threads"))
})

# As the exported functions take it.
threads_for <- function(threads = getOption("tarnivel.threads")) resolve_threads(threads)

test_that("the argument comes before the option, the option before the environment", {
  no_thread_settings()
  cores <- available_cpus()
  cases <- list(
    list(arg = 5, option = 3, limit = "2", num = "4", check = "", want = 5L),
    list(arg = NULL, option = 3, limit = "2", num = "4", check = "", want = 3L),
    list(arg = NULL, option = NULL, limit = "6", num = "4", check = "", want = 4L),
    list(arg = NULL, option = NULL, limit = "", num = "7,2", check = "", want = 7L),
    list(arg = NULL, option = NULL, limit = "", num = "lots", check = "", want = cores),
    list(arg = 8, option = NULL, limit = "", num = "", check = "TRUE", want = 2L),
    list(arg = 1, option = NULL, limit = "", num = "", check = "TRUE", want = 1L),
    list(arg = 8, option = NULL, limit = "", num = "", check = "false", want = 8L),
    list(arg = NULL, option = NULL, limit = "", num = "", check = "", mc = 1, want = 1L),
    list(arg = NULL, option = NULL, limit = "", num = "1", check = "", mc = 3, want = 1L),
    list(arg = 2, option = NULL, limit = "", num = "", check = "", mc = 1, want = 2L)
  )
  for (case in cases) {
    withr::local_options(tarnivel.threads = case$option, mc.cores = case$mc)
    withr::local_envvar(OMP_THREAD_LIMIT = case$limit, OMP_NUM_THREADS = case$num,
                        `_R_CHECK_LIMIT_CORES_` = case$check)
    # No more than the CPUs, whatever was asked.
    expect_identical(if (is.null(case$arg)) threads_for() else threads_for(case$arg),
                     min(case$want, cores), label = deparse(case))
  }
})

test_that("thread counts must be whole and positive, the option's named as such", {
  no_thread_settings()
  for (bad in list(0, -1, 1.5, NA, "2", c(1, 2))) {
    expect_error(tarnivel_threads(bad), "^`threads` must be")
    expect_error(resolve_threads(bad), "^`threads` must be")
  }
  withr::local_options(tarnivel.threads = "two")
  expect_error(tarnivel_threads(), "^`options\\(tarnivel.threads\\)` must be")
  expect_error(nlmeans(matrix(runif(256), 16), 0.1), "^`options\\(tarnivel.threads\\)` must be .*\"two\"")
  expect_error(nlmeans(matrix(runif(256), 16), 0.1, threads = 0), "^`threads` must be")
})

test_that("counts beyond the CPUs are cut to them, said once, and start no more threads", {
  skip_on_os(c("windows", "mac", "solaris"))  # the threads are counted from /proc
  skip_if_not_installed("callr")
  seen <- callr::r(function() {
    x <- matrix(stats::runif(512 * 512), 512)
    said <- character(0)
    withCallingHandlers({
      nlmeans(x, sigma = 0.1, threads = 1e5)
      old <- tarnivel_threads(1e9)
      nlmeans(x, sigma = 0.1)
    }, message = function(m) {
      said <<- c(said, conditionMessage(m))
      invokeRestart("muffleMessage")
    })
    # OpenMP keeps its pool between calls.
    list(said = said, threads = tarnivel_threads(), cpus = available_cpus(),
         tasks = length(list.files("/proc/self/task")))
  }, package = "tarnivel", env = c(callr::rcmd_safe_env(), OMP_NUM_THREADS = "",
                                    OMP_THREAD_LIMIT = "", `_R_CHECK_LIMIT_CORES_` = ""))
  expect_length(seen$said, 1)
  expect_match(seen$said, "at most [0-9]+ threads?, the CPUs this process may use; 100000 were")
  expect_identical(seen$threads, seen$cpus)
  # R itself may run a thread or two besides the team.
  expect_lte(seen$tasks, seen$cpus + 2)
})

test_that("the default follows the batch system's share, read from a fresh session", {
  skip_if_not_installed("callr")
  threads <- callr::r(function() tarnivel::tarnivel_threads(),
                      env = c(callr::rcmd_safe_env(), SLURM_CPUS_PER_TASK = "1", SLURM_JOB_ID = "1",
                              OMP_NUM_THREADS = "", OMP_THREAD_LIMIT = ""))
  expect_identical(threads, 1L)
})

test_that("the routine tells its progress, rising, as a share of all frames", {
  stack <- array(runif(300 * 200 * 2), c(300, 200, 1, 2))
  shares <- numeric(0)
  record <- function(share) shares <<- c(shares, share)
  denoised <- denoise_image(stack, c(0.1, 0.1), 1L, 5L, 0.4, 1, 2L, record)
  expect_identical(dim(denoised), dim(stack))
  expect_gt(length(shares), 1)
  expect_false(is.unsorted(shares))
  expect_gt(min(shares), 0)
  expect_lte(max(shares), 1)
  # The second frame reports past the first's half.
  expect_gt(max(shares), 0.5)
})

test_that("an error in the progress function stops the call with that error", {
  x <- matrix(runif(300 * 200), 300)
  expect_error(denoise_image(x, 0.1, 1L, 5L, 0.4, 1, 2L, function(share) stop("bar broke")),
               "bar broke")
  expect_identical(dim(denoise_image(x, 0.1, 1L, 5L, 0.4, 1, 2L)), dim(x))
})

test_that("nlmeans_file() passes its thread count on, and checks it before reading", {
  input <- withr::local_tempfile(fileext = ".png")
  output <- withr::local_tempfile(fileext = ".png")
  write_image(with_noise(camera_crop(), 10 / 255), input)
  expect_error(nlmeans_file("no such file.png", output, threads = 0), "^`threads` must be")
  one <- nlmeans_file(input, output, sigma = 10 / 255, threads = 1)
  expect_identical(nlmeans_file(input, output, sigma = 10 / 255, overwrite = TRUE, threads = 2),
                   one)
})
