#!/usr/bin/env python3
"""Lists the mutable globals of the libraries and fails on any not allowed.

    mutable_globals.py LIBRARY_FOLDER

Reads every libmips_*.a of the folder with objdump -t and takes each
object in a writable data section (.data, .bss, their thread-local kinds,
.data.rel.local; not .data.rel.ro, which is read-only once relocated). An
object named in neither list below fails the check, and so does an entry
of either list that no library defines any more (so the lists shrink as
state moves into objects).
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
    # the one buffered standard output and input
    "io_detail::output_buffer": "standard output's one buffer",
    "io_detail::output_used": "standard output's one buffer",
    "io_detail::line_buffered": "whether standard output is a terminal",
    "io_detail::input_next": "standard input's one buffer",
    "io_detail::input_end": "standard input's one buffer",
    "(anonymous namespace)::input_buffer": "standard input's one buffer",
    "(anonymous namespace)::input_ended": "standard input reached its end",
    "(anonymous namespace)::last_flushed_char": "the last byte written to standard output",
    "(anonymous namespace)::in_memory": "standard streams redirected to memory (tests, fuzzing)",
    "(anonymous namespace)::capture": "standard output captured in memory (tests, fuzzing)",
    "(anonymous namespace)::capture_limit": "standard output captured in memory (tests, fuzzing)",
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
}

# The state of a run and of an assembly that is still process-wide, to move
# into the machine and the assembly objects: the library that defines it
# (absent from some builds: the translator) and what it is.
NOT_YET_MOVED = {
    "machine": ("isa", "the machine"),
    "step_budget": ("runner", "the machine's step budget"),
    "translation_enabled": ("runner", "the runner's engine choice"),
    "(anonymous namespace)::cache": ("translator", "the machine's translated blocks"),
    "(anonymous namespace)::settings": ("translator", "the translator's settings"),
    "(anonymous namespace)::input_callback": ("io", "the machine's port streams"),
    "(anonymous namespace)::output_callback": ("io", "the machine's port streams"),
    "breakpoint_list": ("debugger", "the debug console's breakpoints"),
    "debug_mode": ("io", "the tool's -d"),
    "(anonymous namespace)::listener": ("io", "the assembly's report listener"),
    "(anonymous namespace)::listener_context": ("io", "the assembly's report listener"),
    "token": ("assembler", "the assembly's token"),
    "(anonymous namespace)::operand_tokens_read": ("assembler", "the assembly's token"),
    "label_table": ("assembler", "the assembly's labels"),
    "(anonymous namespace)::label_index": ("assembler", "the assembly's labels"),
    "machine_word": ("assembler", "the assembly's word trace"),
    "regs_addresses": ("assembler", "the assembly's .regs addresses"),
    "source_map": ("assembler", "the assembly's source map"),
    "source_map_enabled": ("assembler", "the assembly's source map"),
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
        elif name in NOT_YET_MOVED:
            print(f"to move       {name} ({where}): {NOT_YET_MOVED[name][1]}")
        else:
            print(f"NOT ALLOWED   {name} ({where})")
            failed = True
    present = {os.path.basename(p) for p in glob.glob(os.path.join(folder, "libmips_*.a"))}
    for name in sorted(set(NOT_YET_MOVED) - set(found)):
        if "libmips_" + NOT_YET_MOVED[name][0] + ".a" not in present:
            continue
        print(f"GONE          {name}: no library defines it; take it off the list")
        failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
