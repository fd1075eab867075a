#!/usr/bin/env bash
# Runs one test binary whole, in one process, its output kept in <binary>.whole.log: a test that
# leaves process-wide state behind fails here. Prints the count that ran and, on failure, each
# failed test's output (or the log's end when the binary ended without a result).
set -uo pipefail
# --log=FILE first names the log (a binary run in parts keeps one log a part).
log=""
case "${1:-}" in --log=*) log=${1#--log=}; shift ;; esac
bin=$1
shift
log=${log:-"$bin.whole.log"}
"$bin" "$@" > "$log" 2>&1
status=$?
grep -m1 -E '^\[==========\] [0-9]+ tests? from [0-9]+ test suites? ran' "$log" || true
grep -E '^\[  PASSED  \] [0-9]+ tests?' "$log" || true
if [ "$status" -ne 0 ]; then
  echo "exit status $status; whole output: $log"
  if grep -q '^\[  FAILED  \] [^ ]*\.' "$log"; then
    # The lines of each failed test, from its start to its result.
    awk '/^\[ RUN      \]/ { block = ""; inside = 1 }
         inside { block = block $0 "\n" }
         /^\[       OK \]/ { inside = 0 }
         /^\[  FAILED  \] [^ ]*\..* \([0-9]+ ms\)$/ { if (inside) printf "%s", block; inside = 0 }' "$log" | tail -n 400
    grep '^\[  FAILED  \] [^ ]*\.' "$log" | sort -u
  else
    tail -n 40 "$log"
  fi
fi
exit "$status"
