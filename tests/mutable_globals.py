#!/usr/bin/env python3
"""Lists the mutable globals of the libraries and fails on any not allowed.

    mutable_globals.py LIBRARY_FOLDER

Reads every libmips_*.a of the folder with objdump -t and takes each
object in a writable data section (.data, .bss, their thread-local kinds,
.data.rel.local; not .data.rel.ro, which is read-only once relocated). The
state of a run lives in the machine and assembly objects; an object not
named below as process-wide by nature fails the check.
"""
import glob
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "scripts"))
import script_support  # noqa: E402

# Process-wide by nature: there is one process, one standard output and
# input, one set of signal handlers, one terminal.
PROCESS_WIDE = {
    # the one standard output and input: stream objects (io/console_io.h)
    # like those a machine may have of its own, but these two write to and
    # read from the process's file descriptors 1 and 0, are flushed by the
    # signal handlers and the terminal's timer, and carry the tool's own
    # prompts and reports
    "io_detail::standard_out": "the process's one standard output stream",
    "io_detail::standard_in": "the process's one standard input stream",
    "(anonymous namespace)::in_memory": "standard streams redirected to memory (tests, fuzzing)",
    "(anonymous namespace)::output_elsewhere": "standard output's writes, read by the signal handler",
    "(anonymous namespace)::program_name": "the process's name in its write errors",
    "(anonymous namespace)::language": "the language the process speaks (the command line's, or its one editor's)",
    "(anonymous namespace)::catalog": "the translations of that language, loaded once",
    # signal handling
    "(anonymous namespace)::output_flushed": "read by the signal handler that flushes at the end",
    "(anonymous namespace)::writing": "read by the signal handler that flushes at the end",
    "(anonymous namespace)::pending_end": "a signal that ends the process, held during a write",
    "(anonymous namespace)::ending": "a signal that ends the process",
    "(anonymous namespace)::ending_signal": "a signal that ends the process",
    "interrupt_catching": "Ctrl-C handling",
    "interrupt_requested": "Ctrl-C handling",
    # the terminal's flush timer
    "(anonymous namespace)::timer_running": "the terminal's flush timer",
    # what the compiler makes: the standard streams' initialiser, guards of
    # constants built once on first use
    "std::__ioinit": "the standard streams' initialiser",
    "mipsx::TerminalDebugger::command_table()::table": "a constant table built on first use",
    "guard variable for mipsx::TerminalDebugger::command_table()::table": "a constant table built on first use",
    "grading::(anonymous namespace)::mark()::marks": "a constant table built on first use",
    "guard variable for grading::(anonymous namespace)::mark()::marks": "a constant table built on first use",
    "mipsx::dap::DebugAdapter::answer()::no_arguments": "a constant built on first use",
    "guard variable for mipsx::dap::DebugAdapter::answer()::no_arguments": "a constant built on first use",
    "mipsx::dap::(anonymous namespace)::array_arg()::empty": "a constant built on first use",
    "guard variable for mipsx::dap::(anonymous namespace)::array_arg()::empty": "a constant built on first use",
    # the browser page's front end: one page, one session
    "playground::(anonymous namespace)::current": "the page's one assembly",
    "playground::(anonymous namespace)::debugger": "the page's one debug session",
    "playground::(anonymous namespace)::debugger_max_steps": "the page's one debug session",
    "playground::(anonymous namespace)::input_at": "the page's one program input",
    "playground::(anonymous namespace)::prepared_size": "the page's one program input",
    "playground::(anonymous namespace)::input_bytes": "the page's one program input",
    "playground::(anonymous namespace)::output_pending": "the page's one program output",
    "playground::(anonymous namespace)::output_taken": "the page's one program output",
    "playground::(anonymous namespace)::run_output": "the page's one program output",
    "playground::(anonymous namespace)::run_input": "the page's one program input",
}

# What compilers, sanitizers and the standard library's templates add: type
# information, the personality routine's reference for unwinding, the
# sanitizers' own records, the constants std::regex builds on first use.
COMPILER_MADE = ("typeinfo", "vtable", "DW.ref.", "__asan", "___asan", "__odr_asan", "__sancov", "__tsan", "__ubsan",
                 "std::__detail::", "guard variable for std::__detail::", "std::__cxx11::regex_traits")

WRITABLE = re.compile(r"^\.(data|bss|tdata|tbss)(\.|$)")


def simplified(name):
    """The demangled name without argument lists, which are long and vary
    with the library versions (json's template arguments)."""
    text = name.replace("(anonymous namespace)", "\0")
    out, depth = [], 0
    for ch in text:
        if ch == "(":
            if depth == 0:
                out.append("(")
            depth += 1
        elif ch == ")":
            depth -= 1
            if depth == 0:
                out.append(")")
        elif depth == 0:
            out.append(ch)
    return "".join(out).replace("\0", "(anonymous namespace)")


def mutable_objects(folder):
    found = {}
    for library in sorted(glob.glob(os.path.join(folder, "libmips_*.a"))):
        listing = subprocess.run(["objdump", "-t", "-C", library], capture_output=True, text=True)
        if listing.returncode != 0:
            script_support.skip("mutable_globals", "objdump cannot read " + library + " (not a host object)")
        for line in listing.stdout.splitlines():
            fields = line.split(None, 5)
            # address, flags (l/g and O for an object), section, size, name
            if len(fields) < 5 or "O" not in line[:40]:
                continue
            match = re.match(r"^[0-9a-f]+\s+(\S)\s+O\s+(\S+)\s+[0-9a-f]+\s+(.*)$", line)
            if not match:
                continue
            section, name = match.group(2), match.group(3).strip()
            if name.startswith(".hidden "):
                name = name[len(".hidden "):]
            if section.startswith(".data.rel.ro") or not WRITABLE.match(section):
                continue
            name = simplified(name)
            if name.startswith(COMPILER_MADE):
                continue
            found.setdefault(name, set()).add(os.path.basename(library))
    return found


def main():
    folder = sys.argv[1]
    if shutil.which("objdump") is None:
        script_support.skip("mutable_globals", "objdump (binutils) is not installed")
    if not glob.glob(os.path.join(folder, "libmips_*.a")):
        print("no libmips_*.a in " + folder)
        return 1
    found = mutable_objects(folder)
    failed = False
    for name in sorted(found):
        where = ", ".join(sorted(found[name]))
        if name in PROCESS_WIDE:
            print(f"process-wide  {name} ({where}): {PROCESS_WIDE[name]}")
        else:
            print(f"NOT ALLOWED   {name} ({where})")
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
