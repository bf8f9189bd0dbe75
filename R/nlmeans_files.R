#' Denoise many image files
#'
#' Denoises every image of a folder, or a vector of paths, with
#' [nlmeans_file()], spread over the workers of the user's [future::plan()]:
#' sequentially by default, on local worker processes, on a cluster of
#' machines or through an HPC scheduler. A file that fails is reported, not
#' fatal, and a rerun resumes an interrupted batch.
#'
#' @param input A folder, or a character vector of file paths.
#' @param output_dir The folder the results go to, created when missing.
#'   Each output has the input's path relative to `input` (for a vector of
#'   paths: relative to the deepest folder they share), as written: a
#'   linked sub-folder keeps its own name. Outputs stay inside
#'   `output_dir`: one that a symbolic link there would send elsewhere is
#'   skipped, with the reason in its row.
#' @param ... Further arguments of [nlmeans_file()] and [nlmeans()]
#'   (`sigma`, `window`, `bloc`, `filter`, ...), named, the same for every
#'   file; they are checked before any file is read. `sigma` is estimated
#'   per file when not given.
#' @param pattern Regular expression the names of files in an `input`
#'   folder must match (case ignored); by default the image extensions.
#' @param recursive Whether to look into the subfolders of an `input`
#'   folder, following links to folders but for one that leads back to a
#'   folder being searched (a loop, which a warning names). Files inside
#'   `output_dir` are never taken as input: images there are taken as
#'   earlier outputs.
#' @param overwrite Whether an output that exists already is replaced. When
#'   `FALSE`, the file is skipped, so rerunning a batch does only what is
#'   missing. An output is never an input file, and `TRUE` never replaces
#'   an existing file inside the `input` folder (as an `output_dir` inside
#'   it would): both are refused before any work.
#' @param threads Threads per file. By default each worker takes its share
#'   of the cores: `floor(cores / workers)`, at least 1, with the CPUs the
#'   calling session may use (see [tarnivel_threads()]) and the workers of
#'   the plan (`future::nbrOfWorkers()`); with a single worker, the default
#'   of [nlmeans_file()].
#' @param reference A folder of clean images under the same relative names
#'   as the inputs: the PSNR of each output against its reference is
#'   reported. `NULL` for none.
#' @param format `NULL` to keep each input's format, or `"png"`, `"jpeg"`
#'   or `"tiff"` to write every output in that one.
#'
#' @return A data frame with one row per input file, in the order of the
#'   inputs, with a warning when some files failed:
#'   * `input`, `output`: the paths.
#'   * `status`: `"denoised"`, `"skipped"` (the output existed, or a link
#'     would take it out of `output_dir`) or `"failed"`.
#'   * `error`: why the file failed or was kept out of `output_dir`, or why
#'     its PSNR is missing; `NA` otherwise.
#'   * `sigma`, `window`, `bloc`, `filter`: list columns holding what was
#'     used, one value per frame; `NULL` where the file was not denoised.
#'   * `seconds`: the wall time the file took.
#'   * `psnr`: the PSNR of the output against its reference (see [psnr()]),
#'     over all frames of a stack; `NA` without a reference file or where
#'     the file was not denoised.
#'
#' @details
#' **Plans.** The files are spread with [future.apply::future_lapply()]
#' over whatever [future::plan()] is set: `plan(multisession, workers = 4)`
#' on one machine, `plan(cluster, workers = cl)` on a cluster made by
#' [parallelly::makeClusterPSOCK()], `plan(future.batchtools::batchtools_slurm)`
#' on a Slurm cluster. Every file is denoised on its own, with the same
#' arguments, so the outputs do not depend on the plan or on the number of
#' workers. Without future.apply installed the files are denoised one after
#' another in this session, and a plan with several workers is refused.
#' Workers must see `output_dir` (and `reference`) under the same paths as
#' this session: on a cluster, a shared file system.
#'
#' **Threads.** The default share suits workers on this machine. Workers
#' on other machines, or jobs of a scheduler, each with cores of their own,
#' should be given `threads` explicitly (the cores of one job).
#'
#' **Progress** is reported through progressr, when it is installed: wrap
#' the call in [progressr::with_progress()] or set
#' [progressr::handlers()]`(global = TRUE)` to see it, also from remote
#' workers.
#'
#' **Writes** go through [nlmeans_file()]: each output is written to a
#' temporary file beside it and renamed over it, so an interrupted batch
#' leaves no partial file, and a rerun with `overwrite = FALSE` carries on
#' where it stopped. A file that fails is tried again on a rerun.
#'
#' @seealso [nlmeans_file()], [nlmeans()], [psnr()].
#' @examples
#' photo <- read_image(system.file("extdata", "camera.png", package = "tarnivel"))
#' input <- tempfile("noisy")
#' dir.create(input)
#' set.seed(1)
#' for (i in 1:2) {
#'   crop <- photo[1:32 + 32 * i, 1:32]
#'   write_image(add_noise(crop, 10 / 255), file.path(input, paste0(i, ".png")))
#' }
#' output <- tempfile("denoised")
#' result <- nlmeans_files(input, output, bloc = 2, threads = 1)
#' result[c("input", "status", "seconds")]
#' nlmeans_files(input, output)$status   # already there: skipped
#' unlink(c(input, output), recursive = TRUE)
#' @export
nlmeans_files <- function(input, output_dir, ..., pattern = NULL, recursive = FALSE,
                          overwrite = FALSE, threads = NULL, reference = NULL, format = NULL) {
  check_flag(overwrite, "overwrite")
  check_flag(recursive, "recursive")
  if (!is.null(threads)) check_thread_count(threads, "threads")
  if (!is.null(reference)) check_folder(reference, "reference")
  extension <- if (is.null(format)) NULL else format_extension(format)
  arguments <- check_batch_arguments(list(...), format)
  check_path(output_dir, "output_dir")
  jobs <- batch_jobs(input, output_dir, pattern, recursive, extension, reference)
  check_outputs_spare_inputs(jobs, input, overwrite)
  make_output_folders(output_dir)
  # Folders are made only where no link leads out of output_dir.
  jobs$leads_out <- links_out(jobs$output, output_dir)
  make_output_folders(dirname(jobs$output[is.na(jobs$leads_out)]))
  workers <- batch_workers()
  options <- list(arguments = arguments, overwrite = overwrite,
                  threads = worker_threads(threads, workers, available_cpus()))
  rows <- spread_files(unname(split(jobs, seq_len(nrow(jobs)))), options)
  result <- batch_result(jobs, rows)
  failed <- sum(result$status == "failed")
  if (failed > 0) {
    warning(failed, " of ", nrow(result), " files failed; the `error` column says why.",
            call. = FALSE)
  }
  result
}

