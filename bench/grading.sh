#!/usr/bin/env bash
# Times mipsx test on a class: N submissions (default 200) of the sum
# exercise against 10 cases of 200 numbers each, with 1 and with 4 jobs.
#
#   bench/grading.sh [submissions]
#
# It uses the release build's mipsx (build it first) and hyperfine when it
# is installed, else the shell's time.
set -euo pipefail
cd "$(dirname "$0")/.."
mipsx=$PWD/build/release/mipsx
count=${1:-200}
[ -x "$mipsx" ] || { echo "bench/grading.sh: build the release preset first" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/cases" "$work/submissions"
printf 'steps_factor = 20\n' > "$work/cases/test.toml"
for i in $(seq 1 10); do
  mkdir "$work/cases/case$i"
  python3 -c "import random; random.seed($i); print(' '.join(str(random.randint(1, 1000)) for _ in range(200)), 0)" \
    > "$work/cases/case$i/input"
done
for i in $(seq 1 "$count"); do cp examples/sum.mips "$work/submissions/s$i.mips"; done
for jobs in 1 4; do
  run="$mipsx test --jobs $jobs --cases $work/cases --reference examples/sum.mips $work/submissions"
  if command -v hyperfine > /dev/null; then
    hyperfine --warmup 1 --runs 5 -i "$run > /dev/null"
  else
    echo "--jobs $jobs:"
    time (eval "$run" > /dev/null || true)
  fi
done
