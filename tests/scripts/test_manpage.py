#!/usr/bin/env python3
"""Checks the manual pages man/mips.1 and man/mipsx.1.

- groff renders each with every warning enabled (-ww) and prints none;
  where mandoc is installed, `mandoc -Tlint` finds nothing either.
- mips.1 names each of the tool's instructions (from the usage text, which
  must list the instruction table's) and
  each debug console command (from the console's own help, "ai") as an
  entry of its own.
- mipsx.1 has an entry under COMMANDS for each command and one under
  OPTIONS for each option that `mipsx --help` lists (mipsx is the binary
  beside the tool), and the lines of its check example are those that
  mipsx prints for examples/mistakes.mips; so has the Italian page
  it/mipsx.1 (COMANDI, OPZIONI, ESEMPI) against mipsx in Italian.

Without groff the check is skipped (apt-get install groff-base), or fails
where MIPS_REQUIRE_ALL_TESTS=1.

Usage: test_manpage.py BINARY ROOT
"""
import os
import re
import shutil
import subprocess
import sys

from script_support import command, language_environment, report, require_program, table_mnemonics, usage_mnemonics

# Each page of mipsx: its path under man/, the environment mipsx speaks its
# language in, the names of its sections of commands, options and examples,
# and the command line of its check example.
MIPSX_PAGES = [
    ("mipsx.1", {}, ("COMMANDS", "OPTIONS", "EXAMPLES"), "$ mipsx check mistakes.mips"),
    ("it/mipsx.1", {"LANG": "it_IT.UTF-8"}, ("COMANDI", "OPZIONI", "ESEMPI"),
     "$ LANG=it_IT.UTF-8 mipsx check mistakes.mips"),
]


def lint(groff, page):
    """What groff -ww and, where installed, mandoc -Tlint say about a page."""
    found = []
    proc = subprocess.run([groff, "-ww", "-man", "-Tutf8", "-z", page], capture_output=True, text=True)
    if proc.returncode != 0 or proc.stderr:
        found.append(f"{os.path.basename(page)}: groff -ww reports: {proc.stderr.strip() or proc.returncode}")
    mandoc = shutil.which("mandoc")
    if mandoc is not None:
        proc = subprocess.run([mandoc, "-Tlint", page], capture_output=True, text=True)
        if proc.returncode != 0 or proc.stdout or proc.stderr:
            found.append(f"{os.path.basename(page)}: mandoc -Tlint reports: "
                         f"{(proc.stdout + proc.stderr).strip() or proc.returncode}")
    return found


def render(groff, page):
    return subprocess.run([groff, "-man", "-Tascii", "-P-cbou", page], capture_output=True, text=True).stdout


def section(rendered, name):
    """The body of a rendered section: from its heading to the next one."""
    match = re.search(rf"^{name}\n(.*?)(?=^[A-Z])", rendered, re.S | re.M)
    return match.group(1) if match else ""


def check_mipsx_page(groff, mipsx, root, failures, name, variables, sections, example_command):
    page = os.path.join(root, "man", name)
    failures["lint"] += lint(groff, page)
    rendered = render(groff, page)
    env = language_environment(**variables)
    commands_heading, options_heading, examples_heading = sections

    help_text = subprocess.run(mipsx + ["--help"], capture_output=True, timeout=30, env=env).stdout.decode()
    # The list of commands: from the first line that ends with a colon after
    # the usage line, up to the blank line.
    listed = re.split(r"\n[a-z]+:\n", help_text, maxsplit=1)[-1].split("\n\n", 1)[0]
    commands = re.findall(r"^  ([a-z]+)\b", listed, re.M)
    options = sorted(set(re.findall(r"--[a-z][a-z-]*", help_text)))
    if len(commands) < 3 or len(options) < 6:
        failures["mipsx"].append(f"could not read the commands {commands} and options {options} from --help")
    # A tag as wide as the indent stands on a line of its own.
    entries = set(re.findall(r"^       ([a-z]+)(?:  |$)", section(rendered, commands_heading), re.M))
    missing = [c for c in commands if c not in entries]
    if missing:
        failures["mipsx"].append(f"{name}: commands with no entry under {commands_heading}: {missing}")
    tags = set(re.findall(r"^       (--[a-z][a-z-]*)", section(rendered, options_heading), re.M))
    missing = [o for o in options if o not in tags]
    if missing:
        failures["mipsx"].append(f"{name}: options with no entry under {options_heading}: {missing}")

    # The example's lines after "$ mipsx check mistakes.mips", up to the
    # status, leaving out the "..." that stands for the warning.
    example = section(rendered, examples_heading).split(example_command + "\n", 1)
    shown = [line.strip() for line in example[-1].split("$ echo $?")[0].splitlines()] if len(example) == 2 else []
    shown = [line for line in shown if line and line != "..."]
    real = subprocess.run(mipsx + ["check", "mistakes.mips"], cwd=os.path.join(root, "examples"),
                          capture_output=True, timeout=30, env=env).stdout.decode()
    real_lines = {line.strip() for line in real.splitlines()}
    if not shown or any(line not in real_lines for line in shown):
        failures["mipsx"].append(f"{name}: the check example {shown} is not what mipsx prints:\n{real}")


def main():
    tool, root = command(sys.argv[1]), sys.argv[2]
    mipsx = command(os.path.join(os.path.dirname(os.path.abspath(sys.argv[1])), "mipsx"))
    page = os.path.join(root, "man", "mips.1")
    failures = {"lint": [], "instructions": [], "commands": [], "mipsx": []}

    groff = require_program("groff", "groff is needed to check the manual pages (apt-get install groff-base)")
    failures["lint"] += lint(groff, page)
    for name, variables, sections, example_command in MIPSX_PAGES:
        check_mipsx_page(groff, mipsx, root, failures, name, variables, sections, example_command)

    rendered = render(groff, page)
    words = set(re.findall(r"[a-z]+", rendered))

    mnemonics = usage_mnemonics(sys.argv[1])
    missing = [m for m in mnemonics if m not in words]
    if mnemonics != table_mnemonics(sys.argv[1], root):
        failures["instructions"].append(f"the usage text's instructions {mnemonics} are not the table's")
    if missing:
        failures["instructions"].append(f"instructions missing from the page: {missing}")

    # The console's help lists every command but "ai" itself.
    help_run = subprocess.run(tool + [os.path.join(root, "examples", "hello.mips"), "-d"],
                              input=b"ai\nxx\n", capture_output=True, timeout=30).stdout.decode()
    commands = re.findall(r"^ ([a-z]{2}) ", help_run, re.M) + ["ai"]
    with open(page, encoding="utf-8") as f:
        tagged = set(re.findall(r"^\.B ([a-z]{2})$", f.read(), re.M))  # one .TP entry each
    missing = [c for c in commands if c not in tagged]
    if len(commands) != 11 or missing:
        failures["commands"].append(f"console commands missing from the page: {missing} (of {commands})")

    return report(failures)


if __name__ == "__main__":
    sys.exit(main())