# What every file shares is checked once, here: a mistake in it would
# otherwise fail each file alike, one by one.
check_batch_arguments <- function(arguments, format) {
  named <- names(arguments)
  if (length(arguments) > 0 && (is.null(named) || !all(nzchar(named)))) {
    abort_arg("...", "must be named arguments of nlmeans_file() or nlmeans().")
  }
  refuse_white(arguments)
  # The files go to the workers already; a raster's filename is no file's.
  known <- setdiff(union(names(formals(nlmeans_file)), names(formals(nlmeans))),
                   c("input", "output", "x", "...", "overwrite", "threads", "white", "parallel",
                     "filename"))
  unknown <- setdiff(named, known)
  if (length(unknown) > 0) {
    abort_arg(unknown[1], "is not an argument of nlmeans_file() or nlmeans().")
  }
  a <- arguments
  # A stack takes one sigma per frame: only the values can be checked here.
  if (!is.null(a$sigma)) check_sigma(a$sigma, max(1, length(a$sigma)))
  check_given_parameters(a$window, a$bloc, a$filter)
  if (!is.null(a$tune)) check_flag(a$tune, "tune")
  if (!is.null(a$passes)) check_passes(a$passes)
  # Without `format` each file keeps its own; TIFF holds every depth there is.
  check_write_options(if (is.null(format)) "tiff" else format,
                      if (is.null(a$quality)) 0.95 else a$quality, a$bits)
  arguments
}

check_folder <- function(path, arg) {
  check_path(path, arg)
  if (!dir.exists(path)) abort_arg(arg, "names no folder: '", path, "'.")
  invisible(path)
}

batch_formats <- c(png = "png", jpeg = "jpg", tiff = "tif")

format_extension <- function(format) {
  if (!is.character(format) || length(format) != 1 || !format %in% names(batch_formats)) {
    abort_arg("format", "must be NULL or one of \"", paste(names(batch_formats), collapse = "\", \""),
              "\", not ", describe_value(format), ".")
  }
  batch_formats[[format]]
}

image_pattern <- "\\.(png|jpe?g|tiff?)$"

# One row per file: where it is, under which relative name, and where its
# output and reference go.
batch_jobs <- function(input, output_dir, pattern, recursive, extension, reference) {
  found <- input_files(input, pattern, recursive, output_dir)
  files <- found$files
  relative <- found$relative
  if (!is.null(extension)) relative <- sub("(\\.[^./]*)?$", paste0(".", extension), relative)
  taken <- duplicated(relative)
  if (any(taken)) {
    abort_arg("input", "gives two files the same output name: '", relative[taken][1], "'.")
  }
  data.frame(input = files, output = file.path(output_dir, relative),
             reference = if (is.null(reference)) NA_character_ else file.path(reference, relative),
             stringsAsFactors = FALSE)
}

