# A folder of small noisy crops in two formats, and one file that starts
# like a PNG but holds nothing an image could be decoded from.
batch_folder <- function(envir = parent.frame()) {
  dir <- withr::local_tempdir(.local_envir = envir)
  write_image(with_noise(camera_crop(1:20, 1:24), 20 / 255), file.path(dir, "grey.png"))
  write_image(with_noise(astronaut_crop(1:20, 1:24), 20 / 255, seed = 7), file.path(dir, "colour.png"))
  write_image(with_noise(camera_crop(41:60, 1:24), 15 / 255, seed = 3), file.path(dir, "more.jpg"))
  png_magic <- as.raw(c(0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a))
  writeBin(c(png_magic, as.raw(seq(3, 250, by = 7))), file.path(dir, "broken.png"))
  dir
}

# Small patches and search windows keep each file quick.
quick <- list(window = 1, bloc = 2)

run_batch <- function(input, output_dir, ...) {
  do.call(nlmeans_files, c(list(input, output_dir), quick, list(...)))
}

statuses <- function(result) stats::setNames(result$status, basename(result$input))

with_plan <- function(name, code) {
  cluster <- NULL
  old <- switch(name,
    sequential = future::plan("sequential"),
    multisession = future::plan("multisession", workers = 2),
    cluster = {
      cluster <- parallelly::makeClusterPSOCK(2, rscript_libs = .libPaths())
      future::plan("cluster", workers = cluster)
    })
  on.exit({
    future::plan(old)
    if (!is.null(cluster)) parallel::stopCluster(cluster)
  })
  force(code)
}

# Counts the files the progress reports, wherever they were denoised.
counting_progress <- function(code) {
  steps <- 0
  withr::local_options(progressr.enable = TRUE)
  progressr::with_progress(withCallingHandlers(code, progression = function(p) {
    if (identical(p$type, "update")) steps <<- steps + p$amount
  }), handlers = progressr::handler_void())
  steps
}

test_that("every plan writes the same files, and a bad file fails alone", {
  skip_if_not_installed("future.apply")
  skip_if_not_installed("progressr")
  skip_if(identical(Sys.getenv("TARNIVEL_VALGRIND"), "true"),
          "the workers run outside valgrind, whose emulated long double changes R's sums")
  input <- batch_folder()
  out <- withr::local_tempdir()
  expected <- c(broken = "failed", colour = "denoised", grey = "denoised", more = "denoised")
  runs <- list()
  for (plan in c("sequential", "multisession", "cluster")) {
    output_dir <- file.path(out, plan)
    with_plan(plan, {
      expect_warning(steps <- counting_progress(result <- run_batch(input, output_dir)),
                     "1 of 4 files failed; the `error` column says why")
    })
    expect_identical(statuses(result), stats::setNames(expected, paste0(names(expected),
                     c(".png", ".png", ".png", ".jpg"))), label = plan)
    expect_identical(steps, 4, label = plan)
    expect_match(result$error[1], "broken.png", fixed = TRUE)
    expect_true(all(is.na(result$error[-1])), label = plan)
    expect_false(file.exists(file.path(output_dir, "broken.png")))
    runs[[plan]] <- list(files = unname(tools::md5sum(result$output[-1])),
                         used = result[-1, c("sigma", "window", "bloc", "filter")])
  }
  expect_identical(runs$multisession, runs$sequential)
  expect_identical(runs$cluster, runs$sequential)
  denoised <- runs$sequential$used
  expect_identical(denoised$bloc, rep(list(2L), 3))
  expect_equal(denoised$sigma[[2]], estimate_sigma(read_image(file.path(input, "grey.png"))))
})

test_that("a rerun skips what exists, retries what failed, and overwrite redoes all", {
  skip_if_not_installed("future.apply")
  input <- batch_folder()
  output_dir <- withr::local_tempdir()
  failed_one <- "1 of 4 files failed"
  expect_warning(first <- run_batch(input, output_dir), failed_one)
  written <- tools::md5sum(first$output[-1])
  writeBin(as.raw(1:10), first$output[2])

  expect_warning(again <- run_batch(input, output_dir), failed_one)
  expect_identical(unname(statuses(again)), c("failed", "skipped", "skipped", "skipped"))
  expect_identical(again$sigma[-1], rep(list(NULL), 3))
  expect_identical(readBin(first$output[2], "raw", 20), as.raw(1:10))

  expect_warning(redone <- run_batch(input, output_dir, overwrite = TRUE), failed_one)
  expect_identical(unname(statuses(redone)), c("failed", "denoised", "denoised", "denoised"))
  expect_identical(tools::md5sum(redone$output[-1]), written)
})

test_that("a time limit reached in one file ends the batch, as R lifts it once reached", {
  input <- batch_folder()
  calls <- 0
  local_mocked_bindings(nlmeans_file = function(...) {
    calls <<- calls + 1
    stop(gettext("reached elapsed time limit", domain = "R"))
  })
  expect_error(run_batch(input, withr::local_tempdir()), "reached elapsed time limit")
  expect_identical(calls, 1)
})

