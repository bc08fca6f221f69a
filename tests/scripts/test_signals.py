#!/usr/bin/env python3
"""SIGTERM, SIGINT and SIGHUP sent to the tool while a program runs an
endless loop: everything the program printed before the signal reaches
standard output, and the tool then dies by that very signal.

Each program first reads a character (which flushes the banner and the
phase lines, so the test knows where the run is), prints "pronto" with or
without a line end, then loops forever: quietly, or printing " 1 2 3 ...".
The checks run at a pipe, where all of it is still in the tool's buffer
when the signal comes, and at a pseudo-terminal, where output without a
line end must also show while the program keeps running (a generous 2 s
is allowed for it; nothing here measures time closely). At a pipe the
signal also comes twice in a row, as timeout(1) sends it (to the process,
then to its group): the second must not cut the output short. And when
the reader has stopped reading, the signal must still end the tool.
A CPU time limit (ulimit -t, here a soft limit of one second) ends a
quiet program by SIGXCPU the same way, its buffered "pronto" written first
(a counting one would spend its second mostly waiting on the pipe).

The same holds for "mipsx run" (the mipsx beside the mips binary), whose
standard output is the program's alone. At a terminal, Ctrl-C (SIGINT)
also makes it say on standard error where the program stopped: its pc,
the source line and the steps run.

Usage: test_signals.py <mips binary> <repository root>
"""
import os
import re
import resource
import select
import signal
import subprocess
import sys
import tempfile
import time

from script_support import BANNER, command, report

WAIT = 10.0  # seconds for anything expected to show up or end
SHOWS_WITHIN = 2.0  # output without a line end must show at a terminal by then
SETTLE = 0.5  # a quiet program is given this long to reach its loop

PREFIX = BANNER + "* Preparazione\n* Assemblaggio\n* Esecuzione\n"


def program(line_end, counting):
    lines = ["        lb $9, &fffe($0)       # wait for the test"]
    for c in "pronto" + ("\n" if line_end else ""):
        lines += [f"        ori $8, $0, {ord(c)}", "        sb $8, &fffd($0)"]
    lines += ["        ori $10, $0, 32",
              "loop:   addi $1, $1, 1"]
    if counting:
        lines += ["        sb $10, &fffd($0)", "        sw $1, &fffb($0)"]
    lines += ["        j loop", "end"]
    return "\n".join(lines) + "\n"


def check_output(text, line_end, counting):
    """The problems of what the tool wrote (line ends already plain)."""
    start = PREFIX + "pronto" + ("\n" if line_end else "")
    if not text.startswith(start):
        return [f"the output does not begin with the banner, the phases and \"pronto\": {text[:400]!r}"]
    rest = text[len(start):]
    if not counting:
        return [] if rest == "" else [f"unexpected output after \"pronto\": {rest[:200]!r}"]
    # " 1 2 ... n", then possibly the first digits of n + 1, cut by the signal.
    if not re.fullmatch(r"( \d+)*( \d*)?", rest):
        return [f"the count is garbled: {rest[:200]!r} ... {rest[-200:]!r}"]
    numbers = rest.split(" ")[1:]
    whole, last = numbers[:-1], numbers[-1] if numbers else ""
    for i, n in enumerate(whole):
        if n != str(i + 1):
            return [f"the count skips or repeats at {i + 1}: found {n}"]
    if not str(len(whole) + 1).startswith(last):
        return [f"the count ends with {last!r} after {len(whole)}"]
    if len(whole) < 2:
        return ["the program had not been counting when the signal came"]
    return []


def check_status(proc, sig, note=None):
    """The death by sig, and standard error empty, or (note, a pattern)
    holding just the note that mipsx run gives when Ctrl-C stops it."""
    errors = proc.stderr.read()
    proc.stderr.close()
    found = []
    if proc.returncode != -sig:
        found.append(f"exit status {proc.returncode}, expected death by signal {sig} ({-sig})")
    if note is not None:
        if not re.fullmatch(note, errors.decode("latin-1")):
            found.append(f"standard error does not tell where the run stopped: {errors[:300]!r}")
    elif errors:
        found.append(f"standard error was written: {errors[:300]!r}")
    return found


