#!/usr/bin/env bash
# Fails unless an R CMD check log has no ERROR or WARNING and no NOTE but
# the one every package not yet on CRAN gets.
set -euo pipefail
log=$1
if grep -q -E '^Status: .*(ERROR|WARNING)' "$log"; then
  echo "check-log: R CMD check reported an ERROR or WARNING" >&2; exit 1
fi
notes=$(grep -E '\.\.\. NOTE$' "$log" | grep -v 'CRAN incoming feasibility' || true)
if [ -n "$notes" ]; then
  echo "check-log: unexpected NOTEs:" >&2; echo "$notes" >&2; exit 1
fi
