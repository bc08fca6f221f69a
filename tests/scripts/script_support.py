"""What the test scripts share: the command that starts the tool, its
banner, the skip of a check whose program is missing, the report of a
script whose checks are grouped by name, the README's fenced blocks, the
editor set-ups' fixture and checks, and a session on a pseudo-terminal."""
import fcntl
import os
import re
import select
import shlex
import shutil
import signal
import subprocess
import sys
import termios
import time


def command(binary):
    """The command line that starts the tool: the binary itself, or in a
    cross build the binary behind the emulator that MIPS_TEST_EMULATOR
    names (for example "qemu-aarch64 -L /usr/aarch64-linux-gnu")."""
    emulator = shlex.split(os.environ.get("MIPS_TEST_EMULATOR", ""))
    if emulator:
        require_program(emulator[0], f"{emulator[0]} runs the cross-built tool (apt-get install qemu-user)")
    return emulator + [binary]


# The status of a check that could not run because a program it needs is
# not installed; CTest reports it as skipped (SKIP_RETURN_CODE).
SKIP_STATUS = 77

# Set to 1 (as CI does), a missing program fails the check instead, so
# that a suite cannot pass by skipping.
REQUIRE_ALL = "MIPS_REQUIRE_ALL_TESTS"


def case_args(case_dir, root):
    """The command-line arguments of the end-to-end case in case_dir: its
    args file, a line each with @ROOT@ for the repository root, or else
    its prog.mips."""
    path = os.path.join(case_dir, "args")
    if not os.path.exists(path):
        return [os.path.join(case_dir, "prog.mips")]
    with open(path) as f:
        return [line.rstrip("\n").replace("@ROOT@", root) for line in f if line.strip()]


def skip(name, reason):
    """Ends a check that cannot run because the program NAME is missing (or
    lacks what the check needs): skipped (status SKIP_STATUS) with the
    reason, or failed (status 1) when REQUIRE_ALL is set to 1."""
    if os.environ.get(REQUIRE_ALL) == "1":
        print(f"FAIL: {reason}, and {REQUIRE_ALL}=1 forbids skipping ({name})")
        sys.exit(1)
    print(f"skipped: {reason}")
    sys.exit(SKIP_STATUS)


def require_program(name, reason):
    """The full path of the program NAME on PATH; without it the check is
    skipped with the reason (see skip)."""
    found = shutil.which(name)
    if found is None:
        skip(name, reason)
    return found


def instruction_table(binary, root):
    """The instruction table's rows (dicts, in table order) and directive
    keywords, as the program instruction_lists built beside BINARY prints
    them (read by tools/instruction_lists.py)."""
    sys.path.insert(0, os.path.join(root, "tools"))
    import instruction_lists
    tool = os.path.join(os.path.dirname(os.path.abspath(binary)), "instruction_lists")
    return instruction_lists.read_table(command(tool))


def table_mnemonics(binary, root):
    """The mnemonics of the instruction table, in table order."""
    return [row["mnemonic"] for row in instruction_table(binary, root)[0]]


def usage_mnemonics(binary):
    """The instructions that the tool's usage text lists (its last line)."""
    usage = subprocess.run(command(binary), capture_output=True, timeout=30).stdout.decode()
    return usage.rstrip("\n").splitlines()[-1].split()


BANNER = ("------=---=---=--=--=-=-=*==*=*@# [S]i.v.o. v1.0.3\n"
          "Assembler/emulatore/debugger di una CPU simil-mips\n"
          "Scritto dal gruppo di sviluppo di mips, per chi impara come funziona una CPU\n"
          "\n")


def report(failures):
    """Prints every failure of every check (a dict of name -> list of
    messages) and the tally; the exit status, 1 when any check failed."""
    failed = [name for name, found in failures.items() if found]
    for name in failed:
        for failure in failures[name]:
            print(f"FAIL ({name}): {failure}")
    print(f"{len(failures) - len(failed)} passed, {len(failed)} failed")
    return 1 if failed else 0


# ---- The README ----

def read_readme(root):
    with open(os.path.join(root, "README.md"), encoding="utf-8") as f:
        return f.read()


def readme_block(readme, heading, language):
    """The first fenced block of that language in the section under the
    heading (its whole line, as "### Emacs (eglot)"), up to the next
    heading; None when there is none."""
    lines = readme.split("\n")
    if heading not in lines:
        return None
    block, fenced = None, False
    for line in lines[lines.index(heading) + 1:]:
        if block is not None:
            if line == "```":
                return "".join(block)
            block.append(line + "\n")
        elif line.startswith("```"):
            if line == "```" + language and not fenced:
                block = []
            fenced = not fenced
        elif not fenced and re.match(r"#{1,6} ", line):
            return None
    return None


# ---- The editor set-ups ----

# The source that each editor set-up opens: an error at line 4, column 20
# (a constant where a register is due), add on line 4 and the label loop,
# defined on line 2 at 0x0004 and used on line 3.
EDITOR_SOURCE = """start:  ori $1, $0, 3
loop:   addi $1, $1, -1
        bne $1, $0, loop
        add $2, $1, 5
end
"""


LANGUAGE_VARIABLES = ("LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG")


