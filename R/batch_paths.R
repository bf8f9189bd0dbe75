# Where a batch's inputs come from and where its outputs may go. Names are
# taken from the paths as the user sees them, through any symbolic link to
# a folder; the file system's own view (normalizePath()) is used only to
# tell whether two paths are one file and whether an output stays inside
# output_dir.

# The input files, and each one's name relative to the `input` folder (for
# a vector of paths: to the deepest folder they share).
input_files <- function(input, pattern, recursive, output_dir) {
  if (!is.character(input) || length(input) == 0 || anyNA(input) || !all(nzchar(input))) {
    abort_arg("input", "must be a folder or a vector of file paths, not ", describe_value(input),
              ".")
  }
  if (length(input) == 1 && !file.exists(input)) {
    abort_arg("input", "names no folder or file: '", input, "'.")
  }
  if (length(input) > 1 || !dir.exists(input)) {
    return(list(files = input, relative = shared_folder_names(input)))
  }
  if (same_folder(input, output_dir)) {
    abort_arg("output_dir", "is the `input` folder: the outputs would replace the inputs.")
  }
  if (is.null(pattern)) pattern <- image_pattern
  # In list.files()' order, which sorts the whole relative path.
  relative <- sort(folder_files(input, pattern, recursive), method = "radix")
  files <- file.path(input, relative)
  keep <- !inside_folder(files, output_dir)
  if (!any(keep)) abort_arg("input", "holds no file that matches `pattern`: '", input, "'.")
  list(files = files[keep], relative = relative[keep])
}

# Names of the matching files under `folder`, relative to it. A link to a
# folder is followed, unless it leads back to a folder already being
# searched: that loop is said in a warning and not followed.
folder_files <- function(folder, pattern, recursive, prefix = "", above = character()) {
  here <- normalizePath(folder, winslash = "/")
  entries <- list.files(folder, all.files = FALSE, no.. = TRUE)
  paths <- file.path(folder, entries)
  is_folder <- dir.exists(paths)
  named <- function(entry) if (nzchar(prefix)) paste0(prefix, "/", entry) else entry
  found <- named(entries[!is_folder & grepl(pattern, entries, ignore.case = TRUE)])
  if (!recursive) return(found)
  for (entry in entries[is_folder]) {
    path <- file.path(folder, entry)
    real <- normalizePath(path, winslash = "/")
    if (real %in% c(above, here)) {
      warning("'", path, "' is a loop of symbolic links: it leads back to '", real,
              "', which this search is already in; not followed.", call. = FALSE)
      next
    }
    found <- c(found, folder_files(path, pattern, TRUE, named(entry), c(above, here)))
  }
  found
}

# Relative to the deepest folder the paths share, as written (made
# absolute, `.` and `..` taken out without following links).
shared_folder_names <- function(files) {
  full <- vapply(files, plain_absolute, "", USE.NAMES = FALSE)
  root <- shared_folder(dirname(full))
  substring(full, nchar(sub("/?$", "/", root)) + 1)
}

plain_absolute <- function(path) {
  path <- gsub("\\\\", "/", path.expand(path))
  if (!grepl("^(/|[A-Za-z]:/)", path)) path <- file.path(gsub("\\\\", "/", getwd()), path)
  parts <- character()
  for (part in strsplit(path, "/", fixed = TRUE)[[1]]) {
    if (part == "..") {
      if (length(parts) > 1) parts <- parts[-length(parts)]
    } else if (part != "." && (nzchar(part) || length(parts) == 0)) {
      parts <- c(parts, part)
    }
  }
  if (length(parts) == 1) paste0(parts, "/") else paste(parts, collapse = "/")
}

shared_folder <- function(folders) {
  parts <- strsplit(folders, "/", fixed = TRUE)
  common <- parts[[1]]
  for (p in parts[-1]) {
    n <- min(length(common), length(p))
    same <- common[seq_len(n)] == p[seq_len(n)]
    common <- common[seq_len(if (all(same)) n else which(!same)[1] - 1)]
  }
  paste(common, collapse = "/")
}

# For each output, NA when it lands inside `output_dir` (which exists),
# else why it is skipped: a symbolic link on its way that leads out, or a
# loop of links.
links_out <- function(outputs, output_dir) {
  root <- paste0(normalizePath(output_dir, winslash = "/"), "/")
  vapply(outputs, function(output) {
    real <- tryCatch(real_location(output), error = function(e) NULL)
    if (is.null(real)) return(paste0("'", output, "' is a loop of symbolic links; not written."))
    if (startsWith(real, root)) return(NA_character_)
    paste0("'", output, "' is a symbolic link, or in a linked folder, that leads out of ",
           "`output_dir` to '", real, "'; not written.")
  }, "", USE.NAMES = FALSE)
}

# Where a path that need not exist yet really lands: every link on its way
# followed, from the file up to the deepest folder that exists.
real_location <- function(path) {
  rest <- character()
  repeat {
    path <- resolve_links(path, "output")
    if (dir.exists(path) || dirname(path) == path) break
    rest <- c(basename(path), rest)
    path <- dirname(path)
  }
  paste(c(sub("/$", "", normalizePath(path, winslash = "/")), rest), collapse = "/")
}
