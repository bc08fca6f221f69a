#!/usr/bin/env python3
"""Keeps the copies of the instruction table outside the sources in step
with the table, as the program instruction_lists (built beside mips)
prints it:

  editors/vim/syntax/mips.vim            keyword lists (instructions, branches, directives)
  editors/vscode/syntaxes/mips.tmLanguage.json  the same, as alternations
  fuzz/mips.dict                         the mnemonics and directives blocks
  README.md                              the instruction table (checked by
                                         tests/unit/instruction_effects_test.cpp)
  man/mips.1                             the instruction summary (written by hand)

  tools/instruction_lists.py check TOOL [ROOT]  names every difference; status 1 if any
  tools/instruction_lists.py write TOOL [ROOT]  rewrites the lists that differ

TOOL is the built instruction_lists (for example build/release/instruction_lists).
After a row is added to opcode_table, `write` updates every list but the
man page's summary, whose lines group instructions by hand: `check` names
what it lacks.
"""
import json
import os
import re
import subprocess
import sys


def read_table(tool_command):
    """(instructions, directives) as TOOL prints them: a list of dicts in
    table order, and the directive keywords in table order."""
    out = subprocess.run(tool_command, capture_output=True, check=True, timeout=30).stdout.decode()
    keys = ["row", "mnemonic", "class", "opcode", "selector", "subcode", "shape", "effect", "fields"]
    instructions, directives = [], []
    for line in out.splitlines():
        cells = line.split("\t")
        if cells[0] == "instruction" and len(cells) == len(keys) + 1:
            row = dict(zip(keys, cells[1:]))
            for key in ("row", "opcode", "subcode"):
                row[key] = int(row[key])
            instructions.append(row)
        elif cells[0] == "directive" and len(cells) == 2:
            directives.append(cells[1])
        else:
            raise ValueError(f"unexpected line from the table: {line!r}")
    return instructions, directives


def set_difference(what, found, wanted):
    """The problems of a list FOUND that should hold the words WANTED."""
    problems = []
    missing = [w for w in wanted if w not in found]
    extra = sorted(set(found) - set(wanted))
    if missing:
        problems.append(f"{what} lacks {' '.join(missing)}")
    if extra:
        problems.append(f"{what} has {' '.join(extra)}, which the table has not")
    duplicated = sorted({w for w in found if list(found).count(w) > 1})
    if duplicated:
        problems.append(f"{what} lists {' '.join(duplicated)} twice")
    return problems


def plain(instructions):
    return [r["mnemonic"] for r in instructions if r["class"] == "plain"]


def flow(instructions):
    return [r["mnemonic"] for r in instructions if r["class"] == "flow"]


# ---- Vim ----

VIM = "editors/vim/syntax/mips.vim"
VIM_GROUPS = ("mipsInstruction", "mipsBranch")


def vim_words(text, group):
    return [w for line in re.findall(rf"^syn keyword {group} (.*)$", text, re.M) for w in line.split()]


def vim_check(text, instructions, directives):
    problems = set_difference("mipsInstruction", vim_words(text, "mipsInstruction"), plain(instructions))
    problems += set_difference("mipsBranch", vim_words(text, "mipsBranch"), flow(instructions))
    problems += set_difference("mipsDirective and mipsBadDirective",
                               vim_words(text, "mipsDirective") + vim_words(text, "mipsBadDirective"), directives)
    return problems


def wrapped(prefix, words, width=96):
    lines, line = [], prefix
    for word in words:
        if line != prefix and len(line) + 1 + len(word) > width:
            lines.append(line)
            line = prefix
        line += " " + word
    return lines + [line]


def vim_write(text, instructions, directives):
    lines = text.split("\n")
    at = [i for i, line in enumerate(lines) if re.match(rf"syn keyword (?:{'|'.join(VIM_GROUPS)}) ", line)]
    new = (wrapped("syn keyword mipsInstruction", plain(instructions)) +
           wrapped("syn keyword mipsBranch", flow(instructions)))
    return "\n".join(lines[:at[0]] + new + [l for i, l in enumerate(lines[at[0]:], at[0]) if i not in at])


# ---- VS Code ----

VSCODE = "editors/vscode/syntaxes/mips.tmLanguage.json"
VSCODE_SCOPES = {"keyword.control.flow.mips": flow, "keyword.other.instruction.mips": plain}
ALTERNATION = re.compile(r"\(\?:([a-z|]+)\)")


def vscode_patterns(text):
    """scope -> the match pattern of the grammar's instruction patterns."""
    grammar = json.loads(text)
    patterns = grammar["repository"]["instruction"]["patterns"]
    return {p["name"]: p["match"] for p in patterns if p.get("name") in VSCODE_SCOPES}


def vscode_check(text, instructions, directives):
    problems = []
    found = vscode_patterns(text)
    for scope, words in VSCODE_SCOPES.items():
        match = ALTERNATION.search(found.get(scope, ""))
        if not match:
            problems.append(f"no instruction pattern named {scope}")
            continue
        problems += set_difference(scope, match.group(1).split("|"), words(instructions))
    return problems