test_that("outputs keep their relative names, and the inputs are chosen as asked", {
  skip_if_not_installed("future.apply")
  input <- withr::local_tempdir()
  dir.create(file.path(input, "sub"))
  for (name in c("a.png", "b.jpg", "notes.txt", "sub/c.png")) {
    path <- file.path(input, name)
    if (grepl("txt$", name)) writeLines("not an image", path)
    else write_image(with_noise(camera_crop(1:24, 1:24), 0.08), path)
  }
  out <- withr::local_tempdir()
  cases <- list(
    list(args = list(input), outputs = c("a.png", "b.jpg")),
    list(args = list(input, recursive = TRUE), outputs = c("a.png", "b.jpg", "sub/c.png")),
    list(args = list(input, pattern = "^a"), outputs = "a.png"),
    list(args = list(input, format = "png"), outputs = c("a.png", "b.png")),
    list(args = list(file.path(input, c("sub/c.png", "a.png"))), outputs = c("sub/c.png", "a.png")),
    list(args = list(file.path(input, "sub/c.png"), format = "tiff"), outputs = "c.tif"))
  for (i in seq_along(cases)) {
    output_dir <- file.path(out, i)
    args <- c(cases[[i]]$args[1], list(output_dir), cases[[i]]$args[-1], quick)
    result <- do.call(nlmeans_files, args)
    expect_identical(result$output, file.path(output_dir, cases[[i]]$outputs), label = i)
    expect_identical(unique(result$status), "denoised", label = i)
  }

  # Outputs inside the input folder are not taken as inputs by a rerun.
  inner <- file.path(input, "denoised")
  for (run in 1:2) result <- run_batch(input, inner, recursive = TRUE)
  expect_identical(basename(result$input), c("a.png", "b.jpg", "c.png"))
  expect_identical(unique(result$status), "skipped")
})

