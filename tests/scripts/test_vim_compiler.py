#!/usr/bin/env python3
"""Checks editors/vim/compiler/mipsx.vim in a real Vim.

Vim runs in Ex mode without any user setup (vim -u NONE -N -es), with
editors/vim first in 'runtimepath', on a broken source: `:compiler mipsx`,
`:make!` (so 'makeprg' runs mipsx check on the file), then it writes the
quickfix list as JSON. Every entry must be valid and have the file, line,
column, type ("e" or "w", "n" for a note) and text of the problem as
`mipsx check --format=json` gives it, in the same order, and nothing else
may be in the list: the source and caret lines that follow each
diagnostic are dropped, even where the source itself reads like a
diagnostic. Sources: examples/mistakes.mips, a fixture with several
warnings, two errors and a note, and a file that does not exist (a problem with
no line). The mipsx that 'makeprg' finds on PATH is a wrapper that starts
the binary beside BINARY (behind MIPS_TEST_EMULATOR in a cross build).

Without a Vim that has +quickfix and +eval the check is skipped (apt-get
install vim), or fails where MIPS_REQUIRE_ALL_TESTS=1.

Usage: test_vim_compiler.py BINARY ROOT
"""
import json
import os
import shlex
import subprocess
import sys
import tempfile

from script_support import command, report, require_program, skip

# Warnings on lines 1, 2 and 4, the errors on lines 5 and 7, a warning
# with a note (a hint) on line 6; the comment on line 4 looks like a
# diagnostic of its own when mipsx quotes that line.
SEVERAL = """sub:    ori $t0, $0, 1
top:    ori $2, $0, 2
top:    ori $3, $0, 3
        beq $0, $0, 8      # prog.mips:1:1: error: not a diagnostic
        add $1, 5, $2
        nop
        add $1 , $2, $3
        lw $0, &ffff($0)
end
"""

# The quickfix list, each entry with the name of its buffer, as JSON.
WRITE_LIST = ('call writefile([json_encode(map(getqflist(), {_, e -> {"file": bufname(e.bufnr),'
              ' "lnum": e.lnum, "col": e.col, "type": e.type, "text": e.text, "valid": e.valid}}))], $QF_OUT)')


def wanted(mipsx, cwd, source):
    """The entries that mipsx's JSON output calls for."""
    proc = subprocess.run(mipsx + ["check", "--format=json", source], cwd=cwd, capture_output=True, timeout=60)
    entries = []
    for line in proc.stdout.decode().splitlines():
        d = json.loads(line)
        entries.append({"file": d["file"], "lnum": d.get("line", 0), "col": d.get("column", 0),
                        "type": d["severity"][0], "text": d["message"], "valid": 1})
        entries += [{"file": d["file"], "lnum": n["line"], "col": n["column"], "type": "n", "text": n["message"],
                     "valid": 1} for n in d.get("notes", [])]
    return entries


def quickfix(vim, root, cwd, source, env):
    out = os.path.join(env["QF_OUT_DIR"], "qf.json")
    if os.path.exists(out):
        os.remove(out)
    proc = subprocess.run([vim, "-u", "NONE", "-N", "-es",
                           "-c", "set runtimepath^=" + os.path.join(root, "editors", "vim").replace(" ", "\\ "),
                           "-c", "compiler mipsx", "-c", "silent make!", "-c", WRITE_LIST, "-c", "qa!", source],
                          cwd=cwd, env=dict(env, QF_OUT=out), stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=60)
    if not os.path.exists(out):
        return None, f"vim wrote no quickfix list (status {proc.returncode}): {proc.stdout!r} {proc.stderr!r}"
    with open(out, encoding="utf-8") as f:
        return json.load(f), None


def main():
    binary, root = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    mipsx = command(os.path.join(os.path.dirname(binary), "mipsx"))
    vim = require_program("vim", "vim is needed to check editors/vim/compiler/mipsx.vim (apt-get install vim)")
    version = subprocess.run([vim, "--version"], capture_output=True, text=True, timeout=30).stdout
    lacking = [f for f in ("+quickfix", "+eval") if f not in version.split()]
    if lacking:
        skip("vim", f"{vim} lacks {' '.join(lacking)}, which the check needs (apt-get install vim)")

    failures = {"mistakes": [], "several": [], "missing": []}
    with tempfile.TemporaryDirectory() as scratch:
        bin_dir = os.path.join(scratch, "bin")
        os.mkdir(bin_dir)
        wrapper = os.path.join(bin_dir, "mipsx")
        with open(wrapper, "w") as f:
            f.write("#!/bin/sh\nexec " + " ".join(shlex.quote(w) for w in mipsx) + ' "$@"\n')
        os.chmod(wrapper, 0o755)
        env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ.get("PATH", ""), QF_OUT_DIR=scratch)
        fixture = os.path.join(scratch, "prog.mips")
        with open(fixture, "w") as f:
            f.write(SEVERAL)

        runs = {"mistakes": (root, "examples/mistakes.mips", 2),
                "several": (scratch, "prog.mips", 8),
                "missing": (scratch, "missing.mips", 1)}
        for name, (cwd, source, count) in runs.items():
            want = wanted(mipsx, cwd, source)
            if len(want) != count:
                failures[name].append(f"mipsx gave {len(want)} problems for {source}, not {count}: {want}")
                continue
            got, problem = quickfix(vim, root, cwd, source, env)
            if problem:
                failures[name].append(problem)
            elif got != want:
                failures[name].append(f"quickfix list for {source}:\n  got  {got}\n  want {want}")
    return report(failures)


if __name__ == "__main__":
    sys.exit(main())
