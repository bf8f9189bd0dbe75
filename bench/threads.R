# How the package's threads fit the machine, in one run: the threads a
# call starts under a CPU affinity, a cgroup CPU quota and Slurm's share;
# nlmeans() and estimate_sigma() against one thread and against the
# specified routine, idle, beside one busy process and beside one busy
# process per core; a stack of small frames against another build; and the
# time from a stop (SIGINT, setTimeLimit()) to the call's return. Linux.
#
#   R_LIBS=build/lib Rscript bench/threads.R [RESULTS.md]
#
# TARNIVEL_BASELINE_LIB names a library holding another build of the
# package to time the stack against (same output required), and
# TARNIVEL_EARLIER_LIB optionally an earlier one; without the baseline
# that row is left out, and the stops against it too. Ratios compare runs taken in turns in the same
# run; the load average is printed beside each table. With
# TARNIVEL_BENCH_SMOKE=1 it runs on tiny inputs in seconds and writes to a
# temporary file. TARNIVEL_BENCH_PARTS names the parts to run, a comma
# separated subset of threads,idle,busy,load,stack,builds,overhead,counts,
# stops (all by default); builds, like the stack, needs TARNIVEL_BASELINE_LIB.
# counts is the last table of overhead alone.
# overhead times nlmeans(x), the routine and estimate_sigma(x) idle, beside
# one busy loop and on several thread counts beside one per core, in this
# build and, given TARNIVEL_BASELINE_LIB, the baseline's, taking turns.
# TARNIVEL_BENCH_STOPS names the stops' cases (image,volume,tune,
# estimate,file,files,tiled by default).
library(tarnivel)

smoke <- identical(Sys.getenv("TARNIVEL_BENCH_SMOKE"), "1")
args <- commandArgs(trailingOnly = TRUE)
results_file <- if (smoke) tempfile("threads-", fileext = ".md") else
  if (length(args) > 0) args[1] else "bench/threads-results.md"
reps <- if (smoke) 1L else 5L
parts <- strsplit(Sys.getenv("TARNIVEL_BENCH_PARTS",
                            "threads,idle,busy,load,stack,builds,overhead,stops"),
                  ",")[[1]]
part <- function(name) name %in% parts
cores <- tarnivel_threads()
lines <- character(0)
say <- function(...) {
  text <- paste0(...)
  lines <<- c(lines, text)
  cat(text, "\n", sep = "")
}
load_average <- function() {
  sprintf("load average %s", paste(strsplit(readLines("/proc/loadavg"), " ")[[1]][1:3],
                                   collapse = " "))
}

# --- Test images: the sample photographs, cropped or tiled to size. -----

photo <- function(name) read_image(system.file("extdata", name, package = "tarnivel"))
tile_to <- function(x, height, width) {
  rows <- (seq_len(height) - 1) %% dim(x)[1] + 1
  cols <- (seq_len(width) - 1) %% dim(x)[2] + 1
  if (length(dim(x)) == 2) x[rows, cols] else x[rows, cols, , drop = FALSE]
}
# On the 8-bit grid, as the specified routine takes them.
noisy <- function(x, seed = 1) {
  set.seed(seed)
  round(pmin(pmax(add_noise(x, 20 / 255), 0), 1) * 255) / 255
}
side <- function(n) if (smoke) 64L else n
images <- list(
  "256x256 grey" = noisy(tile_to(photo("camera.png"), side(256), side(256))),
  "512x512 grey" = noisy(tile_to(photo("camera.png"), side(512), side(512))),
  "512x512 colour" = noisy(tile_to(photo("astronaut.png"), side(512), side(512))),
  "3000x2000 colour" = noisy(tile_to(photo("astronaut.png"), side(2000), side(3000)))
)

# --- Timing. --------------------------------------------------------------

