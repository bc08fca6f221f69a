#!/usr/bin/env python3
"""Runs vscode-tmgrammar-test (installed in the build folder's copy of the
extension) on the grammar's fixtures:

- test/tokens.mips, every kind of token: comments, label definitions and
  uses, instructions, branches and jumps, directives, registers (good and
  bad), constants (decimal, hexadecimal, bad hexadecimal), commas and
  parentheses;
- a fixture written here from the instruction table (as the program
  instruction_lists prints it): each mnemonic must be a keyword (branches
  and jumps a flow keyword), and the same word with a letter after it a
  label, so that the grammar cannot drift from the table.

Usage: check_grammar.py INSTRUCTION_LISTS SOURCE_DIR STAGE_DIR
"""
import os
import shutil
import subprocess
import sys


def mnemonic_fixture(tool, source):
    sys.path.insert(0, os.path.join(source, "..", "..", "tools"))
    import instruction_lists
    rows = instruction_lists.read_table([tool])[0]
    lines = ['# SYNTAX TEST "source.mips" "the instructions of the table"']
    for row in rows:
        m = row["mnemonic"]
        scope = "keyword.control.flow.mips" if row["class"] == "flow" else "keyword.other.instruction.mips"
        lines += [f"        {m} {m}x", f"#       {'^' * len(m)} {scope}",
                  f"#       {' ' * len(m)} {'^' * (len(m) + 1)} variable.other.label.mips"]
    return "\n".join(lines) + "\n"


def main():
    table, source, stage = sys.argv[1:4]
    tests = os.path.join(stage, "test")
    os.makedirs(tests, exist_ok=True)
    shutil.copy(os.path.join(source, "test", "tokens.mips"), tests)
    with open(os.path.join(tests, "mnemonics.mips"), "w", encoding="utf-8") as f:
        f.write(mnemonic_fixture(table, source))
    tool = os.path.join(stage, "node_modules", ".bin", "vscode-tmgrammar-test")
    # The tool finds the grammar through the package.json of its folder.
    proc = subprocess.run([tool, "test/tokens.mips", "test/mnemonics.mips"], cwd=stage, timeout=100)
    return proc.returncode


if __name__ == "__main__":
    sys.exit(main())
