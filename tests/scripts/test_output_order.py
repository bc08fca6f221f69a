#!/usr/bin/env python3
"""Checks that the running program's output comes out in order among the
tool's own lines whether standard output is a pipe or a regular file: before
a fault line, across more output than one buffer holds, and between the
debug console's prompts.

Usage: test_output_order.py <mips binary> <repository root>
"""
import os
import subprocess
import sys
import tempfile

from script_support import BANNER, command

START = BANNER + "* Preparazione\n* Assemblaggio\n"
RUN = START + "* Esecuzione\n"

FAULT = """        ori $1, $0, 65
        sb $1, &fffd($0)
        j &10000
end
"""

# Prints 20000 down to 1, one number per line: well over 64 KiB.
COUNT = """        ori $29, $0, 10
        ori $2, $0, 20000
loop:   sw $2, &fffb($0)
        sb $29, &fffd($0)
        addi $2, $2, -1
        bne $2, $0, loop
        lw $0, &ffff($0)
end
"""

STEP = """        ori $1, $0, 65
        sb $1, &fffd($0)
        lw $0, &ffff($0)
end
"""


def prompt(pc):
    return f"\n[{pc}] 'ai' per guida> "


def trace(mnemonic, index, operands, word, pc):
    lines = "\tT %5s (0) [%08x] Istruzione\n" % (mnemonic, index)
    for n, (text, kind, value) in enumerate(operands, 1):
        lines += "\tT %5s (%d) [%08x] Parametro %d\n" % (text, kind, value, n)
    return lines + "\tM %08x [%x] Codice Macchina\n" % (word, pc)


STEP_EXPECTED = (
    START
    + trace("ori", 12, [("$1", 3, 1), ("$0", 3, 0), ("65", 4, 65)], 0x34010041, 0)
    + trace("sb", 45, [("$1", 3, 1), ("&fffd", 6, 0xfffd), ("$0", 5, 0)], 0xa001fffd, 4)
    + trace("lw", 44, [("$0", 3, 0), ("&ffff", 6, 0xffff), ("$0", 5, 0)], 0x8c00ffff, 8)
    + "* Esecuzione\n"
    + prompt(0) + "\tIstruzione[ori,34010041] Program counter[0]\n"
    + prompt(4) + "\tIstruzione[sb,a001fffd] Program counter[4]\nA"
    + prompt(8) + "* Uscita\n")

CASES = [
    ("fault", FAULT, [], b"", RUN + "A! Impossibile eseguire\n", 1),
    ("count", COUNT, [], b"",
     RUN + "".join(f"{i}\n" for i in range(20000, 0, -1)) + "* Uscita\n", 0),
    ("step", STEP, ["-d"], b"es\nes\nex\n", STEP_EXPECTED, 0),
]


def run(tool, workdir, args, stdin, to_file):
    stdin_path = os.path.join(workdir, "stdin")
    with open(stdin_path, "wb") as f:
        f.write(stdin)
    with open(stdin_path, "rb") as fin:
        if not to_file:
            proc = subprocess.run(tool + args, stdin=fin, stdout=subprocess.PIPE, cwd=workdir, timeout=60)
            return proc.stdout, proc.returncode
        out_path = os.path.join(workdir, "out")
        with open(out_path, "wb") as fout:
            proc = subprocess.run(tool + args, stdin=fin, stdout=fout, cwd=workdir, timeout=60)
        with open(out_path, "rb") as f:
            return f.read(), proc.returncode


def main():
    tool = command(sys.argv[1])
    passed = failed = 0
    with tempfile.TemporaryDirectory() as workdir:
        for name, source, options, stdin, expected, status in CASES:
            with open(os.path.join(workdir, "prog.mips"), "w") as f:
                f.write(source)
            for to_file in (False, True):
                out, code = run(tool, workdir, ["prog.mips"] + options, stdin, to_file)
                where = "file" if to_file else "pipe"
                if out == expected.encode("latin-1") and code == status:
                    passed += 1
                    continue
                failed += 1
                print(f"FAIL {name} ({where}): status {code}, expected {status}")
                for n, (a, b) in enumerate(zip(out.decode("latin-1").split("\n"), expected.split("\n"))):
                    if a != b:
                        print(f"  line {n + 1}: got {a!r}, expected {b!r}")
                        break
                else:
                    print(f"  {len(out)} bytes, expected {len(expected)}")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
