#!/usr/bin/env bash
# Times this tool side by side with SPIM, qemu-mips (GNU as, raw Linux
# system calls) and native C on the same algorithms, and prints one table.
#
#   bench/compare.sh [rounds] [--baseline REV]   (default 5 rounds)
#
# It builds the release tool, installs the peers from Debian packages when
# they are missing, builds the peers' programs, checks every program's
# output, then times whole runs with hyperfine, in rounds, and reports
# medians. The targets are judged on each program's fastest run: every
# program does the same work in every round, and load from elsewhere only
# ever adds time to a run, so the fastest run is the closest to what the
# program costs; the medians are printed beside it. The machine may be
# shared: read the ratios, not the seconds.
#
# With --baseline, the tool of git revision REV is built too (exported with
# git archive into build/baseline/<commit>/, configured with its own release
# preset), its outputs are checked like this tool's, every program of this
# tool is timed for both in the same rounds, and a second table gives the
# ratio of this tree's median to the baseline's, and of its fastest run
# to the baseline's, on which a program more than 3% slower is named.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
usage() { echo "usage: bench/compare.sh [rounds] [--baseline REV]" >&2; exit 2; }
runs=5
baseline=
while [ $# -gt 0 ]; do
  case $1 in
    --baseline) [ $# -ge 2 ] || usage; baseline=$2; shift 2 ;;
    --baseline=*) baseline=${1#--baseline=}; shift ;;
    *[!0-9]* | '' | 0) usage ;;
    *) runs=$1; shift ;;
  esac
done

