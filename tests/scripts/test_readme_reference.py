#!/usr/bin/env python3
"""Checks the README's reference tables against the tool itself.

- The instruction table lists the instructions with the numbers and in
  the order of the tool's own list (the last line of its usage text),
  which is the instruction table's.
- Every message quoted in the "Messages" section is a text the sources
  really print, so a typo in the guide cannot go unnoticed.
- Every examples/*.mips file that the README names exists, and a source
  block right after a paragraph that names one example quotes that file.

Usage: test_readme_reference.py BINARY ROOT
"""
import glob
import os
import re
import sys

from script_support import report, table_mnemonics, usage_mnemonics


def main():
    root = sys.argv[2]
    with open(os.path.join(root, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    failures = {"instructions": [], "messages": [], "examples": [], "excerpts": []}

    mnemonics = usage_mnemonics(sys.argv[1])
    rows = re.findall(r"^\| (\d+) \| `([a-z]+)[ `]", readme, re.M)
    if rows != [(str(i), m) for i, m in enumerate(mnemonics)] or mnemonics != table_mnemonics(sys.argv[1], root):
        failures["instructions"].append(f"instruction table rows {rows} do not match the tool's list {mnemonics}")

    source_text = ""
    sources = glob.glob(os.path.join(root, "src", "**", "*.cpp"), recursive=True)
    sources.append(os.path.join(root, "src", "io", "messages.h"))  # the table of messages
    for path in sources:
        with open(path, encoding="utf-8") as f:
            source_text += f.read()
    literals = set(re.findall(r'"((?:[^"\\]|\\.)*)"', source_text))
    literals = {s.replace("\\n", "").strip() for s in literals}
    messages = readme.split("## Messages", 1)[1].split("\n## ", 1)[0]
    quoted = re.findall(r"^\| `(?:! )?([^`]+)` \|", messages, re.M)
    if len(quoted) < 30:
        failures["messages"].append(f"only {len(quoted)} messages found in the Messages section")
    for message in quoted:
        if message not in literals:
            failures["messages"].append(f"message not printed by the sources: {message!r}")

    for path in sorted(set(re.findall(r"examples/[A-Za-z_]+\.(?:mips|session)", readme))):
        if not os.path.exists(os.path.join(root, path)):
            failures["examples"].append(f"README names {path}, which does not exist")

    # A plain fenced block whose introducing paragraph names one example.
    excerpts = 0
    for match in re.finditer(r"([^\n]+(?:\n[^\n]+)*)\n\n```\n(.*?)^```$", readme, re.S | re.M):
        named = set(re.findall(r"examples/[a-z_]+\.mips", match.group(1).split("\n\n")[-1]))
        if len(named) != 1:
            continue
        excerpts += 1
        path = os.path.join(root, named.pop())
        with open(path, encoding="utf-8") as f:
            lines = set(f.read().splitlines())
        for line in match.group(2).splitlines():
            if line.strip() and line not in lines:
                failures["excerpts"].append(f"{os.path.relpath(path, root)} has no line {line!r}")
    if excerpts < 3:
        failures["excerpts"].append(f"only {excerpts} quoted excerpts of examples found")

    return report(failures)


if __name__ == "__main__":
    sys.exit(main())
