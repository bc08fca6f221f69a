"""Writes the part of a catalog (po/LANG.po) that the page can show: the
entries whose text (msgid) is in the code of the libraries the page is
built from. The rest (the texts of mipsx's commands, the terminal
debugger, the adapter, the language server and the grading) stays out of
the WebAssembly module.

    page_catalog.py IN.po OUT.po LIBRARY...
"""
import ast
import sys


def msgid_of(entry_lines):
    parts, inside = [], False
    for line in entry_lines:
        if line.startswith("msgid "):
            inside, line = True, line[len("msgid "):]
        elif line.startswith("msg"):
            inside = False
        if inside and line.startswith('"'):
            parts.append(ast.literal_eval(line))
    return "".join(parts)


def main():
    source, target, libraries = sys.argv[1], sys.argv[2], sys.argv[3:]
    code = b"".join(open(path, "rb").read() for path in libraries)
    with open(source, encoding="utf-8") as f:
        entries = f.read().split("\n\n")
    kept = []
    for entry in entries:
        msgid = msgid_of(entry.strip("\n").split("\n"))
        # The header (an empty msgid) stays: it names the charset.
        if msgid == "" or msgid.encode("utf-8") in code:
            kept.append(entry.strip("\n"))
    with open(target, "w", encoding="utf-8") as f:
        f.write("\n\n".join(kept) + "\n")


main()