def vscode_write(text, instructions, directives):
    for scope, words in VSCODE_SCOPES.items():
        old = vscode_patterns(text)[scope]
        # Longest first, so that no alternative stops at a shorter one.
        alternatives = "|".join(sorted(words(instructions), key=lambda w: (-len(w), w)))
        new = ALTERNATION.sub(lambda _: f"(?:{alternatives})", old, count=1)
        text = text.replace(json.dumps(old)[1:-1], json.dumps(new)[1:-1], 1)
    return text


# ---- The fuzzing dictionary ----

DICT = "fuzz/mips.dict"


def dict_blocks(text):
    """header -> the entries under "# header" up to the next header."""
    blocks, current = {}, None
    for line in text.split("\n"):
        if line.startswith("# "):
            current = blocks.setdefault(line[2:], [])
        elif current is not None and line.startswith('"'):
            current.append(line)
    return blocks


def dict_entries(instructions, directives):
    return {"mnemonics": [f'"{r["mnemonic"]} "' for r in instructions], "directives": [f'"{d}"' for d in directives]}


def dict_check(text, instructions, directives):
    problems, blocks = [], dict_blocks(text)
    for header, wanted in dict_entries(instructions, directives).items():
        found = set_difference(f"the {header} block", blocks.get(header, []), wanted)
        if not found and blocks[header] != wanted:
            found.append(f"the {header} block is not in table order")
        problems += found
    return problems


def dict_write(text, instructions, directives):
    lines = text.split("\n")
    for header, wanted in dict_entries(instructions, directives).items():
        start = lines.index(f"# {header}") + 1
        end = start
        while end < len(lines) and lines[end].startswith('"'):
            end += 1
        lines[start:end] = wanted
    return "\n".join(lines)


# ---- The README's instruction table ----

README = "README.md"
README_HEADER = "| # | Instruction | Effect | Opcode | Funct / rt | Fields |"


def hex_code(value):
    return "0" if value == 0 else f"0x{value:02x}"


def readme_row(r):
    subcode = {"funct": f"funct 0x{r['subcode']:02x}",
               "rt": f"rt {r['subcode'] if r['subcode'] < 10 else hex_code(r['subcode'])}"}.get(r["selector"], "")
    cells = [str(r["row"]), f"`{r['mnemonic']} {r['shape']}`", r["effect"], hex_code(r["opcode"]), subcode, r["fields"]]
    return "|" + "".join(f" {cell} |" if cell else " |" for cell in cells)


def readme_write(text, instructions, directives):
    lines = text.split("\n")
    start = lines.index(README_HEADER) + 2
    end = start
    while end < len(lines) and lines[end].startswith("|"):
        end += 1
    old = {line.replace("**", ""): line for line in lines[start:end]}
    # A row that says what the table says keeps its emphasis.
    lines[start:end] = [old.get(readme_row(r), readme_row(r)) for r in instructions]
    return "\n".join(lines)


# ---- The man page ----

MAN = "man/mips.1"


def man_summary(text):
    """The first column of the instruction summary (the .nf block that
    starts with add): the mnemonics its lines name."""
    for block in re.findall(r"^\.nf\n(.*?)^\.fi$", text, re.S | re.M):
        if block.startswith("add "):
            return [w for line in block.splitlines() for w in re.split(r"\s{2,}", line, maxsplit=1)[0].split()]
    return []


def man_check(text, instructions, directives):
    return set_difference("the instruction summary", man_summary(text), [r["mnemonic"] for r in instructions])


# (path, check, write): check lists the problems, write returns the text
# rewritten. None where the test lives elsewhere or the list is written by hand.
TARGETS = [
    (VIM, vim_check, vim_write),
    (VSCODE, vscode_check, vscode_write),
    (DICT, dict_check, dict_write),
    (README, None, readme_write),
    (MAN, man_check, None),
]


def read(root, path):
    with open(os.path.join(root, path), encoding="utf-8") as f:
        return f.read()


def check(root, instructions, directives):
    """path -> the problems of each checked list."""
    return {path: test(read(root, path), instructions, directives) for path, test, _ in TARGETS if test}


def write(root, instructions, directives):
    """Rewrites each list that can be written and differs from the table
    (a list that agrees keeps its layout); the paths it changed."""
    changed = []
    for path, test, rewrite in TARGETS:
        if rewrite is None:
            continue
        text = read(root, path)
        if test and not test(text, instructions, directives):
            continue
        new = rewrite(text, instructions, directives)
        if new != text:
            with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                f.write(new)
            changed.append(path)
    return changed


def main(argv):
    if len(argv) not in (3, 4) or argv[1] not in ("check", "write"):
        print(__doc__.strip())
        return 2
    root = argv[3] if len(argv) == 4 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    instructions, directives = read_table([argv[2]])
    if argv[1] == "write":
        for path in write(root, instructions, directives):
            print(f"rewrote {path}")
    failed = 0
    for path, problems in check(root, instructions, directives).items():
        for problem in problems:
            print(f"{path}: {problem}")
            failed = 1
    return failed


if __name__ == "__main__":
    sys.exit(main(sys.argv))
