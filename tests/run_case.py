#!/usr/bin/env python3
"""Runs one end-to-end case through the real binary and compares byte for byte.

A case is a folder holding:
  expected   the exact standard output (required)
  args       the command-line arguments, one per line (optional; without the
             file the single argument is "prog.mips"; an empty file means no
             arguments). "@ROOT@" is replaced by the repository root.
  stdin      the standard input (optional; without it standard input is empty)
  status     the expected exit status as a number (optional; default 0)
  stderr     the exact standard error (optional; without it standard error
             must stay empty)
  env        NAME=VALUE lines added to the environment (optional). The
             variables that choose the messages' language (LANGUAGE, LC_ALL,
             LC_MESSAGES, LANG) are cleared first, so a case speaks the
             language of its env file alone, the texts as written without one.
  prog.mips  usually the source; any other files the case needs may sit beside it
The binary runs with the case folder as its working directory; when
MIPS_TEST_EMULATOR is set (a cross build), behind that command, for example
"qemu-aarch64 -L /usr/aarch64-linux-gnu" (without that emulator the case is
skipped, or fails where MIPS_REQUIRE_ALL_TESTS=1).
"""
import difflib
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "scripts"))
from script_support import command  # noqa: E402  (skips when the emulator is missing)


def read(path, default=None):
    if not os.path.exists(path):
        return default
    with open(path, "rb") as f:
        return f.read()


def main():
    binary, case_dir, root = sys.argv[1], sys.argv[2], sys.argv[3]
    args_raw = read(os.path.join(case_dir, "args"))
    if args_raw is None:
        args = ["prog.mips"]
    else:
        args = [a.replace("@ROOT@", root) for a in args_raw.decode().split("\n") if a != ""]
    stdin = read(os.path.join(case_dir, "stdin"), b"")
    expected = read(os.path.join(case_dir, "expected"))
    status_raw = read(os.path.join(case_dir, "status"), b"0")
    want_status = int(status_raw.decode().strip() or "0")

    env = {k: v for k, v in os.environ.items() if k not in ("LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG")}
    for line in read(os.path.join(case_dir, "env"), b"").decode().splitlines():
        if "=" in line:
            name, value = line.split("=", 1)
            env[name] = value
    try:
        proc = subprocess.run(command(binary) + args, input=stdin, cwd=case_dir, env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=50)
    except subprocess.TimeoutExpired:
        print("FAIL: timed out")
        return 1

    ok = True
    if proc.stdout != expected:
        ok = False
        print("FAIL: standard output differs (--- expected, +++ actual)")
        exp_lines = expected.decode("latin-1").splitlines(keepends=True)
        act_lines = proc.stdout.decode("latin-1").splitlines(keepends=True)
        for line in difflib.unified_diff(exp_lines, act_lines, "expected", "actual"):
            sys.stdout.write(repr(line)[1:-1] + "\n" if not line.startswith(("---", "+++", "@@")) else line)
    if proc.returncode != want_status:
        ok = False
        print(f"FAIL: exit status {proc.returncode}, expected {want_status}")
    want_stderr = read(os.path.join(case_dir, "stderr"), b"")
    if proc.stderr != want_stderr:
        ok = False
        print("FAIL: standard error differs; it was:")
        print(proc.stderr.decode("latin-1"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
