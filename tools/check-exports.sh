#!/usr/bin/env bash
# Fails unless the shared library SOFILE exports every entry point native
# callers rely on and nothing else of its own.
# Usage: tools/check-exports.sh SOFILE
set -euo pipefail
so=$1

# Symbols that must be exported, as `nm -DC` prints them. Add new entry
# points here, one a line.
required=(
  'nlmeans_orvek(int, int, float, float, float**, float**, int, int, int)'
  'fpClear(float*, float, int)'
  'wxFillExpLut(float*, int)'
  'wxSLUT(float, float*)'
  'fiL2FloatDist(float*, float*, int, int, int, int, int, int, int)'
  'fiL2FloatDist(float**, float**, int, int, int, int, int, int, int, int)'
  'fiAddNoise(float*, float*, float, long, int)'
  'fiAddNothing(float*, float*, int)'
  'mt_init_genrand'
  'mt_genrand_res53'
  '_mt19937ar_tag'
  'rcpp_nlmeans(Rcpp::Vector<13, Rcpp::PreserveStorage>, int, int, int, float, bool, int, int, float)'
  'R_init_tarnivel'
  '_tarnivel_rcpp_nlmeans'
)

# Everything else the library defines is internal. Weak symbols (inline and
# template code the compiler emits) and OpenMP's named-critical locks are
# the toolchain's, not ours.
defined=$(nm -DC --defined-only "$so" | cut -d' ' -f2-)
exports=$(grep -E '^[TDRBi] ' <<<"$defined" | cut -d' ' -f2- | grep -v '^\.gomp_critical_user_' || true)
status=0
for name in "${required[@]}"; do
  grep -Fxq -- "$name" <<<"$exports" || { echo "check-exports: $so lacks $name" >&2; status=1; }
done
while IFS= read -r name; do
  [ -n "$name" ] || continue
  printf '%s\n' "${required[@]}" | grep -Fxq -- "$name" ||
    { echo "check-exports: $so exports internal $name" >&2; status=1; }
done <<<"$exports"
exit $status
