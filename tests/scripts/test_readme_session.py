#!/usr/bin/env python3
"""Checks that the runs shown in README.md are what the tool really prints.

Every fenced block whose first line is "$ mips ARGS" is run again: the tool
gets ARGS (paths relative to the repository root) and the block must equal
the terminal transcript of that run, tabs expanded to 8 columns. A debug
run (-d) reads the commands of the .session file beside its source, one per
line; as on a terminal, each typed line appears right after the prompt that
asked for it. The README must hold at least one debug session.

Usage: test_readme_session.py BINARY ROOT [--print ARGS...]
(--print writes the transcript for ARGS instead of checking the README.)
"""
import difflib
import os
import re
import shlex
import subprocess
import sys

from script_support import command

# Every prompt after which the console or a breakpoint command reads a line.
PROMPT = re.compile(
    r"\n\[-?\d+\] 'ai' per guida> "
    r"|Inserire indirizzo: "
    r"|Inserire primo argomento \(registro\): "
    r"|Inserire secondo argomento \(registro o costante\): "
    r"|Inserire condizione \(=,!=,>,<,>=,<=\): "
    r"|Numero del breakpoint da rimuovere: ")


def transcript(tool, root, args):
    typed = []
    if "-d" in args[1:]:
        session = os.path.join(root, os.path.splitext(args[0])[0] + ".session")
        with open(session, encoding="utf-8") as f:
            typed = f.read().splitlines()
    stdin = "".join(line + "\n" for line in typed).encode()
    proc = subprocess.run(tool + args, cwd=root, input=stdin, capture_output=True, timeout=60)
    out = proc.stdout.decode("latin-1")
    prompts = list(PROMPT.finditer(out))
    if len(prompts) < len(typed):
        raise SystemExit(f"{args}: {len(typed)} typed lines but only {len(prompts)} prompts")
    pieces, last = [], 0
    for match, line in zip(prompts, typed):
        pieces += [out[last:match.end()], line + "\n"]
        last = match.end()
    pieces.append(out[last:])
    shown = "$ mips " + " ".join(shlex.quote(a) for a in args) + "\n" + "".join(pieces)
    return shown.expandtabs(8), proc.returncode


def blocks(readme):
    for match in re.finditer(r"^```[a-z]*\n(.*?)^```$", readme, re.S | re.M):
        if match.group(1).startswith("$ mips "):
            yield match.group(1)


def main():
    tool, root = command(sys.argv[1]), sys.argv[2]
    if len(sys.argv) > 3 and sys.argv[3] == "--print":
        sys.stdout.write(transcript(tool, root, sys.argv[4:])[0])
        return 0
    with open(os.path.join(root, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    failed = checked = debug_sessions = 0
    for block in blocks(readme):
        args = shlex.split(block.splitlines()[0])[2:]
        want, _ = transcript(tool, root, args)
        checked += 1
        debug_sessions += "-d" in args[1:]
        if block != want:
            failed += 1
            print(f"README block for {args} differs from a real run (--- README, +++ run):")
            sys.stdout.writelines(difflib.unified_diff(block.splitlines(True), want.splitlines(True)))
    if debug_sessions == 0:
        print("README.md shows no debug session ($ mips ... -d)")
        failed += 1
    print(f"{checked - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
