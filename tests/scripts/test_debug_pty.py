#!/usr/bin/env python3
"""Drives mipsx debug through a pseudo-terminal, as a person would.

Each command is typed only once the prompt is on the screen, so the console
reads the terminal as it does for a person: through libedit's line editor
where mipsx was built with it, else as plain lines. The pseudo-terminal is
the console's controlling terminal, so a typed Ctrl-C reaches it as SIGINT.

Usage: test_debug_pty.py <mips binary> <repository root>
(mipsx is the binary beside mips)
"""
import os
import re
import sys
import tempfile
import time

from script_support import PtyFailure, command, pty_finish, pty_spawn, pty_stop, report, screen, type_text, wait_for

PROMPT = "(mipsx) "

CALL = """        ori $29, $0, &8000
        ori $4, $0, 5
        jal double
        sw $2, &fffb($0)
        ori $5, $0, 10
        sb $5, &fffd($0)
        lw $0, &ffff($0)
double: add $2, $4, $4
        jr $31
data:   .int 17
        .int 42
        .int -1
        .int &abcd
end
"""

SPIN = """top:    addi $1, $1, 1
        j top
end
"""

# A call that never returns.
SPIN_CALL = """        ori $29, $0, &8000
        jal spin
        lw $0, &ffff($0)
spin:   addi $1, $1, 1
        j spin
end
"""


def start(mipsx, folder, source, name="prog.mips"):
    path = os.path.join(folder, name)
    if source is not None:
        with open(path, "w") as f:
            f.write(source)
    env = dict(os.environ, TERM="dumb", HOME=folder)  # no ~/.editrc of the machine
    return pty_spawn(mipsx + ["debug", name], folder, env)


def command_line(s, text):
    """Types a command once the prompt is there."""
    wait_for(s, PROMPT)
    type_text(s, text + "\r")


def ask(s, text, answer):
    """Types a command at the prompt and waits for a piece of its answer."""
    command_line(s, text)
    return wait_for(s, answer)


def has_libedit(mipsx):
    with open(mipsx[-1], "rb") as f:
        return b"libedit.so" in f.read()


def registers_marked(s):
    """Types info registers; the registers marked as changed, in order."""
    wait_for(s, PROMPT)
    start_at = s["seen"]
    type_text(s, "info registers\r")
    wait_for(s, re.compile(r"\$pc +0x[0-9a-f]{8} +\d+\n"))
    block = screen(s)[start_at:s["seen"]]
    if "  $hi  " not in block or "  $0   " not in block:
        raise PtyFailure(f"info registers shows no full table:\n{block}")
    return re.findall(r"^\* (\$\w+) ", block, re.M)


def call_session(mipsx, folder):
    """Breakpoints at a line and at a label, the registers changed by the
    last command, step, next over the call, memory at a label, a watch,
    the end and the state after it."""
    s = start(mipsx, folder, CALL)
    try:
        ask(s, "b double", "Breakpoint 1 at 0x001c: file prog.mips, line 8.\n")
        ask(s, "b 3", "Breakpoint 2 at 0x0008: file prog.mips, line 3.\n")
        ask(s, "run", "\nBreakpoint 2, prog.mips:3\n3\t        jal double\n=> 0x0008:\tjal double # &001c\n")
        ask(s, "c", "Continuing.\n\nBreakpoint 1, prog.mips:8\n8\tdouble: add $2, $4, $4\n"
                    "=> 0x001c <double>:\tadd $2, $4, $4\n")
        marked = registers_marked(s)
        if marked != ["$31"]:
            raise PtyFailure(f"after continuing into the call info registers marks {marked}, not $31 alone")
        ask(s, "step", "prog.mips:9\n9\t        jr $31\n=> 0x0020 <double+4>:\tjr $31\n")
        ask(s, "p $2", "$2 = 10\n")
        # Again from the start, over the call this time.
        ask(s, "run", "\nBreakpoint 2, prog.mips:3\n")
        command_line(s, "delete 1")
        ask(s, "next", "prog.mips:4\n4\t        sw $2, &fffb($0)\n=> 0x000c:\tsw $2, &fffb($0)\n")
        marked = registers_marked(s)
        if marked != ["$2", "$31"]:
            raise PtyFailure(f"after next over the call info registers marks {marked}, not $2 and $31")
        ask(s, "p $2", "$2 = 10\n")
        ask(s, "x/4w data", "0x0024 <data>:\t0x00000011\t0x0000002a\t0xffffffff\t0x0000abcd\n")
        command_line(s, "delete 2")
        ask(s, "watch $2", "Watch 3: $2\n")
        ask(s, "run", "\nWatch 3: $2\n\nOld value = 0\nNew value = 10\nprog.mips:9\n9\t        jr $31\n")
        ask(s, "c", "Continuing.\n10\n[Program exited normally after 9 instructions]\n")
        # The state stays readable after the end.
        ask(s, "p $2", "$2 = 10\n")
        if has_libedit(mipsx):
            # History: the arrow up brings back the last line.
            wait_for(s, PROMPT)
            type_text(s, "\x1b[A\r")
            wait_for(s, "$2 = 10\n")
        command_line(s, "quit")
    except PtyFailure:
        pty_stop(s)
        raise
    pty_finish(s, 0)


