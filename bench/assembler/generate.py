#!/usr/bin/env python3
"""Writes the assembler benchmark sources into the directory given as the
argument, each in this tool's dialect (.mips) and for GNU as (.s):

fill   16,000 instructions in groups of four, the first of each group
       labelled and the last branching forward to the next group's label
       (a forward reference in every fourth statement), with a data word
       after every 80 instructions; with the stop the program fills memory
       up to &fd23.
far    16,000 instructions: each of the first 8,000 branches to a distinct
       label in the second half, in order.
back   the same instructions and labels as far, but the labelled half comes
       first, so that every reference is backward.
halffar  far with half as many instructions: if the forward scans cost
       time in proportion to the source, far takes about twice as long.

Every source ends with one more instruction, the stop (lw $0 from &ffff),
and its branches are never taken, so a run walks through the code once and
stops.
"""
import os
import sys

INSTRUCTIONS = 16000
HALF = INSTRUCTIONS // 2


def label(n):
    """A distinct name of letters only (the dialect allows no digits)."""
    letters = ""
    for _ in range(4):
        letters = chr(ord("a") + n % 26) + letters
        n //= 26
    return "l" + letters


class Source:
    def __init__(self):
        self.mips = []
        self.gnu = [".set noreorder", ".set noat", ".text"]

    def add(self, text, label_def=None):
        prefix = label_def + ": " if label_def else ""
        self.mips.append("        " + prefix + text)
        self.gnu.append(prefix + text.replace("&", "0x"))

    def data(self, value):
        self.mips.append("        .int %d" % value)
        self.gnu.append(".word %d" % value)

    def write(self, directory, name):
        # the stop; GNU as takes the displacement as signed, so it gets 0
        self.mips.append("        lw $0, &ffff($0)")
        self.gnu.append("lw $0, 0($0)")
        with open(os.path.join(directory, name + ".mips"), "w") as f:
            f.write("\n".join(self.mips) + "\nend\n")
        with open(os.path.join(directory, name + ".s"), "w") as f:
            f.write("\n".join(self.gnu) + "\n")


def fill():
    s = Source()
    body = ["lw $4, 8($5)", "addi $6, $7, -12"]
    count = 0
    for group in range(INSTRUCTIONS // 4):
        s.add("add $1, $2, $3", label(group))
        for text in body:
            s.add(text)
        last = group == INSTRUCTIONS // 4 - 1
        # the last group has no next one: it branches back to itself
        s.add("bne $0, $0, " + label(group if last else group + 1))
        count += 4
        if count % 80 == 0:
            s.data(count)
    return s


def far(backward, half=HALF):
    s = Source()
    branches = ["bne $0, $0, " + label(i) for i in range(half)]
    targets = [("add $1, $2, $3", label(i)) for i in range(half)]
    if backward:
        for text, name in targets:
            s.add(text, name)
        for text in branches:
            s.add(text)
    else:
        for text in branches:
            s.add(text)
        for text, name in targets:
            s.add(text, name)
    return s


def main():
    directory = sys.argv[1]
    os.makedirs(directory, exist_ok=True)
    fill().write(directory, "fill")
    far(False).write(directory, "far")
    far(True).write(directory, "back")
    far(False, HALF // 2).write(directory, "halffar")


if __name__ == "__main__":
    main()
