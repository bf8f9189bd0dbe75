# The viewer's whole-image runs, each in an R process of its own so that
# previews go on meanwhile; the process writes its share done to a file
# that the app reads, and is killed when its session ends.

# `depth_scale` is NULL for an image, a number for a volume.
start_job <- function(kind, frame, parameters, white, depth_scale = NULL) {
  dir <- tempfile("tarnivel-viewer-")
  dir.create(dir)
  input <- file.path(dir, "frame.rds")
  saveRDS(frame, input, compress = FALSE)
  progress <- file.path(dir, "progress")
  # Supervised: the run ends with the app's process, however that ends.
  process <- callr::r_bg(viewer_job, list(kind, input, progress, parameters, white, depth_scale),
                         package = TRUE, supervise = TRUE)
  list(kind = kind, process = process, dir = dir, progress = progress,
       parameters = parameters, started = Sys.time())
}

# Runs in the job's process: the denoised frame and the parameters used.
viewer_job <- function(kind, input, progress, parameters, white, depth_scale = NULL) {
  frame <- readRDS(input)
  report <- function(share) writeLines(format(share), progress)
  if (kind == "tune") {
    result <- nlmeans(frame, sigma = parameters$sigma, white = white, tune = TRUE)
    used <- attr(result, "nlmeans")
    parameters <- list(sigma = parameters$sigma, window = as.integer(used$window),
                       bloc = as.integer(used$bloc), filter = used$filter)
  } else if (!is.null(depth_scale)) {
    result <- denoise_volume(frame, parameters$sigma, parameters$window, parameters$bloc,
                             parameters$filter, white, depth_scale, 0L, report)
  } else {
    result <- denoise_in_passes(frame, parameters$sigma, parameters$window, parameters$bloc,
                                parameters$filter, white, 0L, report,
                                chosen_passes(NULL, parameters$sigma))
  }
  attributes(result) <- list(dim = dim(result))
  list(image = result, parameters = parameters)
}

# "running", "done" or "failed", with what to say.
job_state <- function(job) {
  seconds <- as.numeric(difftime(Sys.time(), job$started, units = "secs"))
  label <- if (job$kind == "tune") "Tuning" else "Denoising the whole image"
  if (job$process$is_alive()) {
    share <- if (file.exists(job$progress)) {
      suppressWarnings(as.numeric(readLines(job$progress, warn = FALSE)[1]))
    }
    done <- if (length(share) == 1 && !is.na(share)) sprintf(" %d%%,", round(100 * share)) else ""
    return(list(state = "running", text = sprintf("%s:%s %.0f s", label, done, seconds)))
  }
  result <- tryCatch(job$process$get_result(), error = function(e) e)
  if (inherits(result, "error")) {
    reason <- conditionMessage(if (is.null(result$parent)) result else result$parent)
    return(list(state = "failed", text = paste(label, "failed:", reason)))
  }
  list(state = "done", text = sprintf("%s: done in %.1f s", label, seconds), result = result)
}

stop_job <- function(job) {
  if (is.null(job)) return(invisible())
  job$process$kill()
  unlink(job$dir, recursive = TRUE)
}