def interrupt_session(mipsx, folder):
    """Ctrl-C in an endless loop returns to the prompt, twice, with run
    between; a Ctrl-C at the prompt drops the line and ends nothing."""
    s = start(mipsx, folder, SPIN)
    try:
        counts = []
        for _ in range(2):
            ask(s, "run", "Starting program: prog.mips\n")
            time.sleep(0.3)
            type_text(s, "\x03")
            wait_for(s, "\nProgram interrupted.\nprog.mips:")
            match = ask(s, "p/u $1", re.compile(r"\$1 = (\d+)\n"))
            counts.append(int(match.group(1)))
        if min(counts) == 0:
            raise PtyFailure(f"the loop did not run before Ctrl-C: $1 was {counts}")
        wait_for(s, PROMPT)
        type_text(s, "p $1")
        time.sleep(0.2)
        type_text(s, "\x03")
        time.sleep(0.2)
        # libedit shows a new prompt; a plain read goes on waiting for the
        # line, the one typed before Ctrl-C dropped by the terminal.
        if has_libedit(mipsx):
            command_line(s, "info registers $1")
        else:
            type_text(s, "info registers $1\r")
        wait_for(s, re.compile(r"\$1 +0x[0-9a-f]{8} +-?\d+\n"))
        command_line(s, "q")
    except PtyFailure:
        pty_stop(s)
        raise
    pty_finish(s, 0)


def interrupt_call_session(mipsx, folder):
    """Ctrl-C during next over a call that never returns, and during until
    a line after it, returns to the prompt showing where it stopped, inside
    the call."""
    s = start(mipsx, folder, SPIN_CALL, "spin.mips")
    inside = re.compile(r"\nProgram interrupted\.\nspin\.mips:(4|5)\n(4|5)\t.*\n=> 0x00(0c|10) <spin(\+4)?>:\t")
    try:
        ask(s, "b 2", "Breakpoint 1 at 0x0004: file spin.mips, line 2.\n")
        for command in ("next", "until 3"):
            ask(s, "run", "\nBreakpoint 1, spin.mips:2\n")
            command_line(s, command)
            time.sleep(0.3)
            type_text(s, "\x03")
            wait_for(s, inside)
            match = ask(s, "p/u $1", re.compile(r"\$1 = (\d+)\n"))
            if int(match.group(1)) == 0:
                raise PtyFailure(f"the call did not run before Ctrl-C in {command}")
        command_line(s, "q")
    except PtyFailure:
        pty_stop(s)
        raise
    pty_finish(s, 0)


def program_input_session(mipsx, folder, root):
    """Without --input the program reads the terminal after the console's
    line: the number typed after run goes to the factorial example."""
    s = start(mipsx, folder, None, os.path.join(root, "examples", "factorial.mips"))
    try:
        ask(s, "b 16", "Breakpoint 1 at 0x000c")
        ask(s, "run", "Starting program: ")
        type_text(s, "5\r")
        wait_for(s, "\nBreakpoint 1, ")
        ask(s, "p $2", "$2 = 120\n")
        ask(s, "c", "120\n[Program exited normally after 70 instructions]\n")
        command_line(s, "q")
    except PtyFailure:
        pty_stop(s)
        raise
    pty_finish(s, 0)


def main():
    mipsx = command(os.path.join(os.path.dirname(os.path.abspath(sys.argv[1])), "mipsx"))
    root = os.path.abspath(sys.argv[2])
    failures = {}
    with tempfile.TemporaryDirectory() as folder:
        for name, session in (("call", lambda: call_session(mipsx, folder)),
                              ("interrupt", lambda: interrupt_session(mipsx, folder)),
                              ("interrupt in a call", lambda: interrupt_call_session(mipsx, folder)),
                              ("program input", lambda: program_input_session(mipsx, folder, root))):
            failures[name] = []
            try:
                session()
            except PtyFailure as failure:
                failures[name].append(str(failure))
    return report(failures)


if __name__ == "__main__":
    sys.exit(main())