# Wall and CPU (user + system, all threads) seconds of one call; the wall
# time from the clock, as proc.time() counts whole milliseconds.
# system.time()'s own collection first would count in the wall time.
timed <- function(f) {
  start <- Sys.time()
  t <- system.time(f(), gcFirst = FALSE)
  c(wall = as.numeric(Sys.time() - start, units = "secs"),
    cpu = t[["user.self"]] + t[["sys.self"]])
}

# Medians over `reps` turns of each of the named functions, taken in turns.
in_turns <- function(fs, turns = reps) {
  for (f in fs) f()  # warm-up
  runs <- lapply(seq_len(turns), function(i) lapply(fs, timed))
  lapply(setNames(names(fs), names(fs)), function(n) {
    apply(do.call(rbind, lapply(runs, `[[`, n)), 2, stats::median)
  })
}

# The specified routine on x's 8-bit samples with nlmeans()'s preset row
# for `sigma` (in [0, 1] units).
routine_for <- function(x, sigma) {
  d <- dim(x)
  channels <- if (length(d) == 3) d[3] else 1L
  planes <- if (channels == 1) t(x) else aperm(x, c(2, 1, 3))
  pixels <- as.integer(round(planes * 255))
  function() {
    .Call("_tarnivel_rcpp_nlmeans", pixels, d[2], d[1], channels, sigma * 255, TRUE, 0L, 0L, 0,
          PACKAGE = "tarnivel")
  }
}

# Plain busy loops at normal priority, one per process.
start_busy <- function(n) {
  lapply(seq_len(n), function(i) processx::process$new("sh", c("-c", "while :; do :; done")))
}
stop_busy <- function(busy) for (p in busy) p$kill()

# --- 1. Threads started under an affinity, a quota and Slurm. -----------

child_script <- tempfile(fileext = ".R")
writeLines(c(
  "library(tarnivel)",
  "x <- matrix(runif(1024 * 1024), 1024)",
  "cat('threads', tarnivel_threads(), '\\n')",
  "cat('before', length(list.files('/proc/self/task')), '\\n')",
  sprintf("end <- Sys.time() + %g", if (smoke) 0.3 else 2),
  "while (Sys.time() < end) nlmeans(x, sigma = 0.1)"
), child_script)

# The most tasks seen in the child while it runs, sampled every 2 ms.
threads_seen <- function(command, args, env = character(0)) {
  child <- processx::process$new(command, args, env = c("current", env), stdout = "|")
  most <- 0L
  while (child$is_alive()) {
    tasks <- length(list.files(sprintf("/proc/%d/task", child$get_pid())))
    most <- max(most, tasks)
    Sys.sleep(0.002)
  }
  out <- child$read_all_output_lines()
  field <- function(name) as.integer(sub(paste0("^", name, " "), "", grep(paste0("^", name), out,
                                                                       value = TRUE)))
  c(threads = field("threads"), before = field("before"), most = most)
}

rscript <- file.path(R.home("bin"), "Rscript")

# A cgroup goes with rmdir, its control files with it; unlink() keeps
# directories.
remove_group <- function(dir) invisible(system2("rmdir", dir))

# A cgroup of 2 CPUs' quota, v2 where the cpu controller is there, else v1.
quota_group <- function() {
  v2 <- c("/sys/fs/cgroup", "/sys/fs/cgroup/unified")
  for (root in v2) {
    controllers <- file.path(root, "cgroup.controllers")
    if (file.exists(controllers) && "cpu" %in% strsplit(readLines(controllers), " ")[[1]]) {
      dir <- file.path(root, "tarnivel-bench")
      if (!dir.create(dir, showWarnings = FALSE) && !dir.exists(dir)) next
      ok <- tryCatch({
        writeLines("200000 100000", file.path(dir, "cpu.max"))
        TRUE
      }, error = function(e) FALSE, warning = function(w) FALSE)
      if (ok) return(list(dir = dir, procs = "cgroup.procs", kind = "cgroup v2 cpu.max 2 CPUs"))
      remove_group(dir)
    }
  }
  root <- "/sys/fs/cgroup/cpu"
  if (!file.exists(file.path(root, "cpu.cfs_quota_us"))) return(NULL)
  dir <- file.path(root, "tarnivel-bench")
  dir.create(dir, showWarnings = FALSE)
  ok <- tryCatch({
    writeLines("100000", file.path(dir, "cpu.cfs_period_us"))
    writeLines("200000", file.path(dir, "cpu.cfs_quota_us"))
    TRUE
  }, error = function(e) FALSE, warning = function(w) FALSE)
  if (!ok) return(NULL)
  list(dir = dir, procs = "tasks", kind = "cgroup v1 cpu.cfs_quota_us 2 CPUs (no v2 cpu controller)")
}

