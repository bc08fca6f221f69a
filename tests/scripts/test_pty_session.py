#!/usr/bin/env python3
"""Drives the debug console through a pseudo-terminal, as a person would.

Each answer is typed only once its prompt is on the screen. The terminal
echoes what is typed and shows every line end as "\\r\\n"; the checks compare
the screen with those line ends made plain again. The pseudo-terminal is the
tool's controlling terminal, so a typed Ctrl-C reaches it as SIGINT.

Usage: test_pty_session.py <mips binary> <repository root>
"""
import os
import re
import sys
import tempfile
import time

from script_support import (PtyFailure, command, expect_screen, pty_finish, pty_spawn, pty_stop, screen, type_text,
                            wait_for)

LOOP = """top:  addi $1, $1, 1
      addi $2, $2, -1
      ori $5, $0, 3
      bne $1, $5, top
      lw $4, &ffff($0)
end
"""

READ = """lb $1, &fffe($0)
sw $1, &fffb($0)
lw $2, &fffc($0)
sw $2, &fffb($0)
lw $4, &ffff($0)
end
"""

SPIN = """top:  addi $1, $1, 1
      j top
end
"""

PROMPT0 = "[0] 'ai' per guida> "
INTERRUPTED = re.compile(r"\nEsecuzione interrotta\n\n\[(\d+)\] 'ai' per guida> ")


def start(tool, folder, source):
    path = os.path.join(folder, "prog.mips")
    with open(path, "w") as f:
        f.write(source)
    return pty_spawn(tool + ["prog.mips", "-d"], folder)


def breakpoint_session(tool, folder):
    """A breakpoint set in a dialogue, a run to it, a dump, the list, leaving."""
    s = start(tool, folder, LOOP)
    try:
        wait_for(s, "* Esecuzione\n")
        wait_for(s, PROMPT0)
        type_text(s, "ba\n")
        wait_for(s, "Inserire indirizzo: ")
        type_text(s, "8\n")
        wait_for(s, "Breakpoint impostato a 8")
        wait_for(s, PROMPT0)
        type_text(s, "ex\n")
        wait_for(s, "BREAK (0)")
        wait_for(s, "[8] 'ai' per guida> ")
        type_text(s, "dr\n")
        wait_for(s, "\tRegs: 24[0]")
        wait_for(s, "[8] 'ai' per guida> ")
        type_text(s, "lb\n")
        wait_for(s, "Breakpoint[0]-> Indirizzo 8\n")
        wait_for(s, "[8] 'ai' per guida> ")
        type_text(s, "xx\n")
        wait_for(s, "* Uscita\n")
    except PtyFailure:
        pty_stop(s)
        raise
    pty_finish(s, 0)
    expect_screen(s, "\n" + PROMPT0 + "ba\nInserire indirizzo: 8\n\nBreakpoint impostato a 8\n"
                  + PROMPT0 + "ex\nBREAK (0)\n[8] 'ai' per guida> dr\n"
                  "\tIstruzione[ori,34050003] Program counter[8]\n"
                  "\tHi[0] Lo[0]\n"
                  "\tRegs: 0[0] 1[1] 2[-1] 3[0] 4[0] 5[0] 6[0] 7[0]\n"
                  "\tRegs: 8[0] 9[0] 10[0] 11[0] 12[0] 13[0] 14[0] 15[0]\n"
                  "\tRegs: 16[0] 17[0] 18[0] 19[0] 20[0] 21[0] 22[0] 23[0]\n"
                  "\tRegs: 24[0] 25[0] 26[0] 27[0] 28[0] 29[0] 30[0] 31[0]\n"
                  "\n[8] 'ai' per guida> lb\nBreakpoint[0]-> Indirizzo 8\n"
                  "\n[8] 'ai' per guida> xx\n* Uscita\n")


