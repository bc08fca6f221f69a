#!/usr/bin/env python3
"""Writes prog.mips and expected into a folder: a program whose translated
blocks fill the translator's 16 MiB code buffer and wrap to its start, for
tests/valgrind_examples.sh.

The program is a loop over a body of 12,000 instructions that rewrites one
of its own words (the immediate of "slot: ori $4, $0, k") on each of its 60
passes. A store into translated code drops every block, and new blocks go
after the old ones in the buffer, so each pass translates the body again:
about 716,000 instructions, 56 bytes of host code each with the present
emitter, 40 MB in all, so the buffer wraps twice and code is written again
at addresses that ran other code before. The passes stay below the 256
stores into code after which the run goes on in the interpreter alone.

The expected output is computed here: $2 counts the body's 3,000 units on
every pass, $5 sums the values stored into slot (0, then 59 down to 1), and
$7 is the xor of every value $2 took, read back through memory.

Usage: wrap_program.py FOLDER
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "scripts"))
from script_support import BANNER  # noqa: E402

PASSES = 60
UNITS = 3000
ORI_4_0 = 0x3404  # upper half of "ori $4, $0, 0"


def source():
    lines = [
        f"        ori $20, $0, {PASSES}    # passes left",
        f"        lui $11, {ORI_4_0}        # $11 = ori $4, $0, 0",
        "top:",
    ]
    for unit in range(UNITS):
        if unit == UNITS // 2:
            lines += ["slot:   ori $4, $0, 0          # rewritten on every pass", "        addu $5, $5, $4"]
        lines += ["        addiu $2, $2, 1", "        sw $2, data($0)", "        lw $6, data($0)", "        xor $7, $7, $6"]
    lines += [
        "        addi $20, $20, -1",
        "        or $10, $20, $11       # ori $4, $0, passes left",
        "        sw $10, slot($0)",
        "        bne $20, $0, top",
        "        ori $1, $0, 32",
        "        sw $2, &fffb($0)",
        "        sb $1, &fffd($0)",
        "        sw $5, &fffb($0)",
        "        sb $1, &fffd($0)",
        "        sw $7, &fffb($0)",
        "        ori $1, $0, 10",
        "        sb $1, &fffd($0)",
        "        lw $1, &ffff($0)",
        "data:   .int 0",
        "end",
    ]
    return "\n".join(lines) + "\n"


def expected():
    count = PASSES * UNITS
    slot_sum = sum(range(PASSES))  # 0 on the first pass, then PASSES - 1 down to 1
    xor = 0
    for value in range(1, count + 1):
        xor ^= value
    return (BANNER + "* Preparazione\n* Assemblaggio\n* Esecuzione\n" + f"{count} {slot_sum} {xor}\n" +
            "* Uscita\n")


def main():
    folder = sys.argv[1]
    with open(os.path.join(folder, "prog.mips"), "w") as f:
        f.write(source())
    with open(os.path.join(folder, "expected"), "w") as f:
        f.write(expected())
    return 0


if __name__ == "__main__":
    sys.exit(main())
