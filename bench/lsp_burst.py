#!/usr/bin/env python3
"""A burst of changes to a running `mipsx lsp`: the document of
bench/lsp_memory.py (16,000 statements) is opened, then BURST changes of
one operand (alternately breaking and mending it; the last one breaks
another line) are written at once, without reading, as an editor does that queued
them. Prints the time from the first byte written to the diagnostics of
the final text (one error), and how many publishDiagnostics came, with
their bytes.

Usage: bench/lsp_burst.py [BUILD] [BURST]   (default build/release, 1000; even)
"""
import json
import os
import sys
import time

ROOT = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, ROOT)
sys.path.insert(0, os.path.join(os.path.dirname(ROOT), "tests", "scripts"))

from lsp_client import LspClient  # noqa: E402
from lsp_memory import CHANGED_LINE, URI, large_source  # noqa: E402


FINAL_LINE = 100


def framed(message):
    body = json.dumps(message).encode()
    return b"Content-Length: %d\r\n\r\n" % len(body) + body


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(ROOT), "build", "release")
    burst = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    client = LspClient(os.path.join(build, "mips"), timeout=3600)
    client.initialize()
    client.notify("textDocument/didOpen",
                  {"textDocument": {"uri": URI, "languageId": "mips", "version": 1, "text": large_source()}})
    if client.diagnostics()["diagnostics"]:
        sys.exit("the document does not assemble cleanly")
    data = b""
    for n in range(1, burst + 1):
        # Odd changes break the line, even ones mend it; the last one
        # breaks line 101 instead (its last operand becomes "$").
        broken = n % 2 == 1
        change = {"range": {"start": {"line": CHANGED_LINE, "character": 20},
                            "end": {"line": CHANGED_LINE, "character": 22 if broken else 21}},
                  "text": "2" if broken else "$2"}
        if n == burst:
            change = {"range": {"start": {"line": FINAL_LINE, "character": 21},
                                "end": {"line": FINAL_LINE, "character": 22}}, "text": "$"}
        data += framed({"jsonrpc": "2.0", "method": "textDocument/didChange",
                        "params": {"textDocument": {"uri": URI, "version": n + 1}, "contentChanges": [change]}})
    start = time.perf_counter()
    client.send_raw(data)
    published = size = 0
    final = request = None
    while True:
        message = client.receive()
        if message is None:
            sys.exit("the server ended")
        if message.get("method") == "textDocument/publishDiagnostics":
            published += 1
            size += len(json.dumps(message))
            found = message["params"]["diagnostics"]
            if request is None and found and found[0]["range"]["start"]["line"] == FINAL_LINE:
                final = time.perf_counter() - start
                request = client.request_id("shutdown")  # any publication still to come arrives before its answer
        elif request is not None and message.get("id") == request:
            break
    client.notify("exit")
    client.finish()
    print(f"{burst} changes at once: the final diagnostics after {final * 1000:.0f} ms; "
          f"{published} publishDiagnostics, {size} bytes")


if __name__ == "__main__":
    main()
