#!/usr/bin/env python3
"""Runs checks that need a program outside the build's dependencies with
that program made unfindable, and checks the suite's skip rule:

- without MIPS_REQUIRE_ALL_TESTS the check ends with the skip status (77,
  which CTest reports as skipped) and one line "skipped: REASON" naming
  the Debian package to install;
- with MIPS_REQUIRE_ALL_TESTS=1 (as CI runs) the same check fails with
  status 1 and says why;
- with the program found, the check is not skipped.

The program is made unfindable by a PATH that holds only a folder with
python3 and dirname in it (the checks start everything else by its full
path), or by
naming an emulator that does not exist for a cross build.

Usage: test_skip_missing.py BINARY ROOT
"""
import os
import shutil
import subprocess
import sys
import tempfile

from script_support import REQUIRE_ALL, SKIP_STATUS, report

# The check (a script under tests/, its arguments after BINARY ROOT), what
# it needs, the words its reason must hold, and the environment that hides
# the program: "path" strips PATH, "emulator" names a missing emulator.
CASES = [
    ("scripts/test_neovim_setup.py", "nvim", "apt-get install neovim", "path"),
    ("scripts/test_emacs_setup.py", "emacs", "apt-get install emacs-nox elpa-eglot", "path"),
    ("scripts/test_vim_files.py", "vim", "apt-get install vim", "path"),
    ("scripts/test_vim_compiler.py", "vim", "apt-get install vim", "path"),
    ("scripts/test_manpage.py", "groff", "apt-get install groff-base", "path"),
    ("valgrind_examples.sh", "valgrind", "apt-get install valgrind", "path"),
    ("scripts/test_output_order.py", "qemu-no-such-emulator", "apt-get install qemu-user", "emulator"),
    ("run_case.py", "qemu-no-such-emulator", "apt-get install qemu-user", "emulator"),
]


def run(root, binary, script, env):
    path = os.path.join(root, "tests", script)
    if script.endswith(".sh"):
        argv = ["/bin/bash", path, binary]
    elif script == "run_case.py":
        argv = [sys.executable, path, binary, os.path.join(root, "tests", "cases", "examples", "hello"), root]
    else:
        argv = [sys.executable, path, binary, root]
    return subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)


def main():
    binary, root = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    failures = {"skipped": [], "required": [], "found": []}
    base = {k: v for k, v in os.environ.items() if k not in (REQUIRE_ALL, "MIPS_TEST_EMULATOR")}
    with tempfile.TemporaryDirectory() as scratch:
        only_python = os.path.join(scratch, "bin")
        os.mkdir(only_python)
        os.symlink(sys.executable, os.path.join(only_python, "python3"))
        os.symlink(shutil.which("dirname"), os.path.join(only_python, "dirname"))
        for script, program, package, hide in CASES:
            if hide == "path":
                hidden = dict(base, PATH=only_python)
            else:
                hidden = dict(base, MIPS_TEST_EMULATOR=program + " -L /nowhere")
            proc = run(root, binary, script, hidden)
            lines = proc.stdout.splitlines()
            if (proc.returncode != SKIP_STATUS or len(lines) != 1 or not lines[0].startswith("skipped: ")
                    or package not in lines[0] or proc.stderr):
                failures["skipped"].append(f"{script} without {program}: status {proc.returncode}, "
                                           f"output {proc.stdout!r}, errors {proc.stderr[-500:]!r}")
            proc = run(root, binary, script, dict(hidden, **{REQUIRE_ALL: "1"}))
            if proc.returncode != 1 or not proc.stdout.startswith("FAIL: ") or REQUIRE_ALL not in proc.stdout:
                failures["required"].append(f"{script} without {program} under {REQUIRE_ALL}=1: "
                                            f"status {proc.returncode}, output {proc.stdout!r}")
    # With the program there (here, the emulator that a native build has
    # none of, and a cross build's own), the same check runs and passes:
    # nothing is skipped.
    found = dict(base, **{REQUIRE_ALL: "1"})
    if "MIPS_TEST_EMULATOR" in os.environ:
        found["MIPS_TEST_EMULATOR"] = os.environ["MIPS_TEST_EMULATOR"]
    proc = run(root, binary, "run_case.py", found)
    if proc.returncode != 0 or "skipped" in proc.stdout:
        failures["found"].append(f"run_case.py on hello: status {proc.returncode}, output {proc.stdout!r}")
    return report(failures)


if __name__ == "__main__":
    sys.exit(main())
