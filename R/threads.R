#' Threads used by the package
#'
#' `tarnivel_threads()` returns how many threads [nlmeans()],
#' [estimate_sigma()] and [nlmeans_file()] may use; `tarnivel_threads(n)`
#' sets it for the session (the option `tarnivel.threads`).
#'
#' @param threads A whole number of threads, at least 1; `NULL` goes back
#'   to the default. Leave it out to ask for the count in effect.
#'
#' @return The number of threads in effect; when setting, the number before,
#'   invisibly, so that `old <- tarnivel_threads(2)` ... `tarnivel_threads(old)`
#'   restores it.
#'
#' @details
#' **Which count.** The first of: the call's `threads` argument, the option
#' `tarnivel.threads` (which `tarnivel_threads()` sets), the environment
#' variables `OMP_THREAD_LIMIT` and `OMP_NUM_THREADS` (the smaller when both
#' are set), R's option `mc.cores`, and the CPUs this process may use. The
#' last is [parallelly::availableCores()] without its `mc.cores` and
#' `OMP_*` rules: the CPU affinity (`taskset`, Slurm's and containers' CPU
#' sets), cgroup CPU quotas (`docker --cpus`), and the CPUs that Slurm
#' (`SLURM_CPUS_PER_TASK`), PBS, SGE and LSF give the job. It is read once
#' per session. Under `R CMD check` (`_R_CHECK_LIMIT_CORES_` set) the count
#' is at most 2.
#'
#' **The cap.** No call runs more threads than the CPUs this process may
#' use: a larger count, from any of the sources above, is cut to that
#' number, with a message the first time in the session.
#'
#' **How many wake.** The count is a ceiling: a call wakes no more threads
#' than its image has units of work (rectangles of 128 x 48 pixels or
#' more), so small images run on one or a few threads, where waking more
#' would cost more than it saves. Results do not depend on the count. When
#' the system refuses some of the threads (a memory limit, say), the call
#' runs on those it grants.
#'
#' **Under a memory limit.** A limit on the address space (`ulimit -v`)
#' counts what threads reserve, not only what they use: each thread's stack
#' (8 MiB by default) and the heap arena the C library gives it (64 MiB on
#' 64-bit Linux). A call starts no more threads than the room left holds
#' once its own buffers and result (about 24 bytes a sample) are set aside,
#' so a call that runs at one limit runs at any larger one. OpenMP keeps
#' its threads, and the C library their arenas, after the call: at most
#' the thread count times about 72 MiB of address space stays reserved for
#' the rest of the session. Where later allocations need that room, set a
#' smaller count (`tarnivel_threads(2)`) before the first call.
#'
#' **A shared machine.** Between calls, OpenMP's threads spin for a while
#' before they sleep, which takes CPU from other processes. On a machine
#' shared with other work, set `OMP_WAIT_POLICY=passive` in the environment
#' before R starts (the package sets no `OMP_*` variable itself).
#'
#' **After fork.** A process forked from the one that loaded the package
#' (by [parallel::mclapply()] or future's `multicore` plan) runs every call
#' on one thread: the threads of OpenMP's pool do not survive the fork, and
#' one thread per child is what such a split over processes wants anyway.
#' The results are the same.
#'
#' **While a call runs.** Calls check for a user interrupt and
#' [setTimeLimit()] several times a second, within the work of large
#' searches too, so Ctrl-C stops them within a fraction of a second. In
#' interactive sessions, calls that run for more
#' than about 2 s show a progress bar (cli's `cli.progress_show_after`);
#' `options(tarnivel.progress = FALSE)` turns it off.
#'
#' @seealso `data.table::setDTthreads()`, whose conventions this follows.
#' @examples
#' tarnivel_threads()
#' old <- tarnivel_threads(1)
#' tarnivel_threads()
#' tarnivel_threads(old)
#' @export
tarnivel_threads <- function(threads) {
  current <- resolve_threads(getOption("tarnivel.threads"))
  if (missing(threads)) return(current)
  if (!is.null(threads)) threads <- as.integer(check_thread_count(threads, "threads"))
  options(tarnivel.threads = threads)
  invisible(current)
}

# The thread count of a call whose `threads` may be left NULL for the
# option's.
argument_threads <- function(threads) {
  resolve_threads(if (is.null(threads)) getOption("tarnivel.threads") else threads)
}

# The thread count a call uses, given its `threads` argument.
resolve_threads <- function(threads, arg = "threads") {
  # A bad default comes from the option, which the message then names.
  if (identical(threads, getOption("tarnivel.threads"))) arg <- "options(tarnivel.threads)"
  n <- if (is.null(threads)) default_threads() else check_thread_count(threads, arg)
  n <- capped_threads(n, available_cpus())
  if (limits_cores()) n <- min(n, 2)
  as.integer(n)
}

check_thread_count <- function(threads, arg) {
  check_number(threads, arg)
  if (threads != round(threads)) abort_arg(arg, "must be a whole number, not ", threads, ".")
  min(threads, .Machine$integer.max)
}

default_threads <- function() {
  set <- c(env_thread_count("OMP_THREAD_LIMIT"), env_thread_count("OMP_NUM_THREADS"))
  if (length(set) > 0) return(min(set))
  cores <- getOption("mc.cores")
  if (is_count(cores)) return(min(cores, available_cpus()))
  available_cpus()
}

is_count <- function(x) is.numeric(x) && length(x) == 1 && !is.na(x) && x >= 1

# The count cut to the CPUs this process may use, said once per session:
# more threads than CPUs only wait for each other, and a count far beyond
# them exhausts the machine's threads.
capped_threads <- local({
  told <- FALSE
  function(n, cpus) {
    if (n <= cpus) return(n)
    if (!told) {
      told <<- TRUE
      asked <- format(n, scientific = FALSE)
      cli::cli_inform(c("i" = paste0("tarnivel runs at most {cpus} thread{?s}, the CPUs this ",
                                     "process may use; {asked} were asked for.")))
    }
    cpus
  }
})

# The CPUs this process may use: affinity, cgroup quotas, the batch
# system's share. parallelly's rules for mc.cores and OMP_* are left out,
# as the count's own precedence takes them. Reading the cgroup files takes
# milliseconds, so once per session.
count_available_cpus <- function() {
  as.integer(parallelly::availableCores(methods = cpu_share_rules))
}
available_cpus <- computed_once(count_available_cpus)

cpu_share_rules <- c("system", "nproc", "cgroups.cpuset", "cgroups.cpuquota",
                     "cgroups2.cpu.max", "Slurm", "PBS", "SGE", "LSF", "PJM")

# OMP_NUM_THREADS may list a count per nesting level: the first is ours.
env_thread_count <- function(name) {
  first <- sub(",.*", "", Sys.getenv(name))
  n <- suppressWarnings(as.integer(first))
  if (is.na(n) || n < 1) integer(0) else n
}

# R CMD check --as-cran sets it, and allows two cores.
limits_cores <- function() {
  limit <- Sys.getenv("_R_CHECK_LIMIT_CORES_")
  nzchar(limit) && !identical(tolower(limit), "false")
}

# A function the routine calls with the share of the work done, or NULL.
# The bar belongs to `frame`, the exported function's, and ends with it;
# cli shows it only once a call has run for a while.
progress_reporter <- function(label, frame = parent.frame()) {
  if (!interactive() || isFALSE(getOption("tarnivel.progress"))) return(NULL)
  bar <- cli::cli_progress_bar(label, total = 1, .envir = frame)
  function(share) cli::cli_progress_update(set = share, id = bar, .envir = frame)
}
