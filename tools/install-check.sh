#!/usr/bin/env bash
# A new user's ways in, each into an empty library of its own, then the
# package used from a plain R that knows only that library:
#   tools/install-check.sh DIR TARBALL JOBS
# - the tarball through install.packages(path, repos = NULL, type = "source");
# - `make install`, which picks the first writable entry of .libPaths() (here
#   R_LIBS, the only one an R run as root or not can write) and, with none,
#   creates R_LIBS_USER.
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: $0 DIR TARBALL JOBS" >&2; exit 2; }
rm -rf "$1"
mkdir -p "$1/tarball" "$1/make"
dir=$(cd "$1" && pwd); tarball=$(cd "$(dirname "$2")" && pwd)/$(basename "$2"); jobs=$3
cd "$(dirname "$0")/.."
use='library(tarnivel); x <- nlmeans(matrix(runif(64), 8), sigma = 0.1)
  stopifnot(is.matrix(x), all(dim(x) == 8), all(is.finite(x)))
  cat("tarnivel", format(packageVersion("tarnivel")), "from", find.package("tarnivel"), "\n")'

MAKEFLAGS=-j$jobs R_LIBS="$dir/tarball" Rscript --vanilla -e \
  "install.packages('$tarball', repos = NULL, type = 'source')
   quit(status = !requireNamespace('tarnivel', quietly = TRUE))"
R_LIBS="$dir/tarball" Rscript --vanilla -e "$use"

# The library chosen is the one asked for, not one already on the path.
lib=$(R_LIBS="$dir/make" Rscript --vanilla tools/user-library.R)
[ "$lib" = "$dir/make" ] || { echo "make install would use $lib, not $dir/make" >&2; exit 1; }
R_LIBS="$dir/make" make --no-print-directory install JOBS="$jobs" >"$dir/make.log" 2>&1 ||
  { cat "$dir/make.log"; exit 1; }
R_LIBS="$dir/make" Rscript --vanilla -e "$use"
