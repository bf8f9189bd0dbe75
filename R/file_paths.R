# What a path names before anything is opened: a FIFO would block the first
# read forever and a device would take a write, so only regular files are
# read or replaced.

check_path <- function(path, arg) {
  if (!is.character(path) || length(path) != 1 || is.na(path) || !nzchar(path)) {
    abort_arg(arg, "must be a single file path, not ", describe_value(path), ".")
  }
  invisible(path)
}

# R reports no file type, only whether a path is a folder. FIFOs, devices and
# sockets all have size 0, so only an empty path needs a closer look, which
# `test -f` gives without opening it; Windows has none of them.
is_regular_file <- function(path) {
  info <- file.info(path, extra_cols = FALSE)
  if (is.na(info$isdir) || info$isdir) return(FALSE)
  if (info$size > 0 || .Platform$OS.type == "windows") return(TRUE)
  suppressWarnings(system2("test", c("-f", shQuote(path)))) == 0
}

check_input_path <- function(path, arg) {
  check_path(path, arg)
  if (!file.exists(path)) {
    link <- resolve_links(path, arg)
    if (link != path) {
      abort_arg(arg, "is a symbolic link to '", link, "', which does not exist: '", path, "'.")
    }
    abort_arg(arg, "names no file: '", path, "'.")
  }
  if (dir.exists(path)) abort_arg(arg, "names no file: '", path, "' is a folder.")
  if (!is_regular_file(path)) {
    abort_arg(arg, "is not a regular file (a FIFO, a device or a socket): '", path, "'.")
  }
  if (file.size(path) == 0) abort_arg(arg, "is an empty file: '", path, "'.")
  if (file.access(path, 4) != 0) abort_arg(arg, "cannot be read (no permission): '", path, "'.")
  invisible(path)
}

# Follows a chain of symbolic links to the file it ends at, which need not
# exist yet: writing through a link replaces that file and keeps the link.
resolve_links <- function(path, arg) {
  given <- path
  for (hop in 1:40) {
    link <- Sys.readlink(path)
    if (is.na(link) || !nzchar(link)) return(path)
    path <- if (startsWith(link, "/")) link else file.path(dirname(path), link)
  }
  abort_arg(arg, "is a loop of symbolic links: '", given, "'.")
}

# Through links and relative paths alike; FALSE unless both exist.
is_same_file <- function(a, b) {
  is.character(a) && is.character(b) && length(a) == 1 && length(b) == 1 && !is.na(a) && !is.na(b) &&
    file.exists(a) && file.exists(b) &&
    identical(normalizePath(a, mustWork = FALSE), normalizePath(b, mustWork = FALSE))
}

# Formats by file extension; reading goes by the content instead.
output_formats <- c(png = "png", jpg = "jpeg", jpeg = "jpeg", tif = "tiff", tiff = "tiff")

# Everything about an output path that can fail, checked before the work
# that produces its content. The result is what the writer needs.
check_output <- function(path, arg, overwrite = TRUE) {
  check_path(path, arg)
  extension <- tolower(sub("^.*\\.", "", basename(path)))
  format <- unname(output_formats[extension])
  if (is.na(format)) abort_arg(arg, "must end in .png, .jpg, .jpeg, .tif or .tiff: '", path, "'.")
  target <- resolve_links(path, arg)
  if (file.exists(target)) {
    if (!is_regular_file(target)) {
      abort_arg(arg, "names a folder, FIFO or device, which is never replaced: '", path, "'.")
    }
    if (!overwrite) {
      abort_arg(arg, "already exists: '", path, "'. Give `overwrite = TRUE` to replace it.")
    }
  }
  folder <- dirname(target)
  if (!dir.exists(folder)) abort_arg(arg, "is in a folder that does not exist: '", folder, "'.")
  if (!folder_writable(folder)) abort_arg(arg, "is in a folder that cannot be written: '", folder, "'.")
  list(path = path, target = target, format = format, overwrite = overwrite, arg = arg)
}

# A file made and removed there answers for permissions, read-only mounts
# and access lists alike, where file.access() knows only the first.
folder_writable <- function(folder) {
  probe <- temp_beside(file.path(folder, "probe"))
  made <- suppressWarnings(file.create(probe))
  unlink(probe)
  made
}

# Hidden and named after the target, so that a crash leaves a file whose
# origin is plain.
temp_beside <- function(target) {
  file.path(dirname(target), basename(tempfile(paste0(".", basename(target), "-"), fileext = ".tmp")))
}
