#!/usr/bin/env python3
"""Checks the copies of the instruction table kept outside the sources
against the table itself, through tools/instruction_lists.py and the
program instruction_lists built beside the tool:

- the Vim and VS Code grammars' keyword lists, the fuzzing dictionary's
  mnemonics and directives and the man page's instruction summary hold
  exactly the table's words (a missing or extra word is named);
- each check names the words of a copy in which one plain instruction and
  one branch or jump are misspelt, and the writer turns such a copy back
  into one the check accepts (for the README's instruction table, into
  the README as it is).

Usage: test_instruction_lists.py BINARY ROOT
"""
import os
import re
import sys

from script_support import instruction_table, report

sys.path.insert(0, os.path.join(os.path.abspath(sys.argv[2]), "tools"))
import instruction_lists  # noqa: E402


def misspelt(text, words, rows_only):
    """TEXT with every whole-word WORD spelt WORDx (with ROWS_ONLY, only in
    the rows of a numbered Markdown table)."""
    def line(match):
        for word in words:
            match = re.sub(rf"(?<![a-z]){word}(?![a-z])", word + "x", match)
        return match
    if not rows_only:
        return line(text)
    return re.sub(r"^\| \d+ \| .*$", lambda m: line(m.group(0)), text, flags=re.M)


def main():
    binary, root = sys.argv[1], os.path.abspath(sys.argv[2])
    instructions, directives = instruction_table(binary, root)
    failures = {path: [] for path, _, _ in instruction_lists.TARGETS}
    if not instructions or not directives:
        failures[instruction_lists.README].append("instruction_lists printed no table")
        return report(failures)

    for path, problems in instruction_lists.check(root, instructions, directives).items():
        failures[path] += problems

    words = [instruction_lists.plain(instructions)[-1], instruction_lists.flow(instructions)[-1]]
    for path, check, write in instruction_lists.TARGETS:
        text = instruction_lists.read(root, path)
        wrong = misspelt(text, words, rows_only=path == instruction_lists.README)
        if check:
            found = "\n".join(check(wrong, instructions, directives))
            for word in words:
                if not re.search(rf"lacks .*\b{word}\b", found) or not re.search(rf"has .*\b{word}x\b", found):
                    failures[path].append(f"the check does not name {word} misspelt {word}x: {found!r}")
        if write:
            fixed = write(wrong, instructions, directives)
            if check and check(fixed, instructions, directives):
                failures[path].append(f"the writer leaves {check(fixed, instructions, directives)}")
            if not check and fixed != text:
                failures[path].append("the writer does not give back the file as it is")
    return report(failures)


if __name__ == "__main__":
    sys.exit(main())
