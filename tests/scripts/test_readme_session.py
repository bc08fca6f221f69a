#!/usr/bin/env python3
"""Checks that the runs shown in README.md are what the tools really print.

Every fenced block whose first line is "$ mips ARGS" is run again: the tool
gets ARGS (paths relative to the repository root) and the block must equal
the terminal transcript of that run, tabs expanded to 8 columns. A debug
run (-d) reads the commands of the .session file beside its source, one per
line; as on a terminal, each typed line appears right after the prompt that
asked for it, and a line of several words answers that many prompts at once
(the console reads words), so the prompts it answers follow with nothing
typed after them. The README must hold at least one debug session.

A block whose first line is "$ mipsx ARGS" is run the same way with mipsx
(the binary beside BINARY), its standard input empty. Standard output and
standard error go into one pipe, so the block shows them interleaved in
the order they were written, as on a terminal. A block may end with the
lines "$ echo $?" and the exit status, which must then be the real one.
The README must show each of mipsx's commands check, list and run.

Usage: test_readme_session.py BINARY ROOT [--print [mipsx] ARGS...]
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
    answered = sum(max(1, len(line.split())) for line in typed)
    if len(prompts) < answered:
        raise SystemExit(f"{args}: {answered} answers typed but only {len(prompts)} prompts")
    pieces, last, at = [], 0, 0
    for line in typed:
        match = prompts[at]
        pieces += [out[last:match.end()], line + "\n"]
        last = match.end()
        at += max(1, len(line.split()))
    pieces.append(out[last:])
    shown = "$ mips " + " ".join(shlex.quote(a) for a in args) + "\n" + "".join(pieces)
    return shown.expandtabs(8), proc.returncode


ECHO_STATUS = "$ echo $?\n"


def mipsx_transcript(mipsx, root, args, with_status):
    proc = subprocess.run(mipsx + args, cwd=root, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=60)
    shown = "$ mipsx " + " ".join(shlex.quote(a) for a in args) + "\n" + proc.stdout.decode("latin-1")
    if with_status:
        shown += f"{ECHO_STATUS}{proc.returncode}\n"
    return shown.expandtabs(8)


def blocks(readme, prompt):
    for match in re.finditer(r"^```[a-z]*\n(.*?)^```$", readme, re.S | re.M):
        if match.group(1).startswith(prompt):
            yield match.group(1)


def differs(block, want, args):
    if block == want:
        return False
    print(f"README block for {args} differs from a real run (--- README, +++ run):")
    sys.stdout.writelines(difflib.unified_diff(block.splitlines(True), want.splitlines(True)))
    return True


def main():
    tool, root = command(sys.argv[1]), sys.argv[2]
    mipsx = command(os.path.join(os.path.dirname(os.path.abspath(sys.argv[1])), "mipsx"))
    if len(sys.argv) > 3 and sys.argv[3] == "--print":
        if sys.argv[4:5] == ["mipsx"]:
            sys.stdout.write(mipsx_transcript(mipsx, root, sys.argv[5:], True))
        else:
            sys.stdout.write(transcript(tool, root, sys.argv[4:])[0])
        return 0
    with open(os.path.join(root, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    failed = checked = debug_sessions = missing = 0
    for block in blocks(readme, "$ mips "):
        args = shlex.split(block.splitlines()[0])[2:]
        want, _ = transcript(tool, root, args)
        checked += 1
        debug_sessions += "-d" in args[1:]
        failed += differs(block, want, args)
    if debug_sessions == 0:
        print("README.md shows no debug session ($ mips ... -d)")
        missing += 1
    shown = set()
    for block in blocks(readme, "$ mipsx "):
        args = shlex.split(block.splitlines()[0])[2:]
        want = mipsx_transcript(mipsx, root, args, ECHO_STATUS in block)
        checked += 1
        shown.update(args[:1])
        failed += differs(block, want, ["mipsx"] + args)
    for subcommand in ("check", "list", "run"):
        if subcommand not in shown:
            print(f"README.md shows no run of mipsx {subcommand} ($ mipsx {subcommand} ...)")
            missing += 1
    print(f"{checked - failed} blocks passed, {failed} failed; {missing} kinds of run missing")
    return 1 if failed or missing else 0


if __name__ == "__main__":
    sys.exit(main())