test_that("symbolic links: outputs stay inside output_dir, names follow the links, loops are named", {
  skip_on_os("windows")
  root <- withr::local_tempdir()
  folders <- file.path(root, c("in", "out", "away", "other"))
  for (folder in folders) dir.create(folder)
  input <- folders[1]
  out <- folders[2]
  for (path in c(file.path(input, c("a.png", "b.png")), file.path(folders[4], "c.png"))) {
    write_image(with_noise(camera_crop(1:16, 1:16), 0.08), path)
  }
  # A dangling link in output_dir, to a file outside it, and a linked
  # folder there that leads outside too.
  file.symlink(file.path(folders[3], "a.png"), file.path(out, "a.png"))
  file.symlink(folders[3], file.path(out, "linked"))
  # A linked input folder, a link in it back up, and two links to each other.
  file.symlink(folders[4], file.path(input, "linked"))
  file.symlink(input, file.path(input, "linked", "back"))
  file.symlink("loop2.png", file.path(input, "loop1.png"))
  file.symlink("loop1.png", file.path(input, "loop2.png"))

  said <- character()
  result <- withCallingHandlers(run_batch(input, out, recursive = TRUE), warning = function(w) {
    said <<- c(said, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  expect_match(said[1], "'.*linked/back' is a loop of symbolic links: it leads back to '.*in'")
  expect_match(said[2], "2 of 5 files failed")
  expect_identical(result$output, file.path(out, c("a.png", "b.png", "linked/c.png", "loop1.png",
                                                   "loop2.png")))
  expect_identical(result$status, c("skipped", "denoised", "skipped", "failed", "failed"))
  expect_match(result$error[c(1, 3)], "leads out of `output_dir` to '.*away/.*png'; not written")
  expect_match(result$error[4:5], "`input` is a loop of symbolic links: '.*loop[12].png'")
  expect_identical(list.files(folders[3]), character(0))

  # Paths given one by one keep the names they were given under.
  given <- run_batch(file.path(input, c("linked/c.png", "a.png")), file.path(root, "given"))
  expect_identical(given$output, file.path(root, "given", c("linked/c.png", "a.png")))
  expect_identical(unique(given$status), "denoised")
})

test_that("the PSNR is measured against a reference folder where it has the file", {
  skip_if_not_installed("future.apply")
  input <- withr::local_tempdir()
  reference <- withr::local_tempdir()
  clean <- camera_crop(1:24, 1:24)
  write_image(clean, file.path(reference, "a.png"))
  for (name in c("a.png", "b.png")) write_image(with_noise(clean, 20 / 255), file.path(input, name))
  result <- run_batch(input, withr::local_tempdir(), reference = reference)
  expect_equal(result$psnr[1], psnr(read_image(result$output[1]), clean))
  expect_gt(result$psnr[1], psnr(read_image(file.path(input, "a.png")), clean))
  expect_identical(result$psnr[2], NA_real_)
  expect_identical(result$status, c("denoised", "denoised"))
})

test_that("a stack reports a sigma per frame and one PSNR over all frames", {
  skip_if_not_installed("future.apply")
  skip_if_not_installed("tiff")
  input <- withr::local_tempdir()
  reference <- withr::local_tempdir()
  clean <- array(c(camera_crop(1:24, 1:24), camera_crop(41:64, 1:24)), c(24, 24, 1, 2))
  noisy <- array(c(with_noise(clean[, , 1, 1], 10 / 255), with_noise(clean[, , 1, 2], 30 / 255)),
                 dim(clean))
  write_image(clean, file.path(reference, "stack.tif"))
  write_image(noisy, file.path(input, "stack.tif"))
  result <- run_batch(input, withr::local_tempdir(), reference = reference)
  expect_identical(result$status, "denoised")
  expect_length(result$sigma[[1]], 2)
  expect_lt(result$sigma[[1]][1], result$sigma[[1]][2])
  expect_identical(result$bloc[[1]], c(2L, 2L))
  denoised <- read_image(result$output)
  pooled <- 10 * log10(1 / mean((denoised - clean)^2))
  expect_equal(result$psnr, pooled)
})

test_that("bad arguments are refused before any work", {
  input <- withr::local_tempdir()
  write_image(camera_crop(1:8, 1:8), file.path(input, "a.png"))
  write_image(camera_crop(1:8, 1:8), file.path(input, "a.jpg"))
  empty <- withr::local_tempdir()
  out <- file.path(withr::local_tempdir(), "out")
  cases <- list(
    list(list(input, input), "`output_dir` is the `input` folder"),
    list(list(input, out, format = "png"), "same output name: 'a.png'"),
    list(list(input, out, format = "gif"), "`format` must be NULL or one of"),
    list(list(empty, out), "`input` holds no file"),
    list(list(character(), out), "`input` must be a folder or a vector"),
    list(list(input, out, overwrite = NA), "`overwrite` must be TRUE or FALSE"),
    list(list(input, out, threads = 0), "`threads` must be a single positive"),
    list(list(input, out, reference = file.path(empty, "none")), "`reference` names no folder"),
    list(list(file.path(empty, "typo"), out), "`input` names no folder or file: '"),
    list(list(input, out, sigmaa = 0.1), "`sigmaa` is not an argument of nlmeans_file() or nlmeans()"),
    list(list(input, out, 0.1), "`...` must be named arguments"),
    list(list(input, out, white = 1), "`white` is not an argument of nlmeans_file()"),
    list(list(input, out, sigma = c(0.1, -1)), "`sigma` must be a positive finite number or one per frame"),
    list(list(input, out, bloc = 2.5), "`bloc` must be a whole number, not 2.5"),
    list(list(input, out, tune = "yes"), "`tune` must be TRUE or FALSE"),
    list(list(input, out, quality = 0), "`quality` must be a single positive"),
    list(list(input, out, bits = 12), "`bits` must be 8, 16 or 32 for a TIFF file"),
    list(list(input, out, format = "jpeg", bits = 16), "`bits` must be 8 for a JPEG file"),
    list(list(file.path(input, "a.png"), input), "`output_dir` would put the output of '"))
  for (case in cases) {
    expect_error(do.call(nlmeans_files, case[[1]]), case[[2]], fixed = TRUE)
  }
  expect_false(dir.exists(out))
})

test_that("an image inside output_dir is never replaced unasked, nor any input", {
  input <- withr::local_tempdir()
  dir.create(file.path(input, "keep"))
  write_image(with_noise(camera_crop(1:24, 1:24), 0.08), file.path(input, "a.png"))
  mine <- write_image(camera_crop(41:64, 1:24), file.path(input, "keep", "a.png"))
  before <- tools::md5sum(mine)
  expect_error(run_batch(input, file.path(input, "keep"), recursive = TRUE, overwrite = TRUE),
               "`overwrite` = TRUE would replace '.*keep/a.png', an image inside the `input` folder")
  # Named as inputs, an output that is one of them is refused.
  files <- file.path(input, c("a.png", "keep/a.png"))
  expect_error(run_batch(files, file.path(input, "keep")), "over the input '.*keep/a.png'")
  expect_identical(tools::md5sum(mine), before)
})

test_that("workers share the cores unless threads are given", {
  cases <- data.frame(threads = c(NA, NA, NA, NA, 3), workers = c(1, 2, 4, 32, 2),
                      cores = c(15, 15, 15, 15, 15), share = c(NA, 7, 3, 1, 3))
  for (i in seq_len(nrow(cases))) {
    threads <- if (is.na(cases$threads[i])) NULL else cases$threads[i]
    share <- worker_threads(threads, cases$workers[i], cases$cores[i])
    expect_identical(share, if (is.na(cases$share[i])) NULL else as.integer(cases$share[i]))
  }
})
