#!/usr/bin/env python3
"""Standard output closed early by its reader, as in `mips prog | head -c 10`,
while the program prints forever: the tool must end at once. With the
default SIGPIPE the write kills it, and nothing goes to standard error;
with SIGPIPE ignored the write fails, and the tool says so once on standard
error ("mips: write error: Broken pipe") and exits with status 1. Either
way the reader's 10 bytes are the start of the banner. The same holds for
the debug console writing its prompts. A standard output on which every
write fails (/dev/full) and one that is not open at all end the run the
same way, each with its own reason.

Usage: test_bad_input_closed_output.py <mips binary> <repository root>
"""
import os
import signal
import subprocess
import sys
import tempfile

from script_support import command

BANNER_START = b"------=---"

FOREVER = """        ori $1, $0, 65
loop:   sb $1, &fffd($0)
        j loop
end
"""


def ignore_sigpipe():
    signal.signal(signal.SIGPIPE, signal.SIG_IGN)


def check(tool, path, name, args, stdin, preexec, want_status, want_errors):
    # A reader that takes 10 bytes and closes the pipe, like head -c 10.
    # Standard input comes from a file, so that nothing here blocks on it.
    with tempfile.TemporaryFile() as commands:
        commands.write(stdin)
        commands.seek(0)
        proc = subprocess.Popen(tool + [path] + args, stdin=commands, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, preexec_fn=preexec)
        first = proc.stdout.read(10)
        proc.stdout.close()
        try:
            status = proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            print(f"FAIL: {name}: still running 5 s after its reader went away")
            return False
        errors = proc.stderr.read()
        proc.stderr.close()
    if first == BANNER_START and status == want_status and errors == want_errors:
        return True
    print(f"FAIL: {name}: read {first!r}, status {status} (want {want_status}), stderr {errors[:300]!r}"
          f" (want {want_errors!r})")
    return False


def check_unwritable(tool, path, name, stdout, preexec, want_errors):
    """A standard output on which every write fails: status 1, one message."""
    proc = subprocess.run(tool + [path], stdin=subprocess.DEVNULL, stdout=stdout, stderr=subprocess.PIPE,
                          preexec_fn=preexec, timeout=5)
    if proc.returncode == 1 and proc.stderr == want_errors:
        return True
    print(f"FAIL: {name}: status {proc.returncode} (want 1), stderr {proc.stderr[:300]!r} (want {want_errors!r})")
    return False


def close_stdout():
    os.close(1)


def main():
    tool = command(sys.argv[1])
    ok = True
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "prog.mips")
        with open(path, "w") as f:
            f.write(FOREVER)
        broken = b"mips: write error: Broken pipe\n"
        ok &= check(tool, path, "free run, default SIGPIPE", [], b"", None, -signal.SIGPIPE, b"")
        ok &= check(tool, path, "free run, SIGPIPE ignored", [], b"", ignore_sigpipe, 1, broken)
        # "ai" prints the help: many of them fill the pipe.
        console = b"ai\n" * 200000
        ok &= check(tool, path, "console, default SIGPIPE", ["-d"], console, None, -signal.SIGPIPE, b"")
        ok &= check(tool, path, "console, SIGPIPE ignored", ["-d"], console, ignore_sigpipe, 1, broken)
        with open("/dev/full", "wb") as full:
            ok &= check_unwritable(tool, path, "/dev/full", full, None,
                                   b"mips: write error: No space left on device\n")
        ok &= check_unwritable(tool, path, "standard output closed", None, close_stdout,
                               b"mips: write error: Bad file descriptor\n")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
