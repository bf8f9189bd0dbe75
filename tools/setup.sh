#!/usr/bin/env bash
# Installs what building, testing and the demo need, from Debian's packages
# (and the one test package Debian lacks from CRAN).
# Does nothing when everything is already there.
set -euo pipefail

packages=(
  r-base-dev r-cran-rcpp r-cran-testthat r-cran-png r-cran-jpeg
  r-cran-knitr r-cran-rmarkdown r-cran-roxygen2 r-cran-withr pandoc qpdf
  cmake g++ libgtest-dev
  valgrind clang libclang-rt-14-dev libomp-14-dev r-cran-callr
)
# The builds for other platforms (tools/cross-check.sh): cross compilers,
# GoogleTest's sources, and wine and qemu-user to run the tests.
packages+=(
  g++-mingw-w64-x86-64-posix g++-aarch64-linux-gnu googletest wine64 qemu-user
)

# Test-only: the image classes whose round trips the R tests check. magick
# and terra come from Debian; imager is not there and is built from CRAN
# (against X11 and libtiff), its dependencies taken from Debian where it has
# them so that they need no build.
test_object_packages=(
  r-cran-magick r-cran-terra
  libx11-dev libtiff-dev r-cran-igraph r-cran-purrr r-cran-magrittr r-cran-stringr
  r-cran-downloader
)
test_object_cran_packages=(imager)

missing=()
for p in "${packages[@]}" "${test_object_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

for p in "${test_object_cran_packages[@]}"; do
  Rscript -e "quit(status = !requireNamespace('$p', quietly = TRUE))" && continue
  echo "setup: installing $p from CRAN"
  $sudo Rscript -e "install.packages('$p', repos = 'https://cloud.r-project.org')
    quit(status = !requireNamespace('$p', quietly = TRUE))"
done