# An output never replaces an input. Images inside output_dir are taken as
# earlier outputs, not inputs; when output_dir lies inside a searched input
# folder they cannot be told from the user's images, so they are not
# replaced there.
check_outputs_spare_inputs <- function(jobs, input, overwrite) {
  outputs <- normalizePath(jobs$output, winslash = "/", mustWork = FALSE)
  clash <- match(outputs, normalizePath(jobs$input, winslash = "/", mustWork = FALSE))
  if (any(!is.na(clash))) {
    k <- which(!is.na(clash))[1]
    abort_arg("output_dir", "would put the output of '", jobs$input[k], "' over the input '",
              jobs$input[clash[k]], "'; choose another `output_dir`.")
  }
  if (!overwrite || length(input) > 1 || !dir.exists(input)) return(invisible())
  under_input <- file.exists(jobs$output) & inside_folder(jobs$output, input)
  if (any(under_input)) {
    abort_arg("overwrite", "= TRUE would replace '", jobs$output[under_input][1], "', an image ",
              "inside the `input` folder that may not be an earlier output; choose an ",
              "`output_dir` outside `input`, or remove the outputs first.")
  }
}

same_folder <- function(a, b) {
  identical(normalizePath(a, winslash = "/", mustWork = FALSE),
            normalizePath(b, winslash = "/", mustWork = FALSE))
}

inside_folder <- function(paths, folder) {
  root <- paste0(normalizePath(folder, winslash = "/", mustWork = FALSE), "/")
  startsWith(normalizePath(paths, winslash = "/", mustWork = FALSE), root)
}

make_output_folders <- function(folders) {
  for (folder in unique(folders)) {
    if (!dir.exists(folder) && !dir.create(folder, recursive = TRUE, showWarnings = FALSE)) {
      abort_arg("output_dir", "could not be created: '", folder, "'.")
    }
  }
}

has_future_apply <- function() has_package("future.apply")

batch_workers <- function() {
  if (!has_package("future")) return(1L)
  workers <- future::nbrOfWorkers()
  if (workers > 1 && !has_future_apply()) {
    stop("The plan has ", workers, " workers, but spreading files over them needs the ",
         "'future.apply' package; install it with install.packages(\"future.apply\").",
         call. = FALSE)
  }
  workers
}


# No oversubscription: the workers' threads together use at most the
# cores. A single worker keeps nlmeans_file()'s own choice.
worker_threads <- function(threads, workers, cores) {
  if (!is.null(threads)) return(as.integer(threads))
  if (workers <= 1) return(NULL)
  max(1L, as.integer(floor(cores / workers)))
}

spread_files <- function(jobs, options) {
  progress <- if (has_package("progressr")) {
    progressr::progressor(steps = length(jobs))
  } else {
    function(...) invisible()
  }
  # No result depends on random numbers, but a package the writers load
  # (magick) sets R's generator up as it loads, which future would flag.
  if (has_future_apply()) {
    future.apply::future_lapply(jobs, denoise_job, options = options, progress = progress,
                                future.seed = NULL)
  } else {
    lapply(jobs, denoise_job, options = options, progress = progress)
  }
}

# Runs on a worker: everything it needs comes in its arguments.
denoise_job <- function(job, options, progress) {
  start <- proc.time()[["elapsed"]]
  row <- if (!is.na(job$leads_out)) {
    list(status = "skipped", error = job$leads_out)
  } else if (!options$overwrite && file.exists(job$output)) {
    list(status = "skipped")
  } else {
    tryCatch(denoised_row(job, options), error = function(e) {
      pass_time_limit(e)
      list(status = "failed", error = conditionMessage(e))
    })
  }
  row$seconds <- proc.time()[["elapsed"]] - start
  progress(message = basename(job$input))
  row
}

denoised_row <- function(job, options) {
  arguments <- c(list(job$input, job$output), options$arguments, list(overwrite = options$overwrite))
  # Left out, nlmeans_file() takes the worker's own default.
  if (!is.null(options$threads)) arguments$threads <- options$threads
  denoised <- do.call(nlmeans_file, arguments)
  row <- c(list(status = "denoised"), attr(denoised, "nlmeans")[parameter_names])
  if (!is.na(job$reference)) row <- c(row, reference_psnr(job$output, job$reference))
  row
}

# One value per frame of a stack.
parameter_names <- c("sigma", "window", "bloc", "filter")

# A missing or unreadable reference leaves the PSNR out, not the output.
reference_psnr <- function(output, reference) {
  if (!file.exists(reference)) return(list(psnr = NA_real_))
  tryCatch({
    # One PSNR over all the frames of a stack.
    x <- side_by_side(read_image(output))
    list(psnr = psnr(x, side_by_side(read_image(reference))))
  }, error = function(e) list(psnr = NA_real_, error = paste0("no PSNR: ", conditionMessage(e))))
}

batch_result <- function(jobs, rows) {
  field <- function(name, missing) {
    vapply(rows, function(row) if (is.null(row[[name]])) missing else row[[name]], missing)
  }
  result <- data.frame(input = jobs$input, output = jobs$output, status = field("status", ""),
                       error = field("error", NA_character_), stringsAsFactors = FALSE)
  for (name in parameter_names) result[[name]] <- lapply(rows, `[[`, name)
  result$seconds <- field("seconds", NA_real_)
  result$psnr <- field("psnr", NA_real_)
  rownames(result) <- NULL
  result
}
