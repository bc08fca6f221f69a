#!/usr/bin/env bash
# Host instructions per guest instruction on each of the bench's programs:
# callgrind's count for the whole run of the release tool (assembly and
# start-up included) over the instructions the program executes, as
# `mipsx run --stats` counts them.
#
#   bench/host_instructions.sh [PROGRAM...]   (default: all eleven)
set -euo pipefail
cd "$(dirname "$0")/.."
command -v valgrind >/dev/null || { echo "valgrind is not installed (apt-get install valgrind)" >&2; exit 1; }
cmake --preset release >/dev/null
cmake --build --preset release --target mips mipsx >/dev/null
names=("$@")
[ ${#names[@]} -gt 0 ] || names=(loop sieve fib chars words strings sort matrix text calls dispatch)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%-10s %14s %16s %10s\n' program guest host "host/guest"
for name in "${names[@]}"; do
  source=bench/programs/$name.mips
  guest=$(build/release/mipsx run --stats "$source" 2>&1 | sed -n 's/^instructions executed: //p')
  valgrind --tool=callgrind --smc-check=all --callgrind-out-file="$work/out" build/release/mips "$source" \
    >/dev/null 2>"$work/log"
  host=$(sed -n 's/^==[0-9]*== Collected : //p' "$work/log")
  printf '%-10s %14d %16d %10.2f\n' "$name" "$guest" "$host" "$(python3 -c "print($host / $guest)")"
done
