#!/usr/bin/env bash
# Installs, from Debian's packages, what `make demo` needs (`setup.sh demo`:
# building the package and its vignette, reading and writing images) or
# what `make test` needs besides (`setup.sh test`: test frameworks,
# sanitizers, checkers, and the test packages Debian lacks, from CRAN).
# Does nothing when everything is already there, and installs only what is
# missing, from the package lists as they are when they suffice, so that
# installed libraries are not upgraded on the way.
set -euo pipefail

demo=(
  r-base-dev r-cran-rcpp r-cran-cli r-cran-png r-cran-jpeg r-cran-tiff
  r-cran-knitr r-cran-rmarkdown r-cran-parallelly pandoc
)
# The batch tests: files spread over local worker processes and a local
# cluster, with progress reported from them.
batch_test=(r-cran-future r-cran-future.apply r-cran-progressr)
test=(
  "${demo[@]}" "${batch_test[@]}"
  r-cran-testthat r-cran-withr r-cran-callr r-cran-future r-cran-roxygen2 imagemagick libtiff-tools qpdf
  cmake g++ libgtest-dev valgrind clang libclang-rt-14-dev libomp-14-dev
  # The image classes whose round trips the R tests check (magick also
  # writes 16-bit PNG). magick and terra come from Debian; imager is not
  # there and is built from CRAN (against X11 and libtiff), its
  # dependencies taken from Debian where it has them so that they need no
  # build.
  r-cran-magick r-cran-terra
  libx11-dev libtiff-dev r-cran-igraph r-cran-purrr r-cran-magrittr r-cran-stringr
  r-cran-downloader
  # The builds for other platforms (tools/cross-check.sh): cross compilers,
  # GoogleTest's sources, and wine and qemu-user to run the tests.
  g++-mingw-w64-x86-64-posix g++-aarch64-linux-gnu googletest wine64 qemu-user
  # The bench scripts' smoke run: Google Benchmark, the peers, jsonlite;
  # GNU time for the peak memory of bench/bigfile.R's runs.
  libbenchmark-dev python3-opencv python3-skimage r-cran-jsonlite time
  # The presets' training set (bench/training_set.R): matplotlib's sample
  # photograph and fields; G'MIC, a benchmark peer.
  python-matplotlib-data gmic
  # The documentation site; the viewer (shiny); the browser that checks
  # both, headless.
  r-cran-pkgdown r-cran-shiny r-cran-httpuv chromium chromium-driver
)
# imager is not in Debian; RNifti reads the vignette's NIfTI volume;
# chromote drives the browser that checks the site and the viewer.
test_cran=(imager RNifti chromote)

case "${1:-test}" in
  demo) packages=("${demo[@]}"); cran=() ;;
  test) packages=("${test[@]}"); cran=("${test_cran[@]}") ;;
  *) echo "usage: $0 [demo|test]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
install() {
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends --no-upgrade "${missing[@]}"
}
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  # A fresh machine has no package lists, or lists too old for its mirrors.
  install 2>/dev/null || { $sudo apt-get update -qq && install; }
fi

for p in ${cran[@]+"${cran[@]}"}; do
  Rscript -e "quit(status = !requireNamespace('$p', quietly = TRUE))" && continue
  echo "setup: installing $p from CRAN"
  $sudo Rscript -e "install.packages('$p', repos = 'https://cloud.r-project.org')
    quit(status = !requireNamespace('$p', quietly = TRUE))"
done
