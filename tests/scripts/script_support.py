"""What the test scripts share: the tool's banner and the report of a
script whose checks are grouped by name."""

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
