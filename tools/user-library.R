# Prints the library `make install` installs into: the first writable entry
# of .libPaths(), as install.packages() chooses; when there is none, the
# first entry of R_LIBS_USER, created as install.packages() offers to.
paths <- .libPaths()
writable <- paths[file.access(paths, 2) == 0]
if (length(writable) > 0) {
  cat(writable[1])
} else {
  user <- path.expand(strsplit(Sys.getenv("R_LIBS_USER"), .Platform$path.sep)[[1]][1])
  if (is.na(user) || !nzchar(user)) stop("no writable library and R_LIBS_USER is not set")
  if (!dir.exists(user) && !dir.create(user, recursive = TRUE)) stop("cannot create R_LIBS_USER: ", user)
  cat(user)
}
