#!/usr/bin/env python3
"""The memory of a running `mipsx lsp` over 1,000 changes of a document of
16,000 statements (the same document as bench/lsp_benchmark.cpp): it opens
the document, then changes one operand 1,000 times, alternately breaking
and mending the line, waits for the diagnostics of each change (and checks
their count: 1, then 0), and prints the server's resident set size (VmRSS
from /proc) after the open and along the way, then the round trips from
didChange to publishDiagnostics as seen by this client.

Usage: bench/lsp_memory.py [BUILD]   (default build/release)
"""
import os
import statistics
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "scripts"))

from lsp_client import LspClient  # noqa: E402

STATEMENTS = 16000
CHANGED_LINE = STATEMENTS // 2
CHANGES = 1000
URI = "file:///bench/large.mips"


def label(n):
    letters = ""
    for _ in range(4):
        letters = chr(ord("a") + n % 26) + letters
        n //= 26
    return "l" + letters


def large_source():
    lines = []
    for i in range(STATEMENTS):
        head = label(i // 4) + ":  " if i % 4 == 0 else "        "
        if i == CHANGED_LINE:
            body = "add $3, $1, $2"
        elif i % 4 == 3:
            body = "beq $0, $1, " + label(i // 4 + 1)
        else:
            body = "addi $1, $1, 1"
        lines.append(head + body)
    lines += [label(STATEMENTS // 4) + ":  lw $0, &ffff($0)", "end"]
    return "\n".join(lines) + "\n"


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return -1


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "release")
    client = LspClient(os.path.join(build, "mips"), timeout=600)
    client.initialize()
    client.notify("textDocument/didOpen",
                  {"textDocument": {"uri": URI, "languageId": "mips", "version": 1, "text": large_source()}})
    if client.diagnostics()["diagnostics"]:
        sys.exit("the document does not assemble cleanly")
    pid = client.proc.pid
    print(f"after the open: {rss_kib(pid)} KiB")
    trips = []
    for n in range(1, CHANGES + 1):
        broken = n % 2 == 1
        change = {"range": {"start": {"line": CHANGED_LINE, "character": 20},
                            "end": {"line": CHANGED_LINE, "character": 22 if broken else 21}},
                  "text": "2" if broken else "$2"}
        start = time.perf_counter()
        client.notify("textDocument/didChange", {"textDocument": {"uri": URI, "version": n + 1},
                                                 "contentChanges": [change]})
        count = len(client.diagnostics()["diagnostics"])
        trips.append(time.perf_counter() - start)
        if count != (1 if broken else 0):
            sys.exit(f"change {n}: {count} diagnostics")
        if n in (10, 100, 250, 500, 750, 1000):
            print(f"after {n:4} changes: {rss_kib(pid)} KiB")
    client.request("shutdown")
    client.notify("exit")
    client.finish()
    print(f"round trip didChange -> publishDiagnostics: median {statistics.median(trips) * 1000:.1f} ms, "
          f"max {max(trips) * 1000:.1f} ms over {CHANGES} changes")


if __name__ == "__main__":
    main()
