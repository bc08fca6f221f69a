#!/usr/bin/env python3
"""Oversized words and numbers at every point where the debug console and
its dialogues read, and at the integer input port; NUL and high bytes
inside console words.

At the console, a word of 10,000 characters and a number of 50 digits must
be consumed whole: a command word is not recognised, a dialogue answer over
11 characters holds no number ("Errore!"), a number read by "rb" that needs
more than 32 bits is refused, and a non-number left by "rb" is the next
command word. At the integer input port a number beyond 32 bits keeps its
low 32 bits.

Usage: test_bad_input_console.py <mips binary> <repository root>
"""
import os
import subprocess
import sys
import tempfile

from script_support import BANNER, command

RUN = BANNER + "* Preparazione\n* Assemblaggio\n"

STOP = "lw $4, &ffff($0)\nend\n"
STOP_TRACE = ("\tT    lw (0) [0000002c] Istruzione\n"
              "\tT    $4 (3) [00000004] Parametro 1\n"
              "\tT &ffff (6) [0000ffff] Parametro 2\n"
              "\tT    $0 (5) [00000000] Parametro 3\n"
              "\tM 8c04ffff [0] Codice Macchina\n")

LONG_DIGITS = "9" * 10000
LONG_WORD = "z" * 10000
FIFTY = "1234567890" * 5

PROMPT = "\n[0] 'ai' per guida> "
ERROR = "\nErrore!\n"
UNKNOWN = "\nNon riconosciuto o da implementare\n"
ADDRESS = "Inserire indirizzo: "
FIRST = "Inserire primo argomento (registro): "
SECOND = "Inserire secondo argomento (registro o costante): "
THIRD = "Inserire condizione (=,!=,>,<,>=,<=): "
REMOVE = "Numero del breakpoint da rimuovere: "

# One console line each, and what it prints before the next prompt.
CONSOLE = [
    (LONG_WORD, UNKNOWN),
    (FIFTY, UNKNOWN),
    ("ba " + LONG_DIGITS, ADDRESS + ERROR),
    ("ba " + FIFTY, ADDRESS + ERROR),
    ("bc $" + LONG_DIGITS[1:], FIRST + ERROR),
    ("bc $" + FIFTY, FIRST + ERROR),
    ("bc $1 " + LONG_DIGITS, FIRST + SECOND + ERROR),
    ("bc $1 $" + FIFTY, FIRST + SECOND + ERROR),
    ("bc $1 &" + "f" * 49, FIRST + SECOND + ERROR),
    ("bc $1 2 " + "=" * 10000, FIRST + SECOND + THIRD + ERROR),
    ("bm " + FIFTY, ADDRESS + ERROR),
    ("bm 8 $" + FIFTY, ADDRESS + "\nBreakpoint a 8\n" + FIRST + ERROR),
    ("bm 8 $1 " + LONG_DIGITS, ADDRESS + "\nBreakpoint a 8\n" + FIRST + SECOND + ERROR),
    ("bm 8 $1 2 " + "<" * 10000, ADDRESS + "\nBreakpoint a 8\n" + FIRST + SECOND + THIRD + ERROR),
    ("lb", ""),  # nothing was added
    ("ba 4", ADDRESS + "\nBreakpoint impostato a 4"),
    ("rb " + FIFTY, REMOVE + ERROR),
    ("rb " + LONG_DIGITS, REMOVE + ERROR),
    ("rb " + LONG_WORD, REMOVE + ERROR + PROMPT + UNKNOWN),
    ("lb", "Breakpoint[0]-> Indirizzo 4\n"),
    # A NUL or a byte above 127 is part of a word like any other character.
    ("e\0", UNKNOWN),
    ("ex\0", UNKNOWN),
    ("\xe9\xe9", UNKNOWN),
    ("ba 8\x009", ADDRESS + "\nBreakpoint impostato a 8"),
    ("ba \xff", ADDRESS + ERROR),
    ("lb", "Breakpoint[0]-> Indirizzo 4\nBreakpoint[1]-> Indirizzo 8\n"),
]

# The integer input port: each number read and printed on its own line.
READ_INTS = """        ori $29, $0, 10
        lw $1, &fffc($0)
        sw $1, &fffb($0)
        sb $29, &fffd($0)
        lw $1, &fffc($0)
        sw $1, &fffb($0)
        sb $29, &fffd($0)
        lw $1, &fffc($0)
        sw $1, &fffb($0)
        sb $29, &fffd($0)
        lw $1, &fffc($0)
        sw $1, &fffb($0)
        sb $29, &fffd($0)
        lw $0, &ffff($0)
end
"""


def signed32(n):
    n %= 1 << 32
    return n - (1 << 32) if n >= 1 << 31 else n


def run(tool, source, args, stdin):
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "prog.mips")
        with open(path, "w") as f:
            f.write(source)
        proc = subprocess.run(tool + [path] + args, input=stdin.encode("latin-1"), capture_output=True, timeout=60)
    return proc.returncode, proc.stdout.decode("latin-1"), proc.stderr


def check(name, got, want_status, want_output):
    status, output, errors = got
    if status == want_status and output == want_output and not errors:
        return True
    print(f"FAIL: {name}: status {status} (want {want_status}), stderr {errors[:200]!r}")
    for i, (a, b) in enumerate(zip(output, want_output)):
        if a != b:
            print(f"  first difference at {i}: got {output[i:i + 80]!r}, want {want_output[i:i + 80]!r}")
            break
    else:
        print(f"  lengths differ: got {len(output)}, want {len(want_output)}")
    return False


def main():
    tool = command(sys.argv[1])
    if hasattr(sys, "set_int_max_str_digits"):
        sys.set_int_max_str_digits(0)  # the 10,000-digit number
    ok = True

    stdin = "".join(line + "\n" for line, _ in CONSOLE) + "xx\n"
    want = RUN + STOP_TRACE + "* Esecuzione\n" + PROMPT
    want += "".join(printed + PROMPT for _, printed in CONSOLE) + "* Uscita\n"
    ok &= check("console", run(tool, STOP, ["-d"], stdin), 0, want)

    numbers = [FIFTY, ("31415926535" * 1000)[:10000], "-" + FIFTY]
    stdin = " ".join(numbers) + "\n"
    want = RUN + "* Esecuzione\n"
    want += "".join(f"{signed32(int(n))}\n" for n in numbers) + "0\n* Uscita\n"
    ok &= check("integer port", run(tool, READ_INTS, [], stdin), 0, want)

    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
