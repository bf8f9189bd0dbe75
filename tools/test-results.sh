#!/usr/bin/env bash
# The one-line summary that ends `make test`. Each step records a line in
# DIR under its own name once it has passed; the summary lists those lines
# in the order of the steps, then the steps that recorded none (failed, or
# not reached because what they need failed), and exits 1 when there are
# any.
#
#   tools/test-results.sh ctest DIR STEP LABEL CTEST_LOG   ("native 43/43")
#   tools/test-results.sh line DIR STEP TEXT
#   tools/test-results.sh summary DIR STEP...
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 ctest|line|summary DIR ..." >&2; exit 2; }
verb=$1; dir=$2; shift 2
mkdir -p "$dir"
case "$verb" in
  ctest)
    # ctest ends with "100% tests passed, 0 tests failed out of 43".
    line=$(grep -E 'tests failed out of [0-9]+' "$3" | tail -n 1)
    total=${line##* }
    failed=$(echo "$line" | sed -E 's/.* ([0-9]+) tests failed.*/\1/')
    echo "$2 $((total - failed))/$total" > "$dir/$1" ;;
  line)
    echo "$2" > "$dir/$1" ;;
  summary)
    passed=""; failed=""
    for step in "$@"; do
      if [ -f "$dir/$step" ]; then
        passed="${passed:+$passed, }$(cat "$dir/$step")"
      else
        failed="${failed:+$failed, }$step"
      fi
    done
    if [ -z "$failed" ]; then
      echo "make test: all passed: $passed"
    else
      echo "make test: FAILED: $failed; passed: ${passed:-none}"
      exit 1
    fi ;;
  *) echo "usage: $0 ctest|line|summary DIR ..." >&2; exit 2 ;;
esac