need=()
command -v spim >/dev/null || need+=(spim)
command -v qemu-mips >/dev/null || need+=(qemu-user)
command -v mips-linux-gnu-as >/dev/null || need+=(binutils-mips-linux-gnu)
command -v hyperfine >/dev/null || need+=(hyperfine)
command -v cc >/dev/null || need+=(gcc)
if [ ${#need[@]} -gt 0 ]; then
  apt-get update -qq && apt-get install -y -qq "${need[@]}" >/dev/null
fi

cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
mips=$root/build/release/mips
# The tool without the translator, as on hosts that cannot translate.
cmake --preset interp >/dev/null
cmake --build --preset interp --target mips >/dev/null
interp=$root/build/interp/mips
work=$root/build/release/bench-compare
mkdir -p "$work"

# The baseline tool: the revision's tree as committed, built once per commit
# (later runs only check that the build is up to date).
base_mips=
if [ -n "$baseline" ]; then
  commit=$(git rev-parse --verify --quiet "$baseline^{commit}") || { echo "not a git revision: $baseline" >&2; exit 1; }
  base_dir=$root/build/baseline/$commit
  if [ ! -e "$base_dir/CMakeLists.txt" ]; then
    rm -rf "$base_dir" "$base_dir.partial"
    mkdir -p "$base_dir.partial"
    git archive "$commit" | tar -x -C "$base_dir.partial"
    mv "$base_dir.partial" "$base_dir"
  fi
  (cd "$base_dir" && cmake --preset release -DMIPS_BUILD_TESTS=OFF >/dev/null &&
    cmake --build --preset release --target mips >/dev/null)
  base_mips=$base_dir/build/release/mips
fi

# The kinds of program beyond the first ones: a sort with loads and stores
# in a nested loop, matrix products with mult, byte-wise text, deep
# recursion, an interpreter dispatching through a table with jr.
kinds="sort matrix text calls dispatch"

# The peers' programs.
for name in loop sieve fib chars words strings $kinds; do
  mips-linux-gnu-as -I bench/qemu -o "$work/$name.o" "bench/qemu/$name.S"
  mips-linux-gnu-ld -o "$work/qemu-$name" "$work/$name.o"
  cc -O2 -o "$work/native-$name" "bench/native/$name.c"
done
python3 bench/assembler/generate.py "$work"
python3 bench/cold/generate.py "$work"

# Expected outputs that are too long to keep: the lines of the chars programs.
lines() { python3 -c "import sys; sys.stdout.write(''.join(chr(97 + k % 26) * 99 + '\n' for k in range($1)))"; }
head -n 7 bench/programs/loop.expected > "$work/head.expected"
{ cat "$work/head.expected"; lines 100000; echo '* Uscita'; } > "$work/chars.expected"
{ cat "$work/head.expected"; echo '* Uscita'; } > "$work/no_output.expected"
lines 100000 > "$work/chars.lines"
lines 3000 > "$work/spim-chars.lines"

failed=0
check() {  # check NAME EXPECTED-FILE COMMAND...
  local name=$1 expected=$2
  shift 2
  if ! "$@" | cmp -s - "$expected"; then
    echo "output differs: $name" >&2
    failed=1
  fi
}
spim_output() { spim -file "$1" </dev/null | sed '1,/^Loaded: /d'; }
value() { printf '%s\n' "$1" > "$work/value.expected"; echo "$work/value.expected"; }

check_tool() {  # check_tool LABEL BINARY: the tool's programs
  local label=$1 tool=$2
  cd bench/programs
  for name in loop sieve fib words strings $kinds; do check "$label$name" "$name.expected" "$tool" "$name.mips"; done
  check "${label}chars" "$work/chars.expected" "$tool" chars.mips
  check "${label}chars_nostore" "$work/no_output.expected" "$tool" chars_nostore.mips
  check "${label}loop -d" loop_debug.expected sh -c "'$tool' loop.mips -d < loop_debug.stdin"
  for name in loop_condition loop_address_condition loop_condition_written; do
    check "${label}$name" "$name.expected" sh -c "'$tool' loop.mips -d < $name.stdin"
  done
  cd "$root"
  for name in fill far back halffar; do check "${label}assembler $name" "$work/no_output.expected" "$tool" "$work/$name.mips"; done
  for name in cold_stores cold_chain; do check "${label}$name" "$work/no_output.expected" "$tool" "$work/$name.mips"; done
}
check_tool "" "$mips"
[ -z "$base_mips" ] || check_tool "baseline " "$base_mips"
check_tool "interpreter " "$interp"
for name in fill far back halffar; do
  mips-linux-gnu-as -o /dev/null "$work/$name.s" || { echo "GNU as fails on $name" >&2; failed=1; }
done
for pair in loop:987459712 sieve:3512 fib:9227465 words:559058330 strings:1149470000; do
  name=${pair%%:*}
  expected=$(value "${pair##*:}")
  check "qemu $name" "$expected" qemu-mips "$work/qemu-$name"
  check "native $name" "$expected" "$work/native-$name"
done
for name in $kinds; do  # the value the tool prints, between its own lines
  sed -n '/^\* Esecuzione$/,/^\* Uscita$/{//!p}' "bench/programs/$name.expected" > "$work/$name.value"
  check "qemu $name" "$work/$name.value" qemu-mips "$work/qemu-$name"
  check "native $name" "$work/$name.value" "$work/native-$name"
done
check "qemu chars" "$work/chars.lines" qemu-mips "$work/qemu-chars"
check "native chars" "$work/chars.lines" "$work/native-chars"
for pair in loop:1784293664 sieve:3512 fib:75025; do
  name=${pair%%:*}
  check "spim $name" "$(value "${pair##*:}")" spim_output "bench/spim/$name.s"
done
check "spim chars" "$work/spim-chars.lines" spim_output bench/spim/chars.s
[ $failed = 0 ] || { echo "some outputs differ; no timing" >&2; exit 1; }

# Every program is timed once per round (a short one several times), all
# of them side by side in one hyperfine run, and the medians are taken over
# the rounds: on a busy machine a burst of load then slows one run of each
# program rather than every run of one program. The baseline's run of a
# program comes right after this tool's, under the same load.
commands=()
names=()
add() { names+=("$1"); commands+=("$2"); }
add_tool() {  # add_tool NAME ARGUMENTS: this tool's run and the baseline's
  add "$1" "'$mips' $2"
  [ -z "$base_mips" ] || add "base-$1" "'$base_mips' $2"
}
for name in loop sieve fib chars chars_nostore; do
  add_tool "$name" "bench/programs/$name.mips"
  add "spim-$name" "spim -file bench/spim/$name.s </dev/null"
  add "qemu-$name" "qemu-mips '$work/qemu-$name'"
  add "native-$name" "'$work/native-$name'"
done
for name in words strings $kinds; do  # no SPIM forms: they stress what the translator does with memory
  add_tool "$name" "bench/programs/$name.mips"
  add "qemu-$name" "qemu-mips '$work/qemu-$name'"
  add "native-$name" "'$work/native-$name'"
done
add_tool "loop-d" "bench/programs/loop.mips -d < bench/programs/loop_debug.stdin"
# ex with one breakpoint that never fires: a condition on a register the
# loop does not write, one at an address of the loop, one on the register
# the loop counts in
add_tool "loop-bc" "bench/programs/loop.mips -d < bench/programs/loop_condition.stdin"
add_tool "loop-bm" "bench/programs/loop.mips -d < bench/programs/loop_address_condition.stdin"
add_tool "loop-bc1" "bench/programs/loop.mips -d < bench/programs/loop_condition_written.stdin"
for name in loop sieve fib; do add "interp-$name" "'$interp' bench/programs/$name.mips"; done
for name in cold_stores cold_chain; do  # code that runs a few times: translating it does not pay
  add_tool "$name" "'$work/$name.mips'"
  add "interp-$name" "'$interp' '$work/$name.mips'"
done
for name in fill far back halffar; do
  add_tool "asm-$name" "'$work/$name.mips'"
  add "gnu-$name" "mips-linux-gnu-as -o /dev/null '$work/$name.s'"
done
args=()
for i in "${!commands[@]}"; do
  case ${names[$i]} in spim-chars_nostore | qemu-chars_nostore | native-chars_nostore) continue ;; esac
  args+=(-n "${names[$i]}" "${commands[$i]}")
done
time_all() {  # time_all RUNS JSON-FILE ARGUMENTS...
  local runs=$1 json=$2
  shift 2
  hyperfine --style none --runs "$runs" --export-json "$json" "$@" >/dev/null 2>"$work/hyperfine.log" ||
    { cat "$work/hyperfine.log" >&2; exit 1; }
}
# A program of a few milliseconds moves by more than the ratios' margins
# from one run to the next, so the programs that took under 50 ms in a
# first round (not counted) run SHORT_RUNS times in each round.
SHORT_RUNS=5
rm -f "$work"/times-*.json
time_all 1 "$work/first-round.json" "${args[@]}"
mapfile -t short < <(python3 -c '
import json, sys
for r in json.load(open(sys.argv[1]))["results"]:
    if r["mean"] < 0.05: print(r["command"])' "$work/first-round.json")
short_args=()
for name in "${short[@]}"; do
  for i in "${!names[@]}"; do [ "${names[$i]}" != "$name" ] || short_args+=(-n "$name" "${commands[$i]}"); done
done
for round in $(seq "$runs"); do
  time_all 1 "$work/times-$round.json" "${args[@]}"
  [ ${#short_args[@]} = 0 ] || time_all $((SHORT_RUNS - 1)) "$work/times-$round-short.json" "${short_args[@]}"
done

KINDS=$kinds MIPSX=$root/build/release/mipsx BASELINE=${baseline:+$baseline (${commit:0:12})} python3 - "$work"/times-*.json <<'EOF'
import functools, json, os, statistics, subprocess, sys

times = {}
for path in sys.argv[1:]:
    for r in json.load(open(path))["results"]:
        times.setdefault(r["command"], []).extend(r["times"])
median = {name: statistics.median(values) for name, values in times.items()}
fastest = {name: min(values) for name, values in times.items()}
kinds = os.environ["KINDS"].split()


@functools.lru_cache(maxsize=None)
def count(name):
    """The executed instructions: worked out from the structure of the first
    programs, counted by mipsx run --stats for the others."""
    if name not in kinds:
        return int(subprocess.check_output(["python3", "bench/counts.py", name]))
    stats = subprocess.run([os.environ["MIPSX"], "run", "bench/programs/%s.mips" % name, "--stats"],
                           capture_output=True, text=True).stderr
    return int(stats.split("instructions executed: ")[1].split()[0])


qemu_programs = ["loop", "sieve", "fib", "chars", "words", "strings"] + kinds

print("%-14s %9s %12s %9s %11s %13s" % ("program", "median", "instr/s", "x SPIM", "time/qemu", "time/native"))
for name in ["loop", "sieve", "fib", "chars"]:
    t = median[name]
    ips = count(name) / t
    spim_ips = count("spim/" + name) / median["spim-" + name]
    print("%-14s %8.3fs %11.0fM %8.0fx %10.2fx %12.1fx" % (
        name, t, ips / 1e6, ips / spim_ips, t / median["qemu-" + name], t / median["native-" + name]))
for name in ["words", "strings"] + kinds:
    t = median[name]
    print("%-14s %8.3fs %11.0fM %9s %10.2fx %12.1fx" % (
        name, t, count(name) / t / 1e6, "", t / median["qemu-" + name], t / median["native-" + name]))
for text, name in [("loop -d", "loop-d"), ("loop bc $5", "loop-bc"), ("loop bm 8 $1", "loop-bm"),
                   ("loop bc $1", "loop-bc1")]:
    t = median[name]
    print("%-14s %8.3fs %11.0fM %9s %10s %12s   %.2fx the free run" % (
        text, t, count("loop") / t / 1e6, "", "", "", t / median["loop"]))
print("interpreter alone (no translator): %s" % ", ".join(
    "%s %.0fM instr/s" % (n, count(n) / median["interp-" + n] / 1e6) for n in ["loop", "sieve", "fib"]))
for name in ["cold_stores", "cold_chain"]:
    print("%-14s %8.3fs %12s %9s %11s %13s   interpreter alone %.3fs" % (
        name, median[name], "", "", "", "", median["interp-" + name]))
for name in ["fill", "far", "back", "halffar"]:
    print("%-14s %8.4fs %12s %9s %11s %13s   GNU as %.4fs" % ("asm " + name, median["asm-" + name], "", "", "", "",
                                                               median["gnu-" + name]))

def targets_of(m):
    """The targets, each as (text, value, relation, limit), from the times m."""
    targets = []
    for name in ["loop", "sieve", "fib"]:
        t = m[name]
        speed = (count(name) / t) / (count("spim/" + name) / m["spim-" + name])
        targets.append(("%s: at least 200x SPIM's instructions per second" % name, speed, ">=", 200))
        targets.append(("%s: no slower than 2x qemu-mips" % name, t / m["qemu-" + name], "<=", 2))
    mean = (m["loop"] / m["qemu-loop"] * m["sieve"] / m["qemu-sieve"] * m["fib"] / m["qemu-fib"]) ** (1 / 3)
    targets.append(("loop, sieve, fib: geometric mean of time/qemu at most 0.6", mean, "<=", 0.6))
    for name in qemu_programs:
        targets.append(("%s: at most 0.4 of qemu-mips's time" % name, m[name] / m["qemu-" + name], "<=", 0.4))
    ratios = [m[name] / m["qemu-" + name] for name in qemu_programs]
    targets.append(("all %d against qemu: geometric mean at most 0.35" % len(ratios),
                    functools.reduce(lambda a, b: a * b, ratios) ** (1 / len(ratios)), "<=", 0.35))
    targets.append(("loop -d with 8 breakpoints: within 2x the free run", m["loop-d"] / m["loop"], "<=", 2))
    targets.append(("loop, idle condition on an unwritten register: within 2x", m["loop-bc"] / m["loop"], "<=", 2))
    targets.append(("loop, idle address-and-condition: within 2x", m["loop-bm"] / m["loop"], "<=", 2))
    targets.append(("loop, idle condition on the counter: within 2x", m["loop-bc1"] / m["loop"], "<=", 2))
    for name in ["loop", "sieve", "fib"]:
        targets.append(("interpreter alone, %s: at least 600M instr/s" % name,
                        count(name) / m["interp-" + name] / 1e6, ">=", 600))
    # Slower means more than 5% slower, as against the baseline: cold_chain
    # never grows hot, so both builds run it with the same handlers and can
    # only be level within what the timing resolves.
    for name in ["cold_stores", "cold_chain"]:
        targets.append(("%s: no slower than the interpreter alone" % name, m[name] / m["interp-" + name], "<=", 1.05))
    targets.append(("chars: within 3x the loop without the store", m["chars"] / m["chars_nostore"], "<=", 3))
    targets.append(("assembly of fill: within 2x GNU as", m["asm-fill"] / m["gnu-fill"], "<=", 2))
    targets.append(("far forward references: within 3x backward", m["asm-far"] / m["asm-back"], "<=", 3))
    return targets

print()
print("far at twice the size of halffar takes %.2fx as long (2 or less: linear forward scans)" % (
    median["asm-far"] / median["asm-halffar"]))
print("native C takes %s" % ", ".join("%s %.3fs" % (n, median["native-" + n])
                                      for n in qemu_programs))
print()
# Each target judged on the fastest runs, its value from the medians
# beside it: load on a shared machine only ever adds time to these runs,
# so the fastest is the closest to what the program itself costs, while
# the median shows what a run usually takes here.
met = lambda value, relation, limit: value >= limit if relation == ">=" else value <= limit
print("%-55s %17s %12s" % ("target", "fastest run", "median"))
judged = targets_of(fastest)
missed = 0
for (text, best, relation, limit), (_, value, _, _) in zip(judged, targets_of(median)):
    print("%-55s %8.2f %-8s %12.2f" % (text, best, "met" if met(best, relation, limit) else "NOT MET", value))
    missed += 0 if met(best, relation, limit) else 1
print("all %d targets met" % len(judged) if missed == 0 else "%d of %d targets NOT MET" % (missed, len(judged)))

baseline = os.environ.get("BASELINE")
if baseline:
    programs = [(name, name) for name in ["loop", "sieve", "fib", "chars", "chars_nostore", "words", "strings"] + kinds]
    programs += [("loop -d", "loop-d"), ("loop bc $5", "loop-bc"), ("loop bm 8 $1", "loop-bm"), ("loop bc $1", "loop-bc1")]
    programs += [(name, name) for name in ["cold_stores", "cold_chain"]]
    programs += [("asm " + name, "asm-" + name) for name in ["fill", "far", "back", "halffar"]]
    print()
    print("against the baseline %s" % baseline)
    print("%-14s %9s %9s %17s %17s" % ("program", "baseline", "current", "current/baseline", "fastest runs"))
    slower = []
    for text, name in programs:
        ratio = median[name] / median["base-" + name]
        best = fastest[name] / fastest["base-" + name]
        print("%-14s %8.4fs %8.4fs %16.3f %17.3f" % (text, median["base-" + name], median[name], ratio, best))
        if best > 1.03:
            slower.append("%s (%.3f)" % (text, best))
    if slower:
        print("more than 3%% slower than the baseline by the fastest runs: %s" % ", ".join(slower))
    else:
        print("no program is more than 3% slower than the baseline by the fastest runs")
EOF