def interrupt_note(path):
    """What mipsx run says when Ctrl-C stops the test's program: the steps,
    the pc and the line of its loop (lines 15 to 18), with its text."""
    return (re.escape(path) + r": note: interrupted after [1-9][0-9]* steps at 0x00[0-9a-f]{2}, line 1[5-8]:\n"
            r"    (loop: |        ).*\n")


def read_until(fd, output, done):
    """Reads fd onto output until done(output); the output and whether it got there."""
    deadline = time.monotonic() + WAIT
    while not done(output):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            return output, False
        chunk = os.read(fd, 65536)
        if not chunk:
            return output, False
        output += chunk
    return output, True


def limit_cpu_time():
    """A soft limit of one second of CPU time, as ulimit -S -t 1 sets, and
    no core file for the signal that it raises."""
    resource.setrlimit(resource.RLIMIT_CPU, (1, resource.getrlimit(resource.RLIMIT_CPU)[1]))
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def at_pipe(tool, path, sig, line_end, counting, times=1):
    """The tool at a pipe, sent sig times times; with sig SIGXCPU, it is
    the CPU time limit that raises it."""
    cpu_limit = sig == signal.SIGXCPU
    proc = subprocess.Popen(tool + [path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, preexec_fn=limit_cpu_time if cpu_limit else None)
    fd = proc.stdout.fileno()
    try:
        output, ok = read_until(fd, b"", lambda o: o.endswith(PREFIX.encode()))
        if not ok:
            return [f"the banner and the phases did not come: {output[:400]!r}"]
        proc.stdin.write(b"\n")
        proc.stdin.flush()
        if counting:  # the first full buffer shows that the count is under way
            output, ok = read_until(fd, output, lambda o: len(o) > len(PREFIX) + 65536)
            if not ok:
                return ["no count came out"]
        else:
            time.sleep(SETTLE)
            if select.select([fd], [], [], 0)[0]:
                return ["a quiet program wrote to a pipe before its buffer was full"]
        if proc.poll() is not None:
            return [f"the program ended by itself, status {proc.returncode}"]
        for _ in range(0 if cpu_limit else times):
            proc.send_signal(sig)
        output, _ = read_until(fd, output, lambda o: False)  # to the end of the output
        proc.wait(timeout=WAIT)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        proc.stdin.close()
        proc.stdout.close()
    return check_output(output.decode("latin-1"), line_end, counting) + check_status(proc, sig)


def at_stuck_pipe(tool, path, sig):
    """A counting program whose reader stops reading: the tool blocks on a
    full pipe, and the signal must end it all the same."""
    proc = subprocess.Popen(tool + [path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    try:
        output, ok = read_until(proc.stdout.fileno(), b"", lambda o: o.endswith(PREFIX.encode()))
        if not ok:
            return [f"the banner and the phases did not come: {output[:400]!r}"]
        proc.stdin.write(b"\n")
        proc.stdin.flush()
        time.sleep(SETTLE)  # the pipe fills up in a moment
        proc.send_signal(sig)
        try:
            proc.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            return [f"still running {WAIT} s after the signal"]
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        proc.stdin.close()
        proc.stdout.close()
    return check_status(proc, sig)


class Terminal:
    """The tool on a pseudo-terminal, its screen read as it comes."""

    def __init__(self, tool, path):
        self.fd, slave = os.openpty()
        self.proc = subprocess.Popen(tool + [path], stdin=slave, stdout=slave, stderr=subprocess.PIPE,
                                     close_fds=True, start_new_session=True)
        os.close(slave)
        self.screen = b""

    def text(self):
        return self.screen.decode("latin-1").replace("\r\n", "\n")

    def read(self, timeout):
        """Adds what shows within timeout; False once the other side closed."""
        if not select.select([self.fd], [], [], timeout)[0]:
            return True
        try:
            chunk = os.read(self.fd, 65536)
        except OSError:  # every slave descriptor is closed: the process has ended
            return False
        self.screen += chunk
        return bool(chunk)

    def wait_for(self, pattern, within):
        deadline = time.monotonic() + within
        while not re.search(pattern, self.text()):
            left = deadline - time.monotonic()
            if left <= 0 or not self.read(left):
                return False
        return True

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        os.close(self.fd)


def at_terminal(tool, path, sig, line_end, counting, note=None):
    t = Terminal(tool, path)
    try:
        if not t.wait_for(re.escape(PREFIX), WAIT):
            return [f"the banner and the phases did not show: {t.text()[:400]!r}"]
        os.write(t.fd, b"\n")  # echoed: the screen shows the line end typed
        shown = re.escape(PREFIX + "\npronto" + ("\n" if line_end else "")) + (r" 1 2 3 " if counting else "")
        if not t.wait_for(shown, SHOWS_WITHIN):
            return [f"output without a line end did not show within {SHOWS_WITHIN} s: {t.text()[-400:]!r}"]
        if not counting:
            time.sleep(SETTLE)
        if t.proc.poll() is not None:
            return [f"the program ended by itself, status {t.proc.returncode}"]
        t.proc.send_signal(sig)
        deadline = time.monotonic() + WAIT
        while t.read(max(deadline - time.monotonic(), 0)) and time.monotonic() < deadline:
            pass
        t.proc.wait(timeout=WAIT)
        text = t.text()
    finally:
        t.close()
    if not text.startswith(PREFIX + "\n"):
        return [f"the screen does not begin with the banner, the phases and the line end typed: {text[:400]!r}"]
    text = PREFIX + text[len(PREFIX) + 1:]  # without the echo
    return check_output(text, line_end, counting) + check_status(t.proc, sig, note)


def main():
    global PREFIX
    tool = command(os.path.abspath(sys.argv[1]))
    mipsx_run = command(os.path.join(os.path.dirname(os.path.abspath(sys.argv[1])), "mipsx")) + ["run"]
    failures = {}
    with tempfile.TemporaryDirectory() as folder:
        for line_end, counting in ((True, False), (False, False), (False, True), (True, True)):
            path = os.path.join(folder, f"prog_{int(line_end)}{int(counting)}.mips")
            with open(path, "w") as f:
                f.write(program(line_end, counting))
            kind = ("counting" if counting else "quiet") + (", after a line end" if line_end else ", no line end")
            for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
                failures[f"pipe, {kind}, {sig.name}"] = at_pipe(tool, path, sig, line_end, counting)
                failures[f"pipe, {kind}, {sig.name} twice"] = at_pipe(tool, path, sig, line_end, counting, 2)
                failures[f"terminal, {kind}, {sig.name}"] = at_terminal(tool, path, sig, line_end, counting)
                if counting and line_end:
                    failures[f"pipe not read, {sig.name}"] = at_stuck_pipe(tool, path, sig)
            if not counting:
                failures[f"pipe, {kind}, CPU time limit"] = at_pipe(tool, path, signal.SIGXCPU, line_end, counting)
        mips_prefix, PREFIX = PREFIX, ""  # mipsx run prints neither banner nor phases
        for line_end, counting in ((False, False), (False, True)):
            path = os.path.join(folder, f"prog_{int(line_end)}{int(counting)}.mips")
            kind = "mipsx run, " + ("counting" if counting else "quiet")
            for sig in (signal.SIGTERM, signal.SIGINT):
                failures[f"pipe, {kind}, {sig.name}"] = at_pipe(mipsx_run, path, sig, line_end, counting)
                note = interrupt_note(path) if sig == signal.SIGINT else None
                failures[f"terminal, {kind}, {sig.name}"] = at_terminal(mipsx_run, path, sig, line_end, counting, note)
            if not counting:
                failures[f"pipe, {kind}, CPU time limit"] = at_pipe(mipsx_run, path, signal.SIGXCPU, line_end,
                                                                   counting)
        PREFIX = mips_prefix
    return report(failures)


if __name__ == "__main__":
    sys.exit(main())
