#!/usr/bin/env python3
"""Runs vscode-tmgrammar-test (installed in the build folder's copy of the
extension) on the grammar's fixtures:

- test/tokens.mips, every kind of token: comments, label definitions and
  uses, instructions, branches and jumps, directives, registers (good and
  bad), constants (decimal, hexadecimal, bad hexadecimal), commas and
  parentheses;
- a fixture written here from the tool's own list of instructions (its
  usage text): each of the 50 mnemonics must be a keyword (branches and
  jumps, the mnemonics that start with b or j, a flow keyword), and the
  same word with a letter after it a label, so that the grammar cannot
  drift from the instruction table.

Usage: check_grammar.py MIPS_BINARY SOURCE_DIR STAGE_DIR
"""
import os
import shutil
import subprocess
import sys


def mnemonic_fixture(binary):
    usage = subprocess.run([binary], capture_output=True, timeout=30).stdout.decode()
    mnemonics = usage.rstrip("\n").splitlines()[-1].split()
    if len(mnemonics) != 50:
        sys.exit(f"could not read the 50 instructions from the usage text: {mnemonics}")
    lines = ['# SYNTAX TEST "source.mips" "the instructions of the usage text"']
    for m in mnemonics:
        scope = "keyword.control.flow.mips" if m[0] in "bj" else "keyword.other.instruction.mips"
        lines += [f"        {m} {m}x", f"#       {'^' * len(m)} {scope}",
                  f"#       {' ' * len(m)} {'^' * (len(m) + 1)} variable.other.label.mips"]
    return "\n".join(lines) + "\n"


def main():
    binary, source, stage = sys.argv[1:4]
    tests = os.path.join(stage, "test")
    os.makedirs(tests, exist_ok=True)
    shutil.copy(os.path.join(source, "test", "tokens.mips"), tests)
    with open(os.path.join(tests, "mnemonics.mips"), "w", encoding="utf-8") as f:
        f.write(mnemonic_fixture(binary))
    tool = os.path.join(stage, "node_modules", ".bin", "vscode-tmgrammar-test")
    # The tool finds the grammar through the package.json of its folder.
    proc = subprocess.run([tool, "test/tokens.mips", "test/mnemonics.mips"], cwd=stage, timeout=100)
    return proc.returncode


if __name__ == "__main__":
    sys.exit(main())
