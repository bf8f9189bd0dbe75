#!/usr/bin/env bash
# Every bench script on a tiny input (TARNIVEL_BENCH_SMOKE=1), its results
# written under OUT only, so that a change that breaks one shows in the
# tests instead of in the next long run. The helpers (end_to_end.R,
# opencv_time.py, skimage_*.py, tune_peers.py, textures.R, peak_memory.py)
# run under the scripts that call them. Needs the package where R finds it
# (R_LIBS) and the bench build:
#   tools/bench-smoke.sh BENCH_BUILD OUT
set -uo pipefail
[ $# -eq 2 ] || { echo "usage: $0 BENCH_BUILD OUT" >&2; exit 2; }
build=$(cd "$1" && pwd); out=$2
rm -rf "$out"; mkdir -p "$out"
out=$(cd "$out" && pwd)
cd "$(dirname "$0")/.."
results() { find bench -maxdepth 1 -name '*results*' -type f -print0 | sort -z | xargs -0 md5sum; }
before=$(results)
python=/usr/bin/python3
export TARNIVEL_BENCH_SMOKE=1 TARNIVEL_BENCH_OUT="$out" OMP_NUM_THREADS=2 TUNE_INPUTS="$out/tune-inputs" \
  PYTHON=$python
failed=()
smoke() {
  local name=$1; shift
  local started=$SECONDS
  if "$@" >"$out/$name.log" 2>&1; then
    echo "bench-smoke: $name ok ($((SECONDS - started)) s)"
  else
    echo "bench-smoke: $name FAILED; its output:"; tail -n 30 "$out/$name.log"
    failed+=("$name")
  fi
}
smoke run.py $python bench/run.py --build "$build"
smoke compare_builds.py $python bench/compare_builds.py --old "$build" --new "$build"
smoke nlmeans_microbench "$build/nlmeans_microbench" --benchmark_filter=fast --benchmark_min_time=0.001
for script in batch bigfile estimate_sigma noise_cost noise_models presets_check presets_sweep \
    rician second_pass second_pass_cost second_pass_rule threads tiles tune tune_confidence volume volume_presets; do
  smoke "$script.R" Rscript "bench/$script.R"
done
# The build R finds timed against its own step presets given.
smoke presets_cost.R Rscript bench/presets_cost.R "$(Rscript -e 'cat(dirname(find.package("tarnivel")))')" steps 2 1

# The results files stay as they were.
if [ "$(results)" != "$before" ]; then
  echo "bench-smoke: a script wrote over results in bench/"
  failed+=("results untouched")
fi
[ ${#failed[@]} -eq 0 ] || { echo "bench-smoke: failed: ${failed[*]}"; exit 1; }
