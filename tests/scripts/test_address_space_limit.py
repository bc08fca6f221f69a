#!/usr/bin/env python3
"""An address space limit below what the translator reserves for its
table of the addresses a store may go to (ulimit -v of 3 GiB, against the
table's 4 GiB of zero pages) must leave the tool working: the translator
is then unavailable, and the program runs on the interpreter with its
usual output and status. Two example cases run so: hello, and primes,
whose loops run long enough to be translated, by mips and by
"mipsx run". (Not registered in sanitizer builds, whose shadow memory
needs far more address space than any such limit allows.)

Usage: test_address_space_limit.py <mips binary> <repository root>
"""
import os
import resource
import subprocess
import sys

from script_support import case_args, command, report

LIMIT = 3 << 30
CASES = ["hello", "primes"]


def limit_address_space():
    resource.setrlimit(resource.RLIMIT_AS, (LIMIT, LIMIT))


def run(tool, args, case_dir, stdin_path, limited):
    with open(stdin_path, "rb") as stdin:
        return subprocess.run(tool + args, stdin=stdin, capture_output=True, cwd=case_dir,
                              preexec_fn=limit_address_space if limited else None, timeout=120)


def check(tool, root, name, compare_expected):
    case_dir = os.path.join(root, "tests", "cases", "examples", name)
    stdin_path = os.path.join(case_dir, "stdin")
    if not os.path.exists(stdin_path):
        stdin_path = os.devnull
    args = case_args(case_dir, root)
    free = run(tool, args, case_dir, stdin_path, False)
    limited = run(tool, args, case_dir, stdin_path, True)
    failures = []
    if limited.returncode != free.returncode or limited.stdout != free.stdout or limited.stderr != free.stderr:
        failures.append(f"under the limit: status {limited.returncode}, output {limited.stdout[-300:]!r}, "
                        f"stderr {limited.stderr[-300:]!r}; without it: status {free.returncode}, "
                        f"output {free.stdout[-300:]!r}")
    if compare_expected:
        with open(os.path.join(case_dir, "expected"), "rb") as f:
            if limited.stdout != f.read():
                failures.append(f"output {limited.stdout[-300:]!r} is not the case's expected output")
    return failures


def main():
    tool = command(os.path.abspath(sys.argv[1]))
    mipsx_run = command(os.path.join(os.path.dirname(os.path.abspath(sys.argv[1])), "mipsx")) + ["run"]
    root = os.path.realpath(sys.argv[2])
    failures = {}
    for name in CASES:
        failures["mips " + name] = check(tool, root, name, True)
        failures["mipsx run " + name] = check(mipsx_run, root, name, False)
    return report(failures)


if __name__ == "__main__":
    sys.exit(main())
