#!/usr/bin/env python3
"""Malformed and out-of-order messages to `mipsx lsp` (the mipsx beside
the tool): each must get the protocol's error response, with the id of the
request where it could be read (null where it could not), and the server
must go on answering: after every case a hover on a mnemonic (before
initialize: the initialize request itself) is answered as usual.
Notifications get no answer, not even an error; an edit that cannot be
applied (all its changes or none) is told to the user with
window/showMessage instead, and the text stays as it was. At the end: a request
after shutdown is refused, exit then ends the server with status 0, and
exit without shutdown ends it with status 1; input that ends inside a
message gets a parse error, then the server ends with status 1.

Usage: test_lsp_protocol.py BINARY ROOT
"""
import json
import sys

from lsp_client import LspClient
from script_support import report

URI = "file:///work/protocol.mips"
HOVER = {"textDocument": {"uri": URI}, "position": {"line": 0, "character": 1}}


def framed(body):
    return b"Content-Length: %d\r\n\r\n" % len(body) + body


def request(id_, method, params=None, **more):
    message = {"jsonrpc": "2.0", "id": id_, "method": method}
    if params is not None:
        message["params"] = params
    message.update(more)
    return framed(json.dumps(message).encode())


def change_batch(changes):
    return framed(json.dumps({"jsonrpc": "2.0", "method": "textDocument/didChange",
                              "params": {"textDocument": {"uri": URI, "version": 9},
                                         "contentChanges": changes}}).encode())


def RANGE(line, character, end_line, end_character):
    return {"start": {"line": line, "character": character}, "end": {"line": end_line, "character": end_character}}