threads_table <- function() {
  say("## Threads started\n\n", load_average(), "\n")
  say("| setting | tarnivel_threads() | tasks before the first call | most tasks during calls |")
  say("|---|---|---|---|")
  row <- function(label, seen) {
    say(sprintf("| %s | %d | %d | %d |", label, seen[["threads"]], seen[["before"]],
                seen[["most"]]))
  }
  row("none", threads_seen(rscript, child_script))
  if (nzchar(Sys.which("taskset"))) {
    row("taskset -c 0,1", threads_seen("taskset", c("-c", "0,1", rscript, child_script)))
  }
  row("SLURM_CPUS_PER_TASK=2", threads_seen(rscript, child_script,
                                            c(SLURM_CPUS_PER_TASK = "2", SLURM_JOB_ID = "1")))
  group <- tryCatch(quota_group(), error = function(e) NULL)
  if (is.null(group)) {
    say("| cgroup quota | not available here | | |")
  } else {
    on.exit(remove_group(group$dir), add = TRUE)
    inside <- sprintf("echo $$ > %s && exec %s %s", file.path(group$dir, group$procs), rscript,
                      child_script)
    row(group$kind, threads_seen("sh", c("-c", inside)))
  }
  say("")
}

# --- 2. Against one thread and the routine, idle and under load. --------

versus_routine <- function(label) {
  say("## nlmeans(x) and estimate_sigma(x) against the specified routine, ", label, "\n\n",
      load_average(), "\n")
  say("| image | nlmeans(x) | routine | ratio | CPU nlmeans(x) | CPU routine | CPU ratio |",
      " estimate_sigma(x) | estimate / routine |")
  say("|---|---|---|---|---|---|---|---|---|")
  for (name in names(images)) {
    x <- images[[name]]
    sigma <- estimate_sigma(x)
    t <- in_turns(list(nlmeans = function() nlmeans(x), routine = routine_for(x, sigma),
                       estimate = function() estimate_sigma(x)))
    say(sprintf("| %s | %.1f ms | %.1f ms | %.2f | %.0f ms | %.0f ms | %.2f | %.2f ms | %.3f |",
                name, 1e3 * t$nlmeans[["wall"]], 1e3 * t$routine[["wall"]],
                t$nlmeans[["wall"]] / t$routine[["wall"]], 1e3 * t$nlmeans[["cpu"]],
                1e3 * t$routine[["cpu"]], t$nlmeans[["cpu"]] / t$routine[["cpu"]],
                1e3 * t$estimate[["wall"]], t$estimate[["wall"]] / t$routine[["wall"]]))
  }
  say("")
}