def program_input_session(tool, folder):
    """The running program reads the line end after "ex", then a typed number."""
    s = start(tool, folder, READ)
    try:
        wait_for(s, PROMPT0)
        type_text(s, "ex\n")
        wait_for(s, "ex\n10")  # the character read was the line end (10)
        type_text(s, "-42\n")
        wait_for(s, "* Uscita\n")
    except PtyFailure:
        pty_stop(s)
        raise
    pty_finish(s, 0)
    expect_screen(s, PROMPT0 + "ex\n10-42\n-42* Uscita\n")


def end_of_input_session(tool, folder):
    """The end of input (Ctrl-D) inside a dialogue, then at the prompt."""
    s = start(tool, folder, LOOP)
    try:
        wait_for(s, PROMPT0)
        type_text(s, "ba\n")
        wait_for(s, "Inserire indirizzo: ")
        type_text(s, "\x04")
        wait_for(s, "* Uscita\n")
    except PtyFailure:
        pty_stop(s)
        raise
    pty_finish(s, 0)
    expect_screen(s, PROMPT0 + "ba\nInserire indirizzo: \nErrore!\n\n" + PROMPT0 + "* Uscita\n")


def interrupted_run(s):
    """Lets "ex" run a moment, types Ctrl-C; the pc at the prompt and $1 as dr shows them."""
    type_text(s, "ex\n")
    wait_for(s, "ex\n")
    time.sleep(0.3)
    type_text(s, "\x03")
    pc = int(wait_for(s, INTERRUPTED).group(1))
    type_text(s, "dr\n")
    dump = wait_for(s, re.compile(r"\tIstruzione\[\w+,[0-9a-f]{8}\] Program counter\[(\d+)\]\n"
                                  r"\tHi\[0\] Lo\[0\]\n\tRegs: 0\[0\] 1\[(-?\d+)\] 2\[0\]"))
    if int(dump.group(1)) != pc:
        raise PtyFailure(f"dr shows pc {dump.group(1)}, the prompt {pc}")
    wait_for(s, f"\n[{pc}] 'ai' per guida> ")
    # dr shows registers signed; a fast machine takes $1 past 2^31 in a moment.
    return int(dump.group(2)) & 0xFFFFFFFF


def interrupt_session(tool, folder):
    """Ctrl-C during "ex" stops an endless loop and comes back to the prompt;
    the registers and the breakpoints are kept, and "ex" goes on from there.
    The first run tests breakpoints at one address, the second (with a
    condition breakpoint as well) after every instruction."""
    s = start(tool, folder, SPIN)
    try:
        wait_for(s, PROMPT0)
        type_text(s, "ba 40\n")  # never reached
        wait_for(s, "Breakpoint impostato a 40")
        wait_for(s, PROMPT0)
        first = interrupted_run(s)
        if first == 0:
            raise PtyFailure("the loop had not run before the interrupt")
        type_text(s, "bc $2 7 =\n")  # never holds
        wait_for(s, "Breakpoint impostato")
        type_text(s, "lb\n")
        wait_for(s, "Breakpoint[0]-> Indirizzo 40\n")
        second = interrupted_run(s)
        if (second - first) & 0xFFFFFFFF == 0:
            raise PtyFailure(f"the second run did not go on from the first: $1 {first}, then {second}")
        type_text(s, "xx\n")
        wait_for(s, "* Uscita\n")
    except PtyFailure:
        pty_stop(s)
        raise
    pty_finish(s, 0)
    if screen(s).count("Esecuzione interrotta") != 2:
        raise PtyFailure(f"not two interrupts on the screen:\n{screen(s)}")


def main():
    tool = command(os.path.abspath(sys.argv[1]))  # argv[2], the root, is not needed
    failures = 0
    for session in (breakpoint_session, program_input_session, end_of_input_session, interrupt_session):
        with tempfile.TemporaryDirectory() as folder:
            try:
                session(tool, folder)
                print(f"ok   {session.__name__}")
            except PtyFailure as e:
                failures += 1
                print(f"FAIL {session.__name__}: {e}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
