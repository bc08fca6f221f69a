#!/usr/bin/env python3
"""Checks the Vim files of editors/vim (filetype detection, ftplugin,
syntax) in a real Vim without any user setup, with editors/vim first in
'runtimepath' and `filetype plugin on` and `syntax on`:

- a .mips file gets the filetype mips, the comment string "# %s", and
  'makeprg' from the mipsx compiler file (mipsx check %);
- on a fixture, the syntax group under each kind of token: comment, label
  definition and use, instruction, branch, directive, register, bad
  register, decimal, hexadecimal and bad constant;
- every instruction of the tool's usage text is highlighted as an
  instruction or a branch (so the list cannot drift from the table).

Without Vim the check is skipped (apt-get install vim), or fails where
MIPS_REQUIRE_ALL_TESTS=1.

Usage: test_vim_files.py BINARY ROOT
"""
import json
import os
import subprocess
import sys
import tempfile

from script_support import report, require_program, table_mnemonics, usage_mnemonics

FIXTURE = """# a comment
start:  ori $1, $0, &ff        # 255
        addi $31, $1, -12
        lw $5, table($2)
loop:   bne $1, $0, loop
        add $t0, $32, &FF
table:  .byte 7 .algn
        .load
end
"""

# (line, column, syntax group), 1-based, on FIXTURE.
EXPECTED = [
    (1, 1, "mipsComment"), (2, 1, "mipsLabel"), (2, 9, "mipsInstruction"), (2, 13, "mipsRegister"),
    (2, 21, "mipsHex"), (2, 32, "mipsComment"), (3, 9, "mipsInstruction"), (3, 14, "mipsRegister"),
    (3, 23, "mipsDecimal"), (4, 16, "mipsLabelUse"), (4, 22, "mipsRegister"), (5, 1, "mipsLabel"),
    (5, 9, "mipsBranch"), (5, 21, "mipsLabelUse"), (6, 13, "mipsBadRegister"), (6, 18, "mipsBadRegister"),
    (6, 23, "mipsBadConstant"), (7, 9, "mipsDirective"), (7, 15, "mipsDecimal"), (7, 17, "mipsDirective"),
    (8, 9, "mipsBadDirective"), (9, 1, "mipsDirective"),
]

REPORT = ('call writefile([json_encode({"filetype": &filetype, "commentstring": &commentstring,'
          ' "makeprg": &makeprg, "groups": map(json_decode($POSITIONS),'
          ' {_, p -> synIDattr(synID(p[0], p[1], 1), "name")})})], $VIM_OUT)')


def vim_report(vim, root, path, positions, scratch):
    out = os.path.join(scratch, "out.json")
    if os.path.exists(out):
        os.remove(out)
    runtime = os.path.join(root, "editors", "vim").replace(" ", "\\ ")
    proc = subprocess.run([vim, "-u", "NONE", "-N", "-es", "-c", "set runtimepath^=" + runtime,
                           "-c", "filetype plugin on", "-c", "syntax on", "-c", "edit " + path,
                           "-c", REPORT, "-c", "qa!"],
                          env=dict(os.environ, VIM_OUT=out, POSITIONS=json.dumps(positions)),
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    if not os.path.exists(out):
        return None, f"vim wrote nothing (status {proc.returncode}): {proc.stdout!r} {proc.stderr!r}"
    with open(out, encoding="utf-8") as f:
        return json.load(f), None


def main():
    binary, root = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    vim = require_program("vim", "vim is needed to check editors/vim (apt-get install vim)")
    failures = {"ftplugin": [], "syntax": [], "instructions": []}
    mnemonics = usage_mnemonics(binary)
    table = table_mnemonics(binary, root)
    with tempfile.TemporaryDirectory() as scratch:
        fixture = os.path.join(scratch, "prog.mips")
        with open(fixture, "w") as f:
            f.write(FIXTURE)
        got, problem = vim_report(vim, root, fixture, [[line, col] for line, col, _ in EXPECTED], scratch)
        if problem:
            failures["ftplugin"].append(problem)
        else:
            for name, want in (("filetype", "mips"), ("commentstring", "# %s"), ("makeprg", "mipsx check %")):
                if got[name] != want:
                    failures["ftplugin"].append(f"{name} is {got[name]!r}, not {want!r}")
            for (line, col, want), group in zip(EXPECTED, got["groups"]):
                if group != want:
                    failures["syntax"].append(f"line {line} column {col}: {group or 'no group'}, not {want}")

        listing = os.path.join(scratch, "all.mips")
        with open(listing, "w") as f:
            f.write("".join(f"        {m} $1\n" for m in mnemonics))
        got, problem = vim_report(vim, root, listing, [[i + 1, 9] for i in range(len(mnemonics))], scratch)
        if mnemonics != table or problem:
            failures["instructions"].append(problem or f"the usage's instructions {mnemonics} are not the table's {table}")
        else:
            for m, group in zip(mnemonics, got["groups"]):
                if group not in ("mipsInstruction", "mipsBranch"):
                    failures["instructions"].append(f"{m} is {group or 'no group'}")
    return report(failures)


if __name__ == "__main__":
    sys.exit(main())