counts_under_load <- function() {
  busy <- start_busy(if (smoke) 1L else parallel::detectCores())
  on.exit(stop_busy(busy))
  Sys.sleep(1)
  say("## Thread counts beside one busy loop per core\n\n", load_average(), "\n")
  say("| image | call | default (", cores, ") | fastest count | its time | default / 1 thread |",
      " default / fastest |")
  say("|---|---|---|---|---|---|---|")
  for (name in setdiff(names(images), "256x256 grey")) {
    x <- images[[name]]
    sigma <- estimate_sigma(x)
    big <- prod(dim(x)) > 4e6
    counts <- unique(c(1L, 2L, if (!big) 4L, if (!big) 8L, cores))
    for (call in c("nlmeans", "estimate_sigma")) {
      fs <- lapply(counts, function(n) {
        if (call == "nlmeans") function() nlmeans(x, sigma = sigma, threads = n)
        else function() estimate_sigma(x, threads = n)
      })
      names(fs) <- counts
      # Short calls in many turns: one time slice lost to a busy loop is
      # a large part of one.
      t <- vapply(in_turns(fs, if (big) min(reps, 3L) else 3L * reps), `[[`, numeric(1), "wall")
      fastest <- names(which.min(t))
      default <- t[[as.character(cores)]]
      say(sprintf("| %s | %s | %.1f ms | %s | %.1f ms | %.2f | %.2f |", name, call, 1e3 * default,
                  fastest, 1e3 * min(t), default / t[["1"]], default / min(t)))
    }
  }
  say("")
}

# --- 3. A stack of small frames against another build. -------------------

# The builds the stack is timed on, this one last: the baseline and, where
# TARNIVEL_EARLIER_LIB names one, an earlier build still.
stack_builds <- function() {
  earlier <- Sys.getenv("TARNIVEL_EARLIER_LIB")
  c(baseline = Sys.getenv("TARNIVEL_BASELINE_LIB"), if (nzchar(earlier)) c(earlier = earlier),
    "this build" = .libPaths()[1])
}

stack_row <- function() {
  if (!nzchar(Sys.getenv("TARNIVEL_BASELINE_LIB"))) return(invisible())
  frames <- if (smoke) 4L else 64L
  stack <- noisy(tile_to(photo("astronaut.png"), 96, 96 * frames))
  stack <- aperm(array(stack, c(96, 96, frames, 3)), c(1, 2, 4, 3))
  builds <- stack_builds()
  sessions <- lapply(builds, function(lib) {
    session <- callr::r_session$new(callr::r_session_options(libpath = c(lib, .libPaths())))
    session$run(function(stack) {
      library(tarnivel)
      assign("stack", stack, envir = globalenv())
      # The parameters given, so that all builds do the same work whatever
      # their defaults.
      assign("denoised", function() {
        nlmeans(stack, sigma = 20 / 255, window = 1, bloc = 10, filter = 0.6)
      }, envir = globalenv())
      denoised()  # warm-up
    }, list(stack = stack))
    session
  })
  on.exit(for (s in sessions) s$close())
  one_call <- function(session) session$run(function() {
    system.time(denoised())[["elapsed"]]
  })
  say("## A stack of ", frames, " frames of 96x96 colour\n\n", load_average(), "\n")
  # One call of each build after another, so that the load falls on all alike.
  t <- replicate(if (smoke) 1L else 4L * reps, vapply(sessions, one_call, numeric(1)))
  m <- apply(matrix(t, nrow = length(builds)), 1, stats::median)
  outputs <- lapply(sessions, function(s) s$run(function() denoised()))
  this <- length(builds)
  # The samples: a later build may say more of its parameters.
  same <- function(a, b) identical(dim(a), dim(b)) && identical(c(a), c(b))
  say("| build | median | this build's speed-up | samples identical to this build's |")
  say("|---|---|---|---|")
  for (b in seq_along(builds))
    say(sprintf("| %s | %.1f ms | %.2fx | %s |", names(builds)[b], 1e3 * m[b], m[b] / m[this],
                same(outputs[[b]], outputs[[this]])))
  say("\n", load_average(), "\n")
}

# --- 3b. nlmeans(x) and estimate_sigma(x) against another build. --------