def language_environment(**variables):
    """The environment without the variables that choose mipsx's language
    (so that it speaks its default, English), with VARIABLES added."""
    env = {k: v for k, v in os.environ.items() if k not in LANGUAGE_VARIABLES}
    env.update(variables)
    return env


def mipsx_on_path(binary, folder):
    """Writes FOLDER/bin/mipsx, a script that starts the mipsx beside
    BINARY (through the emulator of a cross build), as an editor set-up
    finds it on PATH; the environment with that folder first on PATH."""
    bin_dir = os.path.join(folder, "bin")
    os.mkdir(bin_dir)
    mipsx = command(os.path.join(os.path.dirname(os.path.abspath(binary)), "mipsx"))
    wrapper = os.path.join(bin_dir, "mipsx")
    with open(wrapper, "w") as f:
        f.write("#!/bin/sh\nexec " + " ".join(shlex.quote(w) for w in mipsx) + ' "$@"\n')
    os.chmod(wrapper, 0o755)
    return language_environment(PATH=bin_dir + os.pathsep + os.environ.get("PATH", ""))


def check_editor_hovers(found, on_add, on_loop):
    """The hovers each set-up asks for on EDITOR_SOURCE, as the editor
    shows them: on add its effect, on loop its address."""
    if "d = a + b" not in on_add:
        found.append(f"the hover on add: {on_add!r}")
    if "0x0004" not in on_loop:
        found.append(f"the hover on loop: {on_loop!r}")


# ---- A session on a pseudo-terminal ----

PTY_TIMEOUT = 10.0  # seconds to wait for any one piece of screen text


class PtyFailure(Exception):
    pass


def pty_spawn(argv, folder, env=None):
    """Starts argv in folder with a new pseudo-terminal as its standard
    input and output and its controlling terminal (so that a typed Ctrl-C
    reaches it as SIGINT); the session, for the functions below."""
    master, slave = os.openpty()
    proc = subprocess.Popen(argv, cwd=folder, stdin=slave, stdout=slave, stderr=subprocess.PIPE, close_fds=True,
                            start_new_session=True, env=env,
                            preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
    os.close(slave)
    return {"proc": proc, "fd": master, "screen": b"", "seen": 0}


def screen(s):
    """What the terminal showed, its "\\r\\n" line ends made plain."""
    return s["screen"].decode("latin-1").replace("\r\n", "\n")


def wait_for(s, text):
    """Reads the screen until text (a string, or a compiled pattern) shows up
    after what was already waited for; the match of a pattern."""
    deadline = time.monotonic() + PTY_TIMEOUT
    while True:
        if isinstance(text, str):
            found = screen(s).find(text, s["seen"])
            if found >= 0:
                s["seen"] = found + len(text)
                return None
        else:
            match = text.search(screen(s), s["seen"])
            if match:
                s["seen"] = match.end()
                return match
        left = deadline - time.monotonic()
        if left <= 0:
            raise PtyFailure(f"timed out waiting for {text!r}; screen so far:\n{screen(s)}")
        ready, _, _ = select.select([s["fd"]], [], [], left)
        if not ready:
            continue
        try:
            chunk = os.read(s["fd"], 4096)
        except OSError:  # the other side closed: the process has ended
            chunk = b""
        if not chunk:
            raise PtyFailure(f"the session ended before {text!r}; screen:\n{screen(s)}")
        s["screen"] += chunk


def type_text(s, text):
    os.write(s["fd"], text.encode())


def pty_finish(s, status):
    """Waits for the process to end with that status, having written
    nothing on standard error."""
    proc = s["proc"]
    try:
        proc.wait(timeout=PTY_TIMEOUT)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()
        raise PtyFailure("the process did not end")
    # Whatever is still buffered on the terminal belongs to the screen.
    while select.select([s["fd"]], [], [], 0.2)[0]:
        try:
            chunk = os.read(s["fd"], 4096)
        except OSError:
            break
        if not chunk:
            break
        s["screen"] += chunk
    os.close(s["fd"])
    err = proc.stderr.read()
    proc.stderr.close()
    if proc.returncode != status:
        raise PtyFailure(f"exit status {proc.returncode}, expected {status}")
    if err:
        raise PtyFailure(f"standard error was written: {err!r}")


def pty_stop(s):
    """Ends a session that went wrong, so that nothing is left running."""
    try:
        os.killpg(s["proc"].pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    s["proc"].wait()
    s["proc"].stderr.close()
    os.close(s["fd"])


def expect_screen(s, piece):
    if piece not in screen(s):
        raise PtyFailure(f"the screen lacks {piece!r}; screen:\n{screen(s)}")


# From a shell or CMake: script_support.py require NAME REASON [COMMAND...]
# skips (or fails) as require_program does when NAME is missing; else it
# runs COMMAND in its place, or ends with status 0 when there is none.
if __name__ == "__main__":
    if len(sys.argv) < 4 or sys.argv[1] != "require":
        print("usage: script_support.py require NAME REASON [COMMAND...]", file=sys.stderr)
        sys.exit(2)
    require_program(sys.argv[2], sys.argv[3])
    if len(sys.argv) > 4:
        sys.stdout.flush()
        os.execvp(sys.argv[4], sys.argv[4:])
