#!/usr/bin/env bash
# Runs the example programs (and the bad-input cases) under valgrind's
# memcheck, each with its case's arguments and standard input, and a
# generated program whose translated code wraps the code buffer: every run
# must be free of memory errors and leaks and still print its expected
# output with its expected status.
#
# usage: tests/valgrind_examples.sh [MIPS_BINARY]   (default build/release/mips)
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# Without valgrind: skipped (status 77), or failed where MIPS_REQUIRE_ALL_TESTS=1.
python3 "$root/tests/scripts/script_support.py" require valgrind \
  "valgrind is needed for the memory checks (apt-get install valgrind)" || exit
binary="$(realpath "${1:-$root/build/release/mips}")"

failed=0
count=0

# One run under memcheck from the folder dir: the output must equal the
# file expected and the status want_status, with nothing in the log.
# usage: check_run NAME DIR STDIN EXPECTED WANT_STATUS ARGS...
check_run() {
  local name=$1 dir=$2 stdin=$3 expected=$4 want_status=$5
  shift 5
  # Memcheck's own failure status must differ from the tool's.
  local error_status=1
  [ "$want_status" = 1 ] && error_status=99
  local log out status
  log=$(mktemp)
  out=$(mktemp)
  (cd "$dir" && valgrind -q --error-exitcode=$error_status --leak-check=full \
     --show-leak-kinds=definite,indirect,possible --errors-for-leak-kinds=definite,indirect,possible \
     --log-file="$log" "$binary" "$@" < "$stdin" > "$out")
  status=$?
  count=$((count + 1))
  if [ "$status" != "$want_status" ] || [ -s "$log" ] || ! cmp -s "$out" "$expected"; then
    echo "FAIL: $name (status $status, want $want_status)"
    cat "$log"
    failed=$((failed + 1))
  fi
  rm -f "$log" "$out"
}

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
  stdin=/dev/null
  [ -f "$case_dir/stdin" ] && stdin="$case_dir/stdin"
  name="${case_dir%/}"
  name="${name#$root/tests/cases/}"
  check_run "$name" "$case_dir" "$stdin" "$case_dir/expected" "$want_status" "${args[@]}"
done

# A program whose blocks fill the 16 MiB code buffer and wrap, so that
# code is written again where other code ran: valgrind must be told of
# every new range, or its own translations of the old code run on (see
# tests/wrap_program.py). About 40 seconds under memcheck.
wrap_dir=$(mktemp -d)
python3 "$root/tests/wrap_program.py" "$wrap_dir"
check_run "wrapping code buffer" "$wrap_dir" /dev/null "$wrap_dir/expected" 0 prog.mips
rm -rf "$wrap_dir"

echo "valgrind: $count runs, $failed failed"
[ "$failed" = 0 ]
