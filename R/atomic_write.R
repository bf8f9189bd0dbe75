# Every file the package writes goes through write_atomically(): the content
# goes to a temporary file beside the target, is checked there, and only
# then takes the target's place in one rename. A full disk or a failed
# check leaves the target as it was and no temporary file; a killed process
# leaves the target as it was and at most a hidden temporary file.

# `output` comes from check_output(); `write(temp)` writes the content and
# `verify(temp)` fails unless it reads back as intended.
write_atomically <- function(output, write, verify) {
  temp <- temp_beside(output$target)
  on.exit(unlink(temp))
  # A short write only warns; caught once, outside the handlers, so that
  # the reason is told once.
  why <- tryCatch({
    withCallingHandlers(write(temp), warning = function(w) stop(conditionMessage(w), call. = FALSE))
    NULL
  }, error = conditionMessage)
  if (!is.null(why)) abort_arg(output$arg, "could not be written: '", output$path, "' (", why, ").")
  verify(temp)
  finish_file(temp, output)
  invisible(output$path)
}

# The checked temporary file takes the target's name.
finish_file <- function(temp, output) {
  if (output$overwrite) {
    keep_mode(output$target, temp)
    replace_file(temp, output)
  } else {
    move_to_free_name(temp, output)
  }
}

# A replaced file keeps its permissions rather than taking the default ones.
keep_mode <- function(target, temp) {
  if (file.exists(target)) Sys.chmod(temp, file.mode(target), use_umask = FALSE)
}

# rename() replaces the target in one step on POSIX systems. On Windows R
# moves with MOVEFILE_REPLACE_EXISTING, which replaces it too but fails
# while another program holds the target open.
replace_file <- function(temp, output) {
  why <- NULL
  moved <- withCallingHandlers(file.rename(temp, output$target), warning = function(w) {
    why <<- conditionMessage(w)
    invokeRestart("muffleWarning")
  })
  if (!moved) {
    hint <- if (.Platform$OS.type == "windows") "; is it open in another program?" else ""
    abort_arg(output$arg, "could not be replaced: '", output$path, "' (", why, hint, ").")
  }
}

# Without `overwrite`, the step that gives the file its name refuses to
# replace one, so that of two writers of the same new file one wins and the
# other is told: renameat2(RENAME_NOREPLACE) on Linux, renamex_np(RENAME_EXCL)
# on macOS, a hard link then unlinking the temporary name elsewhere on POSIX,
# MoveFileExW without MOVEFILE_REPLACE_EXISTING on Windows. A file system
# that has neither (FAT, some network shares) gets a check before a plain
# rename, which a writer racing in between can still beat.
move_to_free_name <- function(temp, output) {
  result <- .Call(`_tarnivel_move_without_replacing`, path.expand(temp),
                  path.expand(output$target))
  outcome <- result[1]
  if (outcome == "unsupported") {
    if (!file.exists(output$target)) return(replace_file(temp, output))
    outcome <- "exists"
  }
  if (outcome == "exists") {
    abort_arg(output$arg, "appeared while it was being made: '", output$path, "'; not replaced.")
  }
  if (outcome != "moved") {
    abort_arg(output$arg, "could not be given its name: '", output$path, "' (", result[2], ").")
  }
}

# A short write only warns (made an error above), and a buffered one may
# not fail at all, so the size on disk is checked as well.
write_bytes <- function(bytes, path) {
  con <- file(path, "wb")
  on.exit(close(con))
  writeBin(bytes, con)
  flush(con)
  if (!identical(file.size(path), as.numeric(length(bytes)))) {
    stop(file.size(path), " of ", length(bytes), " bytes reached the disk", call. = FALSE)
  }
}
