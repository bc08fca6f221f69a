#!/usr/bin/env python3
"""Checks the benchmark's programs: each program of bench/programs that has
an expected output (and no standard input) prints it under the tool, and
its forms for qemu-mips (bench/qemu, built with GNU as) and in C
(bench/native) print the same value, so that the bench times the same
work on every side.

Usage: test_bench_programs.py <mips binary> <repository root>
"""
import os
import subprocess
import sys
import tempfile

from script_support import command, report, require_program


def programs(root):
    folder = os.path.join(root, "bench", "programs")
    for name in sorted(os.listdir(folder)):
        stem, extension = os.path.splitext(name)
        if extension != ".mips":
            continue
        expected = os.path.join(folder, stem + ".expected")
        if os.path.exists(expected) and not os.path.exists(os.path.join(folder, stem + ".stdin")):
            yield stem, os.path.join(folder, name), open(expected, "rb").read()


def value_line(expected):
    """What the program itself printed: the line between the run's start and
    its end."""
    lines = expected.decode().splitlines(keepends=True)
    return "".join(lines[lines.index("* Esecuzione\n") + 1:lines.index("* Uscita\n")])


def main():
    binary, root = sys.argv[1], sys.argv[2]
    found = list(programs(root))
    failures = {stem: [] for stem, _, _ in found}
    for stem, source, expected in found:
        run = subprocess.run(command(binary) + [source], capture_output=True, timeout=120)
        if run.stdout != expected:
            failures[stem].append(f"the tool printed {run.stdout[-200:]!r}")
    if not any(stem == "dispatch" for stem, _, _ in found):
        failures["programs"] = ["the bench's programs were not found"]
    if any(failures.values()):
        sys.exit(report(failures))

    as_ = require_program("mips-linux-gnu-as", "the qemu-mips forms need GNU as for MIPS (binutils-mips-linux-gnu)")
    ld = require_program("mips-linux-gnu-ld", "the qemu-mips forms need GNU ld for MIPS (binutils-mips-linux-gnu)")
    qemu = require_program("qemu-mips", "the qemu-mips forms need qemu-mips (qemu-user)")
    cc = require_program("cc", "the C forms need a C compiler")
    with tempfile.TemporaryDirectory() as work:
        for stem, _, expected in found:
            value = value_line(expected)
            peers = []
            assembly = os.path.join(root, "bench", "qemu", stem + ".S")
            if os.path.exists(assembly):
                objects = os.path.join(work, stem + ".o")
                subprocess.run([as_, "-I", os.path.dirname(assembly), "-o", objects, assembly], check=True)
                subprocess.run([ld, "-o", os.path.join(work, "qemu-" + stem), objects], check=True)
                peers.append(("qemu-mips", [qemu, os.path.join(work, "qemu-" + stem)]))
            c_source = os.path.join(root, "bench", "native", stem + ".c")
            if os.path.exists(c_source):
                subprocess.run([cc, "-O2", "-o", os.path.join(work, "native-" + stem), c_source], check=True)
                peers.append(("C", [os.path.join(work, "native-" + stem)]))
            if not peers:
                failures[stem].append("neither a qemu-mips nor a C form")
            for peer, argv in peers:
                printed = subprocess.run(argv, capture_output=True, text=True, timeout=120).stdout
                if printed != value:
                    failures[stem].append(f"the {peer} form printed {printed!r}, the tool {value!r}")
    sys.exit(report(failures))


if __name__ == "__main__":
    main()