# One R session per build, each holding the images, the routine's call of
# each (with the sigma its nlmeans(x) estimates) and timed(), asked in turns.
build_sessions <- function(libs) {
  lapply(libs, function(lib) {
    session <- callr::r_session$new(callr::r_session_options(libpath = c(lib, .libPaths())))
    session$run(function(images, routine_for, timed) {
      library(tarnivel)
      environment(routine_for) <- environment(timed) <- globalenv()
      assign("images", images, envir = globalenv())
      assign("timed", timed, envir = globalenv())
      assign("routines", lapply(images, function(x) routine_for(x, estimate_sigma(x))),
             envir = globalenv())
    }, list(images = images, routine_for = routine_for, timed = timed))
    session
  })
}

# Seconds of one call of `what` on image `name` in `session`.
call_seconds <- function(session, name, what) {
  session$run(function(name, what) {
    x <- images[[name]]
    f <- if (what == "nlmeans") function() nlmeans(x) else function() estimate_sigma(x)
    system.time(f())[["elapsed"]]
  }, list(name = name, what = what))
}

versus_build <- function(label) {
  baseline <- Sys.getenv("TARNIVEL_BASELINE_LIB")
  if (!nzchar(baseline)) return(invisible())
  sessions <- build_sessions(c(baseline = baseline, this = .libPaths()[1]))
  on.exit(for (s in sessions) s$close())
  turns <- if (smoke) 1L else 11L
  say("## nlmeans(x) and estimate_sigma(x) against the baseline build, ", label, "\n\n",
      load_average(), "\n")
  say("| image | call | baseline | this build | this / baseline |\n|---|---|---|---|---|")
  for (name in names(images)) for (what in c("nlmeans", "estimate_sigma")) {
    for (s in sessions) call_seconds(s, name, what)  # warm-up
    t <- replicate(turns, vapply(sessions, call_seconds, numeric(1), name, what))
    m <- apply(matrix(t, nrow = 2), 1, stats::median)
    say(sprintf("| %s | %s(x) | %.1f ms | %.1f ms | %.2f |", name, what, 1e3 * m[1], 1e3 * m[2],
                m[2] / m[1]))
  }
  say("\n", load_average(), "\n")
}

# --- 3c. What users call against the routine, both builds in turns. ----

# Wall and CPU seconds of nlmeans(x), the routine and estimate_sigma(x) on
# image `name` in `session`, one after another.
overhead_turn <- function(session, name) {
  session$run(function(name) {
    x <- images[[name]]
    fs <- list(nlmeans = function() nlmeans(x), routine = routines[[name]],
               estimate = function() estimate_sigma(x))
    # In a new order each turn, so that none always follows the same one.
    t <- lapply(fs[sample(names(fs))], timed)
    do.call(rbind, t[names(fs)])
  }, list(name = name))
}

# Wall seconds of `what` (nlmeans(x) or estimate_sigma(x)) on image `name`
# in `session` for each of the thread `counts`.
counts_turn <- function(session, name, what, counts) {
  session$run(function(name, what, counts) {
    x <- images[[name]]
    order <- sample(seq_along(counts))
    t <- vapply(counts[order], function(n) {
      f <- if (what == "nlmeans") function() nlmeans(x, threads = n) else
        function() estimate_sigma(x, threads = n)
      timed(f)[["wall"]]
    }, numeric(1))
    t[order(order)]
  }, list(name = name, what = what, counts = counts))
}

# Medians over turns, each turn asking every session once, in order.
session_medians <- function(sessions, turns, ask) {
  for (s in sessions) ask(s)  # warm-up
  runs <- lapply(seq_len(turns), function(i) lapply(sessions, ask))
  lapply(seq_along(sessions), function(b) {
    apply(simplify2array(lapply(runs, `[[`, b)), seq_along(dim(as.array(runs[[1]][[b]]))),
          stats::median)
  })
}

