#!/usr/bin/env python3
"""A file size limit below the translator's code memory (ulimit -f 16383,
in blocks of 512 bytes) must not end the tool with SIGXFSZ: the code
memory cannot be sized, so the program runs on the interpreter, with its
usual output. Standard output goes to a file, as in "mips prog > out",
which the limit also covers. Two example cases run so: hello, and primes,
whose loops run long enough to be translated. And a program that prints
forever, run by mips and by "mipsx run": the file fills up to the limit,
and the tool then says "write error: File too large" once on standard
error and exits with status 1, instead of being killed by the signal.

Usage: test_file_size_limit.py <mips binary> <repository root>
"""
import os
import resource
import subprocess
import sys
import tempfile

from script_support import BANNER, case_args, command, report

LIMIT = 16383 * 512
CASES = ["hello", "primes"]

FOREVER = """        ori $1, $0, 65
loop:   sb $1, &fffd($0)
        j loop
end
"""


def limit_file_size():
    resource.setrlimit(resource.RLIMIT_FSIZE, (LIMIT, LIMIT))


def check(tool, root, name):
    case_dir = os.path.join(root, "tests", "cases", "examples", name)
    stdin_path = os.path.join(case_dir, "stdin")
    if not os.path.exists(stdin_path):
        stdin_path = os.devnull
    with open(os.path.join(case_dir, "expected"), "rb") as f:
        want = f.read()
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        out_path = os.path.join(folder, "out")
        with open(stdin_path, "rb") as stdin, open(out_path, "wb") as out:
            proc = subprocess.run(tool + case_args(case_dir, root), stdin=stdin, stdout=out, stderr=subprocess.PIPE,
                                  cwd=case_dir, preexec_fn=limit_file_size, timeout=120)
        with open(out_path, "rb") as f:
            got = f.read()
    if proc.returncode != 0:
        failures.append(f"status {proc.returncode}, want 0 (stderr {proc.stderr[:300]!r})")
    if got != want:
        failures.append(f"output {got[-300:]!r}, want {want[-300:]!r}")
    return failures


def check_past_limit(tool, name, prefix):
    """FOREVER's output to a file under the limit: the first LIMIT bytes of
    it (prefix, then A after A), one message, status 1."""
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "prog.mips")
        with open(source, "w") as f:
            f.write(FOREVER)
        out_path = os.path.join(folder, "out")
        with open(out_path, "wb") as out:
            proc = subprocess.run(tool + [source], stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.PIPE,
                                  preexec_fn=limit_file_size, timeout=120)
        with open(out_path, "rb") as f:
            got = f.read()
    want = (prefix + b"A" * LIMIT)[:LIMIT]
    if proc.returncode != 1 or proc.stderr != f"{name}: write error: File too large\n".encode():
        failures.append(f"status {proc.returncode}, want 1; stderr {proc.stderr[:300]!r}")
    if got != want:
        failures.append(f"{len(got)} bytes written, want the {LIMIT} of the program's output: {got[:200]!r}")
    return failures


def main():
    tool = command(os.path.abspath(sys.argv[1]))
    mipsx_run = command(os.path.join(os.path.dirname(os.path.abspath(sys.argv[1])), "mipsx")) + ["run"]
    root = os.path.realpath(sys.argv[2])
    failures = {name: check(tool, root, name) for name in CASES}
    phases = (BANNER + "* Preparazione\n* Assemblaggio\n* Esecuzione\n").encode()
    failures["mips past the limit"] = check_past_limit(tool, "mips", phases)
    failures["mipsx run past the limit"] = check_past_limit(mipsx_run, "mipsx", b"")
    return report(failures)


if __name__ == "__main__":
    sys.exit(main())
