"""What the test scripts share: the command that starts the tool, its
banner and the report of a script whose checks are grouped by name."""
import os
import shlex


def command(binary):
    """The command line that starts the tool: the binary itself, or in a
    cross build the binary behind the emulator that MIPS_TEST_EMULATOR
    names (for example "qemu-aarch64 -L /usr/aarch64-linux-gnu")."""
    return shlex.split(os.environ.get("MIPS_TEST_EMULATOR", "")) + [binary]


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
