#!/usr/bin/env bash
# Runs every libFuzzer target built in DIR (by `make fuzz`) for SECONDS each,
# keeping each target's corpus in DIR/corpus so that later runs start where
# earlier ones stopped. A crash, sanitizer report or broken invariant stops
# the run with its input saved in DIR/artifacts; the script then fails.
#
#   tools/fuzz.sh DIR SECONDS [libFuzzer options]
#
# A long run on several cores: tools/fuzz.sh build/fuzz 3600 -fork=8
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 DIR SECONDS [libFuzzer options]" >&2; exit 2; }
dir=$1; seconds=$2; shift 2

targets=("$dir"/*_fuzz)
[ -x "${targets[0]}" ] || { echo "fuzz: no targets in $dir" >&2; exit 1; }
mkdir -p "$dir/artifacts"
for target in "${targets[@]}"; do
  name=$(basename "$target")
  mkdir -p "$dir/corpus/$name"
  echo "fuzz: $name for ${seconds}s"
  # Tiny images keep one input well under a second; -timeout catches hangs.
  if ! "$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 \
      -print_final_stats=1 -artifact_prefix="$dir/artifacts/$name-" "$@" \
      "$dir/corpus/$name" >"$dir/$name.log" 2>&1; then
    tail -n 60 "$dir/$name.log" >&2
    echo "fuzz: $name failed; its input is in $dir/artifacts" >&2
    exit 1
  fi
  # The totals: final stats of one process, or the last line of -fork=N.
  grep -E '^(stat::|#[0-9]+\s+DONE)' "$dir/$name.log" || grep -E '^#[0-9]+:' "$dir/$name.log" | tail -n 1
done
