#!/usr/bin/env python3
"""Sources far larger than any buffer: a 1 MB single line, and a source of
about 100 MB, mostly comments and stray names, before a small program. Both
start with a jump to a label defined after the filler, so the forward scan
reads across all of it and assembly resumes right after the jump. The 1 MB
line is also given through a named pipe, which cannot seek: the scan must
come back all the same. mipsx (beside the tool) reads a source or an input
of at most 16 MiB and a script of commands of at most 1 MiB: a source of
exactly 16 MiB is checked, one byte more is refused with the reason, from
a file or a pipe, and so are an input and a script one byte over theirs.
The files are generated here, in a temporary folder, and removed
afterwards.

Usage: test_bad_input_large.py <mips binary> <repository root>
"""
import os
import subprocess
import sys
import tempfile
import threading
import time

from script_support import BANNER, command


# Stray names take no room, so main is at address 4, right after the jump.
HEAD = b"        j main\n"
PROGRAM = b"""main:   ori $1, $0, 79
        sb $1, &fffd($0)
        ori $1, $0, 75
        sb $1, &fffd($0)
        ori $1, $0, 10
        sb $1, &fffd($0)
        lw $0, &ffff($0)
end
"""
WANT = BANNER + "* Preparazione\n* Assemblaggio\n* Esecuzione\nOK\n* Uscita\n"

# Names that are neither mnemonics nor directives, with a dot and a dollar
# sign inside, and tab-indented comments.
NAMES = b"zork q.x abc$d foo bar "
COMMENT = b"\t# a comment line with , ( ) : & $ and ## inside, all of it dropped\n"


def write_one_line(path, size):
    with open(path, "wb") as f:
        f.write(HEAD)
        f.write(NAMES * (size // len(NAMES)))
        f.write(b"\n")
        f.write(PROGRAM)


def write_large(path, size):
    block = (NAMES + b"\n" + COMMENT) * 4096
    with open(path, "wb") as f:
        f.write(HEAD)
        for _ in range(size // len(block)):
            f.write(block)
        f.write(PROGRAM)


def feed_pipe(path, writer, size):
    # Written whole to a file first, then copied into the pipe.
    whole = path + ".whole"
    writer(whole, size)
    try:
        with open(whole, "rb") as source, open(path, "wb") as pipe:
            while block := source.read(1 << 16):
                pipe.write(block)
    except BrokenPipeError:
        pass  # the tool stopped reading; its output tells why


def check(tool, name, writer, size, through_pipe=False):
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "prog.mips")
        if through_pipe:
            os.mkfifo(path)
            threading.Thread(target=feed_pipe, args=(path, writer, size), daemon=True).start()
        else:
            writer(path, size)
        start = time.monotonic()
        proc = subprocess.run(tool + [path], stdin=subprocess.DEVNULL, capture_output=True, timeout=280)
        took = time.monotonic() - start
    output = proc.stdout.decode("latin-1")
    if proc.returncode == 0 and output == WANT and not proc.stderr:
        print(f"{name}: ok in {took:.1f} s")
        return True
    print(f"FAIL: {name}: status {proc.returncode}, output {output[-300:]!r}, stderr {proc.stderr[:300]!r}")
    return False


MIB = 1 << 20
SOURCE_ERROR = "error: the file is larger than 16 MiB, more than a source may be\n"


def write_padded(path, size):
    """PROGRAM after one line of blanks, size bytes in all."""
    with open(path, "wb") as f:
        f.write(b" " * (size - len(PROGRAM) - 1) + b"\n")
        f.write(PROGRAM)


def write_sparse(path, size):
    with open(path, "wb") as f:
        f.truncate(size)


# mipsx's limits: (name, the file written, its size, a pipe or not, the
# arguments with FILE for it, the status, the standard output and the end of
# standard error wanted).
LIMITS = [
    ("a source of exactly 16 MiB", write_padded, 16 * MIB, False, ["check", "FILE"], 0, "", ""),
    ("a source one byte over", write_padded, 16 * MIB + 1, False, ["check", "FILE"], 1, "FILE: " + SOURCE_ERROR, ""),
    ("a source one byte over through a pipe", write_padded, 16 * MIB + 1, True, ["run", "FILE"], 1, "",
     "FILE: " + SOURCE_ERROR),
    ("an input one byte over", write_sparse, 16 * MIB + 1, False, ["debug", "SMALL", "--input", "FILE"], 1, "",
     "mipsx: input file 'FILE' is larger than 16 MiB, more than a program's input may be\n"),
    ("a script one byte over", write_sparse, MIB + 1, False, ["debug", "SMALL", "-x", "FILE"], 1, "",
     "mipsx: 'FILE' is larger than 1 MiB, more than a script of commands may be\n"),
]


def check_limit(mipsx, name, writer, size, through_pipe, args, status, stdout, stderr):
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "big")
        small = os.path.join(folder, "small.mips")
        with open(small, "wb") as f:
            f.write(PROGRAM)
        if through_pipe:
            os.mkfifo(path)
            threading.Thread(target=feed_pipe, args=(path, writer, size), daemon=True).start()
        else:
            writer(path, size)
        argv = [path if a == "FILE" else small if a == "SMALL" else a for a in args]
        proc = subprocess.run(mipsx + argv, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    want_out, want_err = stdout.replace("FILE", path), stderr.replace("FILE", path)
    out, err = proc.stdout.decode("latin-1"), proc.stderr.decode("latin-1")
    if proc.returncode == status and out == want_out and err == want_err:
        print(f"mipsx, {name}: ok")
        return True
    print(f"FAIL: mipsx, {name}: status {proc.returncode}, output {out[-300:]!r}, stderr {err[-300:]!r}")
    return False


def main():
    tool = command(sys.argv[1])
    ok = check(tool, "1 MB line", write_one_line, 1 << 20)
    ok &= check(tool, "1 MB line through a pipe", write_one_line, 1 << 20, through_pipe=True)
    ok &= check(tool, "100 MB source", write_large, 100 << 20)
    mipsx = command(os.path.join(os.path.dirname(os.path.abspath(sys.argv[1])), "mipsx"))
    for row in LIMITS:
        ok &= check_limit(mipsx, *row)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