overhead_table <- function(sessions, label) {
  say("## nlmeans(x) and estimate_sigma(x) against the specified routine, ", label,
      ", both builds\n\n", load_average(), "\n")
  say("| image | build | nlmeans(x) | routine | ratio | CPU nlmeans(x) | CPU routine | CPU ratio |",
      " estimate_sigma(x) | estimate / routine |")
  say("|---|---|---|---|---|---|---|---|---|---|")
  for (name in names(images)) {
    big <- prod(dim(images[[name]])) > 4e6
    m <- session_medians(sessions, if (smoke) 1L else if (big) 5L else 11L,
                         function(s) overhead_turn(s, name))
    for (b in seq_along(sessions)) {
      t <- m[[b]]
      say(sprintf("| %s | %s | %.1f ms | %.1f ms | %.2f | %.0f ms | %.0f ms | %.2f | %.1f ms | %.2f |",
                  name, names(sessions)[b], 1e3 * t["nlmeans", "wall"], 1e3 * t["routine", "wall"],
                  t["nlmeans", "wall"] / t["routine", "wall"], 1e3 * t["nlmeans", "cpu"],
                  1e3 * t["routine", "cpu"], t["nlmeans", "cpu"] / t["routine", "cpu"],
                  1e3 * t["estimate", "wall"], t["estimate", "wall"] / t["routine", "wall"]))
    }
  }
  say("\n", load_average(), "\n")
}

overhead_counts_table <- function(sessions) {
  say("## nlmeans(x) and estimate_sigma(x) on thread counts beside one busy loop per core, ",
      "both builds\n\n", load_average(), "\n")
  say("| image | call | build | default (", cores, ") | 1 thread | fastest count | its time |",
      " default / 1 thread | default / fastest |")
  say("|---|---|---|---|---|---|---|---|---|")
  for (name in setdiff(names(images), "256x256 grey")) {
    big <- prod(dim(images[[name]])) > 4e6
    counts <- unique(c(cores, 1L, 2L, if (!big) 4L, if (!big) 8L))
    for (what in c("nlmeans", "estimate_sigma")) {
      m <- session_medians(sessions, if (smoke) 1L else if (big) 3L else 11L,
                           function(s) counts_turn(s, name, what, counts))
      for (b in seq_along(sessions)) {
        t <- setNames(m[[b]], counts)
        say(sprintf("| %s | %s(x) | %s | %.1f ms | %.1f ms | %s | %.1f ms | %.2f | %.2f |", name,
                    what, names(sessions)[b], 1e3 * t[[1]], 1e3 * t[["1"]], names(which.min(t)),
                    1e3 * min(t), t[[1]] / t[["1"]], t[[1]] / min(t)))
      }
    }
  }
  say("\n", load_average(), "\n")
}

# Idle, beside one busy loop and beside one per core, this build and the
# baseline's (if given) taking turns.
overhead_tables <- function() {
  baseline <- Sys.getenv("TARNIVEL_BASELINE_LIB")
  sessions <- build_sessions(c(if (nzchar(baseline)) c(baseline = baseline),
                               "this build" = .libPaths()[1]))
  on.exit(for (s in sessions) s$close())
  overhead_table(sessions, "idle")
  busy <- start_busy(1)
  overhead_table(sessions, "beside one busy loop")
  stop_busy(busy)
  counts_tables(sessions)
}

# The thread counts beside one busy loop per core alone, both builds.
counts_tables <- function(sessions = NULL) {
  if (is.null(sessions)) {
    baseline <- Sys.getenv("TARNIVEL_BASELINE_LIB")
    sessions <- build_sessions(c(if (nzchar(baseline)) c(baseline = baseline),
                                 "this build" = .libPaths()[1]))
    on.exit(for (s in sessions) s$close())
  }
  busy <- start_busy(if (smoke) 1L else parallel::detectCores())
  Sys.sleep(1)
  overhead_counts_table(sessions)
  stop_busy(busy)
}

# --- 4. Stop latency. -----------------------------------------------------

