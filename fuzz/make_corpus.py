#!/usr/bin/env python3
"""Builds the seed corpora of the fuzz targets from the examples and the
end-to-end cases.

usage: make_corpus.py ROOT OUT_DIR

OUT_DIR/assemble gets every source as it is; OUT_DIR/run gets each case in
the fuzz_run layout: an options byte ('1' for the debug console when the
case runs with -d, '0' for the free run), the source, and, when the case
has standard input, the marker line and that input. OUT_DIR/lsp gets each example and
benchmark source in the fuzz_lsp layout: the source, a NUL byte, and a
script of one request of every kind on its first lines.
"""
import hashlib
import os
import sys

STDIN_MARKER = b"\n#--stdin--\n"


# fuzz_lsp's script: each request kind (hover, definition, references,
# completion, symbols, code actions, rename, prepareRename, an edit) once,
# on lines 0 to 8 at columns 0, 9, 13 or 21, four bytes a request.
LSP_SCRIPT = bytes(b for kind in range(9) for b in (kind, kind, (0, 9, 13, 21)[kind % 4], 3))


def read(path, default=None):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return default


def put(directory, data):
    name = hashlib.sha1(data).hexdigest()
    with open(os.path.join(directory, name), "wb") as f:
        f.write(data)


def main():
    root, out = sys.argv[1], sys.argv[2]
    assemble_dir = os.path.join(out, "assemble")
    run_dir = os.path.join(out, "run")
    lsp_dir = os.path.join(out, "lsp")
    os.makedirs(assemble_dir, exist_ok=True)
    os.makedirs(run_dir, exist_ok=True)
    os.makedirs(lsp_dir, exist_ok=True)

    for folder in ("examples", "bench"):
        for dirpath, _, files in os.walk(os.path.join(root, folder)):
            for name in files:
                if name.endswith(".mips"):
                    source = read(os.path.join(dirpath, name))
                    if len(source) <= 65536:
                        put(assemble_dir, source)
                        put(run_dir, b"0" + source)
                        put(run_dir, b"1" + source + STDIN_MARKER + b"ex\nxx\n")
                        put(lsp_dir, source + b"\0" + LSP_SCRIPT)

    for dirpath, _, files in os.walk(os.path.join(root, "tests", "cases")):
        if "expected" not in files:
            continue
        args = read(os.path.join(dirpath, "args"), b"prog.mips").decode("latin-1").split("\n")
        args = [a for a in args if a]
        if not args:
            continue
        source = read(os.path.join(dirpath, args[0].replace("@ROOT@", root)))
        if source is None or len(source) > 65536:
            continue
        debug = len(args) == 2 and args[1] == "-d"
        put(assemble_dir, source)
        data = (b"1" if debug else b"0") + source
        stdin = read(os.path.join(dirpath, "stdin"), b"")
        if stdin:
            data += STDIN_MARKER + stdin[:65536]
        put(run_dir, data)


if __name__ == "__main__":
    main()
