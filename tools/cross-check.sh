#!/usr/bin/env bash
# The package on the platforms this machine is not: every source file R
# compiles, compiled for Windows (mingw-w64 GCC, as Rtools has) and 64-bit
# ARM Linux with OpenMP, and by clang for x86-64 and ARM without it (as
# Apple's compiler builds the package on macOS), with no diagnostic at all;
# then the native tests built for Windows run under wine, and those built
# for ARM under qemu-user.
# Usage: tools/cross-check.sh BUILD_DIR [JOBS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath -m "$1")
parallel=${2:-$(nproc)}
toolchains=$PWD/tools/cmake
mkdir -p "$build"

# R's and Rcpp's headers are the host's: enough to compile against, and
# their diagnostics are not ours.
r_include=$(R CMD config --cppflags | sed 's/^-I//')
rcpp_include=$(Rscript -e 'cat(system.file("include", package = "Rcpp"))')
# The sources as src/Makevars lists them.
objects=$(make -s --no-print-directory -f src/Makevars -f - print <<<'print: ; @echo $(OBJECTS)')

# compile NAME COMPILER [FLAGS...]: every source, -O2 as R compiles.
compile() {
  local name=$1 logs=$build/compile/$1
  shift
  rm -rf "$logs"
  mkdir -p "$logs"
  for object in $objects; do
    while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
    "$@" -std=gnu++17 -O2 -Wall -Wextra -Isrc -isystem "$r_include" -isystem "$rcpp_include" \
      -c "src/${object%.o}.cpp" -o /dev/null 2>"$logs/${object//\//_}.log" &
  done
  wait || true
  if find "$logs" -name '*.log' -size +0 | grep -q .; then
    echo "cross-check: $name: diagnostics" >&2
    find "$logs" -name '*.log' -size +0 -exec cat {} + >&2
    return 1
  fi
  echo "cross-check: $name: clean"
}

compile windows x86_64-w64-mingw32-g++-posix -fopenmp
compile linux-arm64 aarch64-linux-gnu-g++ -fopenmp
compile clang-x86-64-serial clang++
compile clang-arm64-serial clang++ --target=aarch64-linux-gnu

# native_tests TARGET PROGRAM FILTER RUN...: GoogleTest from Debian's
# sources and the native tests, built with TARGET's toolchain into PROGRAM;
# then the tests FILTER selects, run by RUN.
native_tests() {
  local target=$1 dir=$build/$1 program=$2 filter=$3
  shift 3
  local toolchain=-DCMAKE_TOOLCHAIN_FILE=$toolchains/$target.cmake
  cmake -S /usr/src/googletest -B "$dir/googletest" "$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$dir/gtest" >/dev/null
  cmake --build "$dir/googletest" -j "$parallel" >/dev/null
  cmake --install "$dir/googletest" >/dev/null
  cmake -S tests/native -B "$dir/native" "$toolchain" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DGTest_DIR="$dir/gtest/lib/cmake/GTest" >/dev/null
  cmake --build "$dir/native" -j "$parallel"
  echo "cross-check: $target: running the native tests"
  (cd "$dir/native" && "$@" "./$program" --gtest_brief=1 "--gtest_filter=$filter")
}

# Windows aligns the stack to 16 bytes only and GCC cannot realign it there
# (SEH), so an aligned move of a 32- or 64-byte vector to or from the stack
# may fault. Debian's mingw-w64 GCC emits unaligned ones; this holds every
# compiler CI uses to that.
no_aligned_stack_vectors() {
  local moves
  moves=$(find "$1" -name '*.obj' -exec x86_64-w64-mingw32-objdump -d {} + |
    grep -E 'vmov(aps|apd|dqa|dqa32|dqa64)\s.*[yz]mm' | grep -E '\(%r[sb]p\)' || true)
  if [ -n "$moves" ]; then
    echo "cross-check: aligned vector moves on the Windows stack:" >&2
    echo "$moves" | head -20 >&2
    return 1
  fi
}

# Wine finds the toolchain's DLLs (OpenMP's, the C++ runtime) on WINEPATH.
# Its prefix links to / and to devices: kept out of the build tree, which
# may lie within the package's sources.
wine=/usr/lib/wine/wine64
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/tarnivel-wine.XXXXXX")
trap '"$(dirname "$wine")/wineserver" --kill 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT
export WINEPREFIX WINEDEBUG=-all
WINEPATH="$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libgomp-1.dll)")"
WINEPATH+=";$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libwinpthread-1.dll)")"
export WINEPATH
"$wine" wineboot --init
"$(dirname "$wine")/wineserver" --wait
native_tests mingw-w64 native_tests.exe '*' "$wine"
no_aligned_stack_vectors "$build/mingw-w64/native"

# qemu-user runs this program but not one it re-executes, as the test of a
# fresh process's generator does, unless binfmt_misc hands it to qemu.
native_tests aarch64-linux-gnu native_tests '-MtNeverSeeded.*' \
  qemu-aarch64 -L /usr/aarch64-linux-gnu
