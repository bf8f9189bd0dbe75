#!/usr/bin/env bash
# Installs what building, testing and the demo need, from Debian's packages.
# Does nothing when everything is already there.
set -euo pipefail

packages=(
  r-base-dev r-cran-rcpp r-cran-testthat r-cran-png r-cran-jpeg
  r-cran-knitr r-cran-rmarkdown r-cran-roxygen2 r-cran-withr pandoc qpdf
  cmake g++ libgtest-dev
  valgrind clang libclang-rt-14-dev libomp-14-dev r-cran-callr
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
