#!/usr/bin/env python3
"""Checks the manual page man/mips.1.

- groff renders it with every warning enabled (-ww) and prints none; where
  mandoc is installed, `mandoc -Tlint` finds nothing either.
- It names each of the tool's 50 instructions (from the usage text) and
  each debug console command (from the console's own help, "ai") as an
  entry of its own.

Usage: test_manpage.py BINARY ROOT
"""
import os
import re
import shutil
import subprocess
import sys

from script_support import command, report


def main():
    tool, root = command(sys.argv[1]), sys.argv[2]
    page = os.path.join(root, "man", "mips.1")
    failures = {"lint": [], "instructions": [], "commands": []}

    groff = shutil.which("groff")
    if groff is None:
        print("FAIL: groff is needed to check the manual page (apt-get install groff-base)")
        return 1
    proc = subprocess.run([groff, "-ww", "-man", "-Tutf8", "-z", page], capture_output=True, text=True)
    if proc.returncode != 0 or proc.stderr:
        failures["lint"].append(f"groff -ww reports: {proc.stderr.strip() or proc.returncode}")

    mandoc = shutil.which("mandoc")
    if mandoc is not None:
        proc = subprocess.run([mandoc, "-Tlint", page], capture_output=True, text=True)
        if proc.returncode != 0 or proc.stdout or proc.stderr:
            failures["lint"].append(f"mandoc -Tlint reports: {(proc.stdout + proc.stderr).strip() or proc.returncode}")

    rendered = subprocess.run([groff, "-man", "-Tascii", "-P-cbou", page], capture_output=True,
                              text=True).stdout
    words = set(re.findall(r"[a-z]+", rendered))

    usage = subprocess.run(tool, capture_output=True, timeout=30).stdout.decode()
    mnemonics = usage.rstrip("\n").splitlines()[-1].split()
    missing = [m for m in mnemonics if m not in words]
    if len(mnemonics) != 50 or missing:
        failures["instructions"].append(f"instructions missing from the page: {missing}")

    # The console's help lists every command but "ai" itself.
    help_run = subprocess.run(tool + [os.path.join(root, "examples", "hello.mips"), "-d"],
                              input=b"ai\nxx\n", capture_output=True, timeout=30).stdout.decode()
    commands = re.findall(r"^ ([a-z]{2}) ", help_run, re.M) + ["ai"]
    with open(page, encoding="utf-8") as f:
        tagged = set(re.findall(r"^\.B ([a-z]{2})$", f.read(), re.M))  # one .TP entry each
    missing = [c for c in commands if c not in tagged]
    if len(commands) != 11 or missing:
        failures["commands"].append(f"console commands missing from the page: {missing} (of {commands})")

    return report(failures)


if __name__ == "__main__":
    sys.exit(main())