def too_large(indent):
    """A didOpen of a document whose message is just over the 16 MiB limit,
    on one line or (indented) on many."""
    text = "add $1, $2, $3\n" * ((16 << 20) // 15 + 1)
    return json.dumps({"jsonrpc": "2.0", "method": "textDocument/didOpen",
                       "params": {"textDocument": {"uri": "file:///work/large.mips", "languageId": "mips",
                                                   "version": 1, "text": text}}}, indent=indent).encode()


# What a bad edit gets: a window/showMessage of type error, no response.
SHOWN = "window/showMessage"

# (name, the bytes sent, the id and code of the error response, SHOWN, or
# None when nothing may come back). Before initialize:
BEFORE = [
    ("a request before initialize", request(101, "textDocument/hover", HOVER), (101, -32002)),
    ("a body that is not JSON", framed(b'{"jsonrpc": "2.0", "id": 102, "method": '), (None, -32700)),
    ("a notification before initialize", framed(json.dumps(
        {"jsonrpc": "2.0", "method": "textDocument/didOpen",
         "params": {"textDocument": {"uri": URI, "languageId": "mips", "version": 1, "text": "end\n"}}}).encode()),
     None),
]

# After initialize, with a document open:
AFTER = [
    ("an unknown method", request(201, "textDocument/frobnicate", HOVER), (201, -32601)),
    ("an unknown $/ request", request(202, "$/unknown", {}), (202, -32601)),
    ("an unknown notification", framed(b'{"jsonrpc": "2.0", "method": "mips/nothing", "params": {}}'), None),
    ("a body that is not JSON", framed(b"\x00\xff not json"), (None, -32700)),
    ("a body cut short", framed(b'{"jsonrpc": "2.0", "id": 203,'), (None, -32700)),
    ("a JSON array", framed(b"[1, 2, 3]"), (None, -32600)),
    ("a JSON number", framed(b"42"), (None, -32600)),
    ("no jsonrpc member", framed(b'{"id": 204, "method": "textDocument/hover"}'), (204, -32600)),
    ("jsonrpc 1.0", framed(b'{"jsonrpc": "1.0", "id": 205, "method": "shutdown"}'), (205, -32600)),
    ("an id that is an object", framed(b'{"jsonrpc": "2.0", "id": {"n": 1}, "method": "shutdown"}'), (None, -32600)),
    ("no method", framed(b'{"jsonrpc": "2.0", "id": 206}'), (206, -32600)),
    ("a method that is a number", framed(b'{"jsonrpc": "2.0", "id": 207, "method": 7}'), (207, -32600)),
    ("params that are a number", framed(b'{"jsonrpc": "2.0", "id": 208, "method": "textDocument/hover", "params": 5}'), (208, -32602)),
    ("hover without a position", request(209, "textDocument/hover", {"textDocument": {"uri": URI}}), (209, -32602)),
    ("a position that is a string", request(210, "textDocument/definition",
                                            {"textDocument": {"uri": URI}, "position": "here"}), (210, -32602)),
    ("a change with a text that is a number", change_batch([{"text": 5}]), SHOWN),
    # A batch is applied whole or not at all: the first change would make
    # the probe's hover fall on sub.
    ("a batch whose second change lies past the last line", change_batch(
        [{"range": RANGE(0, 0, 0, 3), "text": "sub"}, {"range": RANGE(7, 0, 7, 1), "text": "x"}]), SHOWN),
    ("a batch whose second change ends before it starts", change_batch(
        [{"range": RANGE(0, 0, 0, 3), "text": "sub"}, {"range": RANGE(1, 2, 1, 1), "text": "x"}]), SHOWN),
    ("a batch whose second change has no text", change_batch(
        [{"text": "sub $1, $2, $3\nend\n"}, {"range": RANGE(0, 0, 0, 1)}]), SHOWN),
    ("initialize again", request(211, "initialize", {"processId": None, "rootUri": None, "capabilities": {}}),
     (211, -32600)),
    ("headers without Content-Length", b"Content-Type: application/json\r\n\r\n", (None, -32700)),
    ("a Content-Length that is no number", b"Content-Length: many\r\n\r\n", (None, -32700)),
    ("a Content-Length over the limit, its body not waited for", b"Content-Length: 999999999\r\n\r\n",
     (None, -32700)),
    # Its body skipped unread, a line of it or lines of it taken for no
    # header.
    ("a document over the limit", framed(too_large(None)), (None, -32700)),
    ("a document over the limit, on many lines", framed(too_large(1)), (None, -32700)),
    ("a header too long", b"X-Padding: " + b"x" * 20000 + b"\r\n\r\n", (None, -32700)),
    ("a body longer than its length, the rest junk before the next header",
     b'Content-Length: 2\r\n\r\n{}{"jsonrpc": "2.0", "id": 212, "method": "shutdown"}', (None, -32600)),
]

# Input that ends inside a message, after initialize: one parse error, then
# the server ends with status 1 (no exit came).
CUT_SHORT = [
    ("a body", b"Content-Length: 5\r\n\r\n{]"),
    ("a header", b"Content-Length: 5"),
    ("a header without its empty line", b"Content-Length: 5\r\n"),
]


def check_case(client, failures, group, name, data, expected, probe):
    """Sends one case, then the probe request; the error response must come
    first (or nothing, for None), then the probe's answer."""
    client.send_raw(data)
    probe_id = probe()
    messages = []
    while True:
        message = client.receive()
        if message is None:
            failures[group].append(f"{name}: the server ended")
            return False
        if message.get("method") == "textDocument/publishDiagnostics":
            continue
        if message.get("id") == probe_id and "method" not in message:
            break
        messages.append(message)
    if expected is None:
        if messages:
            failures[group].append(f"{name}: answered {messages}, expected nothing")
    elif expected == SHOWN:
        if len(messages) != 1 or messages[0].get("method") != SHOWN or "id" in messages[0] or \
                messages[0].get("params", {}).get("type") != 1 or \
                not isinstance(messages[0]["params"].get("message"), str):
            failures[group].append(f"{name}: expected one error shown to the user, got {messages}")
    else:
        want_id, want_code = expected
        if len(messages) != 1 or messages[0].get("id") != want_id or \
                messages[0].get("error", {}).get("code") != want_code or \
                not isinstance(messages[0]["error"].get("message"), str):
            failures[group].append(f"{name}: expected one error {want_code} for id {want_id}, got {messages}")
    if "result" not in message:
        failures[group].append(f"{name}: the request after it failed: {message}")
        return True
    return message["result"]


def main():
    failures = {"before initialize": [], "after initialize": [], "shutdown and exit": [], "end of input": []}
    client = LspClient(sys.argv[1])
    initialized = {}

    def initialize():
        return client.request_id("initialize", {"processId": None, "rootUri": None, "capabilities": {}})

    try:
        # The probe before initialize is initialize itself, so only the
        # first case gets it; the others probe with a request that must be
        # refused as uninitialized, checked by hand.
        name, data, expected = BEFORE[0]
        client.send_raw(data)
        first = client.receive()
        if first.get("id") != 101 or first.get("error", {}).get("code") != -32002:
            failures["before initialize"].append(f"{name}: {first}")
        for name, data, expected in BEFORE[1:]:
            client.send_raw(data)
            client.send_raw(request(199, "shutdown"))
            got = []
            while True:
                message = client.receive()
                got.append(message)
                if message is None or message.get("id") == 199:
                    break
            refused = got[-1] is not None and got[-1].get("error", {}).get("code") == -32002
            errors = [(m.get("id"), m.get("error", {}).get("code")) for m in got[:-1]]
            if not refused or errors != ([] if expected is None else [expected]):
                failures["before initialize"].append(f"{name}: expected {expected}, then -32002: {got}")
        result = check_case(client, failures, "before initialize", "initialize after them", b"", None, initialize)
        initialized.update(result if isinstance(result, dict) else {})
        if "capabilities" not in initialized:
            failures["before initialize"].append(f"initialize did not answer with capabilities: {result}")
        client.notify("initialized", {})
        client.notify("textDocument/didOpen",
                      {"textDocument": {"uri": URI, "languageId": "mips", "version": 1, "text": "add $1, $2, $3\nend\n"}})
        if client.diagnostics()["diagnostics"] != []:
            failures["after initialize"].append("the fixture does not assemble cleanly")

        for name, data, expected in AFTER:
            result = check_case(client, failures, "after initialize", name, data, expected,
                                lambda: client.request_id("textDocument/hover", HOVER))
            if result is not True and "add" not in json.dumps(result):
                failures["after initialize"].append(f"{name}: the hover after it: {result}")

        if client.request("shutdown") is not None:
            failures["shutdown and exit"].append("shutdown does not answer null")
        refused = client.request("textDocument/hover", HOVER)
        if refused.get("error", {}).get("code") != -32600:
            failures["shutdown and exit"].append(f"a request after shutdown: {refused}")
        client.notify("exit")
        status = client.finish()
        if status != 0:
            failures["shutdown and exit"].append(f"exit after shutdown: status {status}")

        client = LspClient(sys.argv[1])
        client.initialize()
        client.notify("exit")
        status = client.finish()
        if status != 1:
            failures["shutdown and exit"].append(f"exit without shutdown: status {status}")
        for name, data in CUT_SHORT:
            client = LspClient(sys.argv[1])
            client.initialize()
            client.send_raw(data)
            client.proc.stdin.close()
            got = []
            while (message := client.receive()) is not None:
                got.append(message)
            status = client.finish()
            codes = [(m.get("id"), m.get("error", {}).get("code")) for m in got]
            if codes != [(None, -32700)] or status != 1:
                failures["end of input"].append(f"{name}: expected one -32700 and status 1, got {got}, status {status}")
    except (EOFError, AttributeError, OSError, ValueError) as e:
        failures["shutdown and exit"].append(f"the session broke off: {e!r}")
    return report(failures)


if __name__ == "__main__":
    sys.exit(main())
