#!/usr/bin/env bash
# Runs the example programs (and the bad-input cases) under valgrind's
# memcheck, each with its case's arguments and standard input: every run
# must be free of memory errors and leaks and still print its expected
# output with its expected status.
#
# usage: tests/valgrind_examples.sh [MIPS_BINARY]   (default build/release/mips)
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
binary="$(realpath "${1:-$root/build/release/mips}")"
command -v valgrind >/dev/null || { echo "valgrind is not installed"; exit 1; }

failed=0
count=0
for case_dir in "$root"/tests/cases/examples/*/ "$root"/tests/cases/bad_input/*/; do
  [ -f "$case_dir/expected" ] || continue
  args=()
  if [ -f "$case_dir/args" ]; then
    while IFS= read -r line; do
      [ -n "$line" ] && args+=("${line//@ROOT@/$root}")
    done < "$case_dir/args"
  else
    args=(prog.mips)
  fi
  want_status=0
  [ -f "$case_dir/status" ] && want_status=$(tr -d '[:space:]' < "$case_dir/status")
  # Memcheck's own failure status must differ from the tool's.
  error_status=1
  [ "$want_status" = 1 ] && error_status=99
  stdin=/dev/null
  [ -f "$case_dir/stdin" ] && stdin="$case_dir/stdin"
  log=$(mktemp)
  out=$(mktemp)
  (cd "$case_dir" && valgrind -q --error-exitcode=$error_status --leak-check=full \
     --show-leak-kinds=definite,indirect,possible --errors-for-leak-kinds=definite,indirect,possible \
     --log-file="$log" "$binary" "${args[@]}" < "$stdin" > "$out")
  status=$?
  count=$((count + 1))
  name="${case_dir%/}"
  name="${name#$root/tests/cases/}"
  if [ "$status" != "$want_status" ] || [ -s "$log" ] || ! cmp -s "$out" "$case_dir/expected"; then
    echo "FAIL: $name (status $status, want $want_status)"
    cat "$log"
    failed=$((failed + 1))
  fi
  rm -f "$log" "$out"
done
echo "valgrind: $count runs, $failed failed"
[ "$failed" = 0 ]