stop_cases <- function() {
  n <- if (smoke) 200L else 2000L
  colour <- noisy(tile_to(photo("astronaut.png"), n, n))
  grey <- noisy(tile_to(photo("camera.png"), n, n))
  d <- if (smoke) c(40L, 40L, 10L) else c(300L, 300L, 75L)
  volume <- array(noisy(tile_to(photo("camera.png"), d[1], d[2] * d[3])), d)
  # The file functions read these; a folder of three for nlmeans_files().
  folder <- tempfile("stops-")
  dir.create(folder)
  png <- file.path(folder, sprintf("%d.png", 1:3))
  for (path in png) write_image(colour, path)
  tif <- tempfile(fileext = ".tif")
  write_image(colour, tif)
  big <- if (smoke) 500L else 6000L
  cases <- list(
    "2000x2000 colour, bloc 200" = list(x = colour, call = function(x)
      nlmeans(x, sigma = 20 / 255, bloc = 200)),
    "300x300x75 volume, bloc 30" = list(x = volume, call = function(x)
      nlmeans(x, sigma = 20 / 255, volume = TRUE, bloc = 30)),
    "2000x2000 grey, tune = TRUE" = list(x = grey, call = function(x)
      nlmeans(x, sigma = 20 / 255, tune = TRUE)),
    # Made in the child, as it is too large to send.
    "6000x6000 colour, estimate_sigma(threads = 1)" = list(x = big, make = function(n) {
      set.seed(1)
      x <- stats::runif(3 * n * n)
      dim(x) <- c(n, n, 3)
      x
    }, call = function(x) estimate_sigma(x, threads = 1)),
    "nlmeans_file(), 2000x2000 colour PNG, bloc 200" = list(x = png[1], make = loaded,
      call = function(x) nlmeans_file(x, tempfile(fileext = ".png"), sigma = 20 / 255,
                                      bloc = 200)),
    "nlmeans_files(), three of them, bloc 200" = list(x = folder, make = loaded,
      call = function(x) nlmeans_files(x, tempfile(), pattern = "[.]png$", sigma = 20 / 255,
                                       bloc = 200)),
    "nlmeans_file(memory = 0.02), tiled TIFF, bloc 200" = list(x = tif, make = loaded,
      call = function(x) nlmeans_file(x, tempfile(fileext = ".tif"), sigma = 20 / 255,
                                      bloc = 200, memory = 0.02))
  )
  # TARNIVEL_BENCH_STOPS: a comma separated subset of
  # image,volume,tune,estimate,file,files,tiled.
  kinds <- c("image", "volume", "tune", "estimate", "file", "files", "tiled")
  wanted <- strsplit(Sys.getenv("TARNIVEL_BENCH_STOPS", paste(kinds, collapse = ",")), ",")[[1]]
  cases[kinds %in% wanted]
}

# The packages the file functions use, loaded before the call: a time
# limit reached while one loads is caught within its own loading (terra's),
# and R lifts a limit once reached.
loaded <- function(x) {
  for (p in c("png", "tiff", "terra", "future.apply", "progressr"))
    suppressPackageStartupMessages(requireNamespace(p, quietly = TRUE))
  x
}

# The case's input, made where the call runs when it says how.
case_input <- function(case) if (is.null(case$make)) case$x else case$make(case$x)

# Seconds from SIGINT, sent a second into each call, to the call's return,
# with the package from library `lib`.
interrupt_latencies <- function(case, lib, reps) {
  child <- callr::r_bg(function(case, reps, case_input) {
    library(tarnivel)
    x <- case_input(case)
    for (i in seq_len(reps)) {
      cat("started\n")
      outcome <- tryCatch({
        case$call(x)
        "finished"
      }, interrupt = function(e) "interrupted")
      cat(outcome, "\n")
    }
  }, list(case = case, reps = reps, case_input = case_input), stdout = "|",
  libpath = c(lib, .libPaths()))
  on.exit(child$kill())
  pending <- character(0)
  last_outcome <- ""
  wait_for <- function(pattern) {
    repeat {
      hit <- grep(pattern, pending)
      if (length(hit) > 0) {
        last_outcome <<- pending[hit[1]]
        pending <<- pending[-seq_len(hit[1])]
        return(Sys.time())
      }
      # A child that ended may still hold its last lines.
      if (!child$is_alive()) {
        pending <<- c(pending, child$read_all_output_lines())
        if (length(grep(pattern, pending)) == 0) stop("the child ended: ", child$read_all_error())
        next
      }
      child$poll_io(60000)
      pending <<- c(pending, child$read_output_lines())
    }
  }
  vapply(seq_len(reps), function(i) {
    wait_for("^started")
    Sys.sleep(if (smoke) 0.1 else 1)
    sent <- Sys.time()
    child$interrupt()
    # A call that ended before the signal has no latency to show.
    back <- wait_for("^(interrupted|finished)")
    if (grepl("^finished", last_outcome)) return(NA_real_)
    as.numeric(difftime(back, sent, units = "secs"))
  }, numeric(1))
}

# Seconds from the call's start to its return under setTimeLimit(elapsed = 1).
time_limit_returns <- function(case, lib, reps) {
  callr::r(function(case, reps, case_input) {
    library(tarnivel)
    x <- case_input(case)
    vapply(seq_len(reps), function(i) {
      took <- system.time(tryCatch({
        setTimeLimit(elapsed = 1, transient = TRUE)
        case$call(x)
      }, error = function(e) NULL))[["elapsed"]]
      setTimeLimit()
      took
    }, numeric(1))
  }, list(case = case, reps = reps, case_input = case_input), libpath = c(lib, .libPaths()))
}

# Each build's latencies, one turn of each build after another.
stop_latencies <- function(case, libs) {
  turns <- lapply(seq_len(reps), function(i) lapply(libs, function(lib)
    list(signal = interrupt_latencies(case, lib, 1L), limit = time_limit_returns(case, lib, 1L))))
  lapply(seq_along(libs), function(b) lapply(c(signal = "signal", limit = "limit"), function(k)
    vapply(turns, function(turn) turn[[b]][[k]], numeric(1))))
}

# Calls that ended before the signal have no latency; said when all did.
latency <- function(seconds, summary) {
  seconds <- seconds[!is.na(seconds)]
  if (length(seconds) == 0) "ended before it" else sprintf("%.2f s", summary(seconds))
}

stop_table <- function() {
  baseline <- Sys.getenv("TARNIVEL_BASELINE_LIB")
  libs <- c("this build" = .libPaths()[1], if (nzchar(baseline)) c(baseline = baseline))
  say("## Stops\n\n", load_average(), "\n")
  say("| call | build | SIGINT to return, median | worst | setTimeLimit(elapsed = 1): return at,",
      " median | worst |")
  say("|---|---|---|---|---|---|")
  cases <- stop_cases()
  for (name in names(cases)) {
    seen <- stop_latencies(cases[[name]], libs)
    for (b in seq_along(libs)) {
      signal <- seen[[b]]$signal
      limit <- seen[[b]]$limit
      say(sprintf("| %s | %s | %s | %s | %.2f s | %.2f s |", name, names(libs)[b],
                  latency(signal, stats::median), latency(signal, max), stats::median(limit),
                  max(limit)))
    }
  }
  say("\n", load_average(), "\n")
}

say("# Threads on the machine they run on\n")
say("Run ", format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC"), " on ",
    parallel::detectCores(), " cores; default thread count ", cores,
    if (smoke) " (smoke run)", ".\n")
if (part("threads")) threads_table()
if (part("idle")) versus_routine("idle")
if (part("busy")) {
  busy <- start_busy(1)
  versus_routine("beside one busy loop")
  stop_busy(busy)
}
if (part("load")) counts_under_load()
if (part("stack")) stack_row()
if (part("builds")) {
  versus_build("idle")
  busy <- start_busy(1)
  versus_build("beside one busy loop")
  stop_busy(busy)
}
if (part("overhead")) overhead_tables()
if (part("counts") && !part("overhead")) counts_tables()
if (part("stops")) stop_table()
writeLines(lines, results_file)
cat("written to", results_file, "\n")
