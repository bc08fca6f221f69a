#!/usr/bin/env python3
"""Drives a whole editing session with `mipsx lsp` (the mipsx beside the
tool), as an editor would:

- initialize (positions in UTF-16 unless the client offers UTF-8);
- open a source with an error: one diagnostic, at the operand's range;
  an incremental change that mends it: the list is empty again; a label
  scan stopped at an error and a hint come as related information, and a
  file with two errors gets both;
- hovers on a mnemonic (its shape and effect as the README's instruction
  table gives them, its encoding), on a label use (address and defining
  line), on a constant (decimal, hexadecimal, binary), on a register;
  then a table of hovers on every kind of word: constants (hexadecimal,
  negative, leading zeros, a lone '-'), directives, a mnemonic's quirks,
  registers good and bad, a label spelt like a mnemonic, "end", and the
  addresses of the console ports (named, in hexadecimal and decimal; the
  address below them is not a port);
- definition and references of a label; completion offers every
  instruction of the tool's own list, the directives, the labels and the
  registers; document symbols list the labels with their addresses;
- rename of a label (the edits, applied, still assemble with the new
  name) and renames that are refused;
- quick fixes, each applied and checked to clear its diagnostic: a tab
  that joined two words, a missing "end", an instruction off a multiple
  of 4;
- columns after a character outside ASCII, in UTF-16 and in UTF-8;
- shutdown and exit, with status 0;
- the editor's language (initialize's locale): the diagnostics and hovers
  in Italian, or in English with the Italian reasons explained; without
  a locale, the environment's language from the first request on;
- a burst of changes sent at once: a request inside it sees the changes
  before it, and diagnostics come once for many changes, the last for the
  final text.

Usage: test_lsp_session.py BINARY ROOT
"""
import json
import os
import re
import sys

from lsp_client import LspClient
from script_support import language_environment, report, table_mnemonics, usage_mnemonics

URI = "file:///work/session.mips"

SOURCE = """# a session fixture
start:  ori $1, $0, &ff        # 255
        add $3, $1, 2
loop:   addi $1, $1, -1
        bne $1, $0, loop
        j loop
end
"""


# Hovers on every kind of word: (line, column, parts the text must hold[,
# parts it must not hold]), or None where no hover may come, on WORDS.
WORDS = """        .int &ffffffff .int -5 .byte 007 .byte -
        lhu $31, 2($100)
        bgez $1, 8
        .algn
        sub:
        sw $1, &fffb($0) lbu $2, 65534($0) sb $5, &ffff($0) lw $6, &fffc($0) lb $7, &fffd($0) ori $8, $0, &fffa
end
"""
HOVERS = [
    (0, 14, ["4294967295", "0xffffffff", "0b" + "1" * 32, "-1 as a signed word"]),
    (0, 29, ["= 4294967291", "0xfffffffb", "-5 as a signed word"]),
    (0, 38, ["**007** = 7 = 0x7 = 0b111"]),
    (0, 47, ["**-** = 0 = 0x0 = 0b0"]),
    (0, 9, [".int K", "32-bit little-endian word"]),
    (1, 9, ["lhu t, k(b)", "sign-extended", "opcode 0x25", "sign-extends although its name says unsigned"]),
    (1, 13, ["register 31", "return address"]),
    (1, 20, ["at most 3 characters", "Token di tipo register errato"]),
    (2, 9, ["bgez s, L", "branches whatever s holds", "lands on K + 4", "no delay slot"]),
    (3, 9, [".algn", "8 becomes 12"]),
    (4, 9, ["**label sub**"]),
    (5, 16, ["**&fffb** = 65531", "**the integer output port**", "prints the register as a signed decimal"]),
    (5, 34, ["**65534** = 65534 = 0xfffe", "**the character input port**", "-1 at the end of the input"]),
    (5, 51, ["**the exit port**", "ends the program"]),
    (5, 68, ["**the integer input port**", "reads a decimal integer"]),
    (5, 85, ["**the character output port**", "low byte as a character"]),
    (5, 107, ["**&fffa** = 65530"], ["port"]),
    (6, 1, ["**end**", "Prematura fine del file"]),
    (2, 4, None),  # in the indent
]


def pos(line, character):
    return {"line": line, "character": character}


def rng(line, start, end, end_line=None):
    return {"start": pos(line, start), "end": pos(line if end_line is None else end_line, end)}


def apply_edits(text, edits):
    """The text with LSP edits applied (ASCII text: characters are bytes)."""
    lines = text.split("\n")
    offsets = [0]
    for line in lines:
        offsets.append(offsets[-1] + len(line) + 1)

    def at(p):
        return offsets[p["line"]] + p["character"]

    for edit in sorted(edits, key=lambda e: at(e["range"]["start"]), reverse=True):
        text = text[:at(edit["range"]["start"])] + edit["newText"] + text[at(edit["range"]["end"]):]
    return text


class Session:
    def __init__(self, client, failures):
        self.client = client
        self.failures = failures
        self.version = 1

    def expect(self, group, condition, message):
        if not condition:
            self.failures[group].append(message)

    def open(self, text):
        self.client.notify("textDocument/didOpen",
                           {"textDocument": {"uri": URI, "languageId": "mips", "version": 1, "text": text}})
        return self.client.diagnostics()["diagnostics"]

    def replace(self, text):
        self.version += 1
        self.client.notify("textDocument/didChange", {"textDocument": {"uri": URI, "version": self.version},
                                                      "contentChanges": [{"text": text}]})
        return self.client.diagnostics()["diagnostics"]

    def at(self, method, line, character, **more):
        params = {"textDocument": {"uri": URI}, "position": pos(line, character)}
        params.update(more)
        return self.client.request(method, params)

    def fix(self, group, text, line, title_word):
        """Asks for the quick fixes of a line, applies the one whose title
        has title_word and returns the diagnostics of the fixed text."""
        diagnostics = self.replace(text)
        actions = self.client.request("textDocument/codeAction", {
            "textDocument": {"uri": URI}, "range": rng(line, 0, 0),
            "context": {"diagnostics": diagnostics}})
        chosen = [a for a in actions or [] if title_word in a["title"]]
        if len(chosen) != 1 or chosen[0].get("kind") != "quickfix":
            self.failures[group].append(f"no single quick fix with {title_word!r} for {diagnostics}: {actions}")
            return None, None
        fixed = apply_edits(text, chosen[0]["edit"]["changes"][URI])
        return fixed, self.replace(fixed)


def readme_effect(root, mnemonic):
    with open(os.path.join(root, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    row = re.search(rf"^\| \d+ \| `({mnemonic} [^`]*)` \| ([^|]*) \|", readme, re.M)
    return row.group(1), row.group(2).strip().replace("**", "")


def check_session(binary, root, failures):
    client = LspClient(binary)
    s = Session(client, failures)
    caps = client.initialize()["capabilities"]
    for capability in ("hoverProvider", "definitionProvider", "referencesProvider", "renameProvider",
                       "documentSymbolProvider", "completionProvider", "codeActionProvider"):
        s.expect("initialize", capability in caps, f"no {capability} in {caps}")
    s.expect("initialize", caps.get("positionEncoding", "utf-16") == "utf-16",
             f"UTF-8 positions chosen when the client did not offer them: {caps}")

    diagnostics = s.open(SOURCE)
    s.expect("diagnostics", len(diagnostics) == 1 and diagnostics[0]["range"] == rng(2, 20, 21)
             and diagnostics[0]["severity"] == 1 and diagnostics[0]["message"] == "Atteso registro ma non trovato (a register was expected)",
             f"the error in line 3 as one diagnostic at the operand: {diagnostics}")
    client.notify("textDocument/didChange", {"textDocument": {"uri": URI, "version": 2},
                                             "contentChanges": [{"range": rng(2, 20, 21), "text": "$2"}]})
    text = SOURCE.replace("$1, 2\n", "$1, $2\n")
    diagnostics = client.diagnostics()["diagnostics"]
    s.expect("diagnostics", diagnostics == [], f"the mended source still has diagnostics: {diagnostics}")
    # A label scan that stopped at an error: that error, with the use as
    # related information; a hint as related information at the token; and
    # every error of the file, not only the first.
    for source, want in (
            ("        j later\n        addi $2 , $2, 1\nlater:  j later\nend\n",
             [(rng(1, 16, 17), "Errore di sintassi (token) (syntax error in a token)",
               [(rng(0, 10, 15), "the search for 'later' stopped here")])]),
            ("        ori $1, $0, &FF\n        add $1, $2\n        sub $1, $1, $1\nend\n",
             [(rng(0, 20, 23), "Errore in costante esadecimale! (error in a hexadecimal constant)",
               [(rng(0, 20, 23), "hexadecimal digits are lower-case: &ff for &FF")]),
              (rng(1, 18, 18), "Atteso registro ma non trovato (a register was expected)", [])])):
        diagnostics = s.replace(source)
        got = [(d["range"], d["message"], [(r["location"]["range"], r["message"])
                                           for r in d.get("relatedInformation", [])
                                           if r["location"]["uri"] == URI]) for d in diagnostics]
        s.expect("diagnostics", got == want, f"{source!r}: {got}, expected {want}")
    s.replace(text)  # back to the mended source for what follows

    shape, effect = readme_effect(root, "add")
    hover = s.at("textDocument/hover", 2, 9)
    value = (hover or {}).get("contents", {}).get("value", "")
    for part in (shape, effect, "opcode 0x00", "funct 0x20", "rt"):
        s.expect("hover", part in value, f"the hover on add lacks {part!r}: {value!r}")
    s.expect("hover", (hover or {}).get("range") == rng(2, 8, 11), f"the hover on add covers the word: {hover}")
    hover = s.at("textDocument/hover", 4, 21)  # loop, used by bne
    value = (hover or {}).get("contents", {}).get("value", "")
    s.expect("hover", "0x0008" in value and "line 4" in value, f"the hover on the label loop: {value!r}")
    hover = s.at("textDocument/hover", 1, 21)  # &ff
    value = (hover or {}).get("contents", {}).get("value", "")
    for part in ("255", "0xff", "0b11111111"):
        s.expect("hover", part in value, f"the hover on &ff lacks {part}: {value!r}")
    hover = s.at("textDocument/hover", 2, 13)  # $3
    value = (hover or {}).get("contents", {}).get("value", "")
    s.expect("hover", "register 3" in value, f"the hover on $3: {value!r}")
    s.expect("hover", s.at("textDocument/hover", 1, 30) is None, "a hover in a comment")

    definition = s.at("textDocument/definition", 5, 11)
    s.expect("navigation", definition == {"uri": URI, "range": rng(3, 0, 4)},
             f"the definition of loop from j loop: {definition}")
    refs = s.at("textDocument/references", 3, 1, context={"includeDeclaration": True})
    s.expect("navigation", sorted((r["range"]["start"]["line"], r["range"]["start"]["character"]) for r in refs or [])
             == [(3, 0), (4, 20), (5, 10)], f"the references of loop: {refs}")
    s.expect("navigation", s.at("textDocument/definition", 2, 9) is None, "a definition for a mnemonic")

    mnemonics = usage_mnemonics(binary)
    completion = s.at("textDocument/completion", 6, 0)
    labels = {item["label"] for item in (completion or {}).get("items", [])}
    missing = [m for m in mnemonics + [".byte", ".int", ".algn", ".regs", "end", "start", "loop", "$0", "$31"]
               if m not in labels]
    s.expect("completion", mnemonics == table_mnemonics(binary, root) and not missing, f"completion lacks {missing}")
    snippets = {item["label"]: item.get("insertText") for item in (completion or {}).get("items", [])}
    s.expect("completion", snippets.get("lw") == "lw ${1:t}, ${2:k}(${3:b})", f"the snippet of lw: {snippets.get('lw')}")

    symbols = client.request("textDocument/documentSymbol", {"textDocument": {"uri": URI}})
    s.expect("symbols", [(x["name"], x["detail"], x["selectionRange"]) for x in symbols or []]
             == [("start", "0x0000", rng(1, 0, 5)), ("loop", "0x0008", rng(3, 0, 4))], f"the symbols: {symbols}")

    edit = s.at("textDocument/rename", 4, 22, newName="again")
    edits = (edit or {}).get("changes", {}).get(URI, [])
    renamed = apply_edits(text, edits)
    s.expect("rename", renamed == text.replace("loop", "again"), f"the rename edits {edits}")
    s.expect("rename", s.replace(renamed) == [], "the renamed source does not assemble cleanly")
    symbols = client.request("textDocument/documentSymbol", {"textDocument": {"uri": URI}})
    s.expect("rename", [x["name"] for x in symbols or []] == ["start", "again"], f"the symbols after it: {symbols}")
    for name, line, character in (("sub", 3, 1), ("loop1", 3, 1), ("start", 3, 1), ("x", 2, 9)):
        refused = s.at("textDocument/rename", line, character, newName=name)
        s.expect("rename", "error" in (refused or {}) and refused["error"]["code"] == -32803,
                 f"a rename to {name!r} at {line}:{character} is refused: {refused}")

    fixed, diagnostics = s.fix("code actions", "        add\t$3, $1, $2\nend\n", 0, "blank")
    s.expect("code actions", fixed is None or (fixed == "        add $3, $1, $2\nend\n" and diagnostics == []),
             f"the tab fix gives {fixed!r}, then {diagnostics}")
    fixed, diagnostics = s.fix("code actions", "        ori $1, $0, 1", 0, "end")
    s.expect("code actions", fixed is None or diagnostics == [], f"the end fix gives {fixed!r}, then {diagnostics}")
    fixed, diagnostics = s.fix("code actions", "        .byte 1\nhere:   ori $1, $0, 1\n        j here\nend\n", 1,
                               ".algn")
    s.expect("code actions", fixed is None or (diagnostics == [] and ".algn here:" in fixed),
             f"the .algn fix gives {fixed!r}, then {diagnostics}")

    # A character of four UTF-8 bytes is two UTF-16 code units.
    diagnostics = s.replace("\U0001F600 ori $t1, $0, 1\nend\n")
    s.expect("encoding", [d["range"] for d in diagnostics][-1:] == [rng(0, 7, 10)],
             f"UTF-16 columns after a character outside the BMP: {diagnostics}")

    s.replace(WORDS)
    for line, character, parts, *absent in HOVERS:
        hover = s.at("textDocument/hover", line, character)
        if parts is None:
            s.expect("hover", hover is None, f"a hover at {line}:{character}: {hover}")
            continue
        value = (hover or {}).get("contents", {}).get("value", "")
        missing = [part for part in parts if part not in value]
        s.expect("hover", not missing, f"the hover at {line}:{character} lacks {missing}: {value!r}")
        extra = [part for part in (absent[0] if absent else []) if part in value]
        s.expect("hover", not extra, f"the hover at {line}:{character} holds {extra}: {value!r}")

    s.expect("exit", client.request("shutdown") is None, "shutdown answers null")
    client.notify("exit")
    status = client.finish()
    s.expect("exit", status == 0, f"exit after shutdown gives status {status}")

    client = LspClient(binary)
    caps = client.initialize({"general": {"positionEncodings": ["utf-8", "utf-16"]}})["capabilities"]
    s = Session(client, failures)
    s.expect("encoding", caps.get("positionEncoding") == "utf-8", f"UTF-8 offered but not chosen: {caps}")
    diagnostics = s.open("\U0001F600 ori $t1, $0, 1\nend\n")
    s.expect("encoding", [d["range"] for d in diagnostics][-1:] == [rng(0, 9, 12)],
             f"UTF-8 columns after a character outside the BMP: {diagnostics}")
    client.request("shutdown")
    client.notify("exit")
    client.finish()


# The editor's locale: (locale, source, line, column of a hover, parts the
# messages must hold, parts they must not hold).
LANGUAGES = [
    ("it-IT", "        add $1, 5, $2\n        LI $2, 4\nend\n", 0, 9,
     ["Atteso registro ma non trovato", "non è un'istruzione né una direttiva"],
     ["(a register was expected)", "is no instruction"]),
    ("en-US", "        add $1, 5, $2\n        LI $2, 4\nend\n", 0, 9,
     ["Atteso registro ma non trovato (a register was expected)", "is no instruction or directive"], []),
    ("it", "        lw $1, 2($100)\nend\n", 0, 17,
     ["`$100`: un token registro ha al più 3 caratteri (`Token di tipo register errato`)"],
     ["at most 3 characters"]),
    ("en", "        lw $1, 2($100)\nend\n", 0, 17,
     ["(`Token di tipo register errato (wrong register token)`)"], []),
    ("it-IT", "        jr $31\nend\n", 0, 12, ["**registro 31**", "l'indirizzo di ritorno"], ["return address"]),
    ("it-IT", "        sub $1, $2, $3\nend\n", 0, 9,
     ["il secondo operando va in rt", "nessuna trappola di overflow"], ["no overflow trap"]),
    ("it-IT", "        lw $1, &ffff($0)\nend\n", 0, 9,
     ["**lw t, k(b)** — t = word in b + k", "formato I, opcode 0x23; campi rt=t rs=b imm=k"], ["word at", "fields"]),
    ("it-IT", "        add $1, $2, $3\nend\n", 0, 9, ["formato R, opcode 0x00, funct 0x20; campi"], ["fields"]),
    ("it-IT", "        addi $1, $0, -1\nend\n", 0, 22, ["(-1 come word con segno)"], ["as a signed word"]),
    ("it-IT", "        lw $1, &ffff($0)\nend\n", 0, 16,
     ["come indirizzo, **la porta di uscita**: un caricamento o una scrittura termina il programma"],
     ["as an address", "the exit port"]),
    ("en-US", "        lw $1, &ffff($0)\nend\n", 0, 16,
     ["as an address, **the exit port**: a load or a store ends the program"], []),
]


def check_languages(binary, failures):
    for locale, source, line, column, want, unwanted in LANGUAGES:
        client = LspClient(binary)
        client.initialize(locale=locale)
        s = Session(client, failures)
        texts = [d["message"] for d in s.open(source)]
        hover = client.request("textDocument/hover", {"textDocument": {"uri": URI}, "position": pos(line, column)})
        texts.append(((hover or {}).get("contents") or {}).get("value", ""))
        joined = "\n".join(texts)
        missing = [w for w in want if w not in joined]
        extra = [u for u in unwanted if u in joined]
        s.expect("languages", not missing and not extra,
                 f"locale {locale}: missing {missing}, unwanted {extra} in {joined!r}")
        client.request("shutdown")
        client.notify("exit")
        client.finish()


# The server's own errors in the editor's language: (locale, method, params,
# the start of the error's message), on a document holding "loop: j loop".
PROTOCOL_LANGUAGES = [
    ("it", "textDocument/frobnicate", {}, 'metodo sconosciuto "textDocument/frobnicate"'),
    ("en", "textDocument/frobnicate", {}, 'unknown method "textDocument/frobnicate"'),
    ("it-IT", "initialize", {"capabilities": {}}, '"initialize" è già stato ricevuto'),
    ("it", "textDocument/rename", {"textDocument": {"uri": URI}, "position": pos(0, 8), "newName": "again"},
     "si può rinominare solo una label"),
    ("it", "textDocument/rename", {"textDocument": {"uri": URI}, "position": pos(0, 1), "newName": "add"},
     '"add" non può essere una label'),
    ("en", "textDocument/rename", {"textDocument": {"uri": URI}, "position": pos(0, 1), "newName": "add"},
     '"add" cannot be a label'),
]


def check_protocol_languages(binary, failures):
    for locale, method, params, wanted in PROTOCOL_LANGUAGES:
        client = LspClient(binary)
        client.initialize(locale=locale)
        s = Session(client, failures)
        s.open("loop:   j loop\nend\n")
        reply = client.request(method, params)
        message = ((reply or {}).get("error") or {}).get("message", "")
        s.expect("languages", message.startswith(wanted),
                 f"locale {locale}: {method} answers {reply!r}, not an error starting {wanted!r}")
        client.request("shutdown")
        client.notify("exit")
        client.finish()


# Without initialize's locale the environment decides, from the first
# request on: no language variable, C or POSIX mean English with the
# reasons explained. (variables, the start of the refusal of a request
# before initialize, what the diagnostic must hold, what it must not.)
ENVIRONMENTS = [
    ({}, 'the server is not initialized: "textDocument/hover"',
     "Atteso registro ma non trovato (a register was expected)", None),
    ({"LANG": "C.UTF-8"}, "the server is not initialized", "(a register was expected)", None),
    ({"LANG": "POSIX", "LANGUAGE": "fr"}, "the server is not initialized", "(a register was expected)", None),
    ({"LC_MESSAGES": "it_IT.UTF-8"}, 'il server non è inizializzato: "textDocument/hover"',
     "Atteso registro ma non trovato", "(a register was expected)"),
]


def check_environment_languages(binary, failures):
    for variables, early, wanted, unwanted in ENVIRONMENTS:
        client = LspClient(binary, env=language_environment(**variables))
        s = Session(client, failures)
        reply = client.request("textDocument/hover", {"textDocument": {"uri": URI}, "position": pos(0, 0)})
        message = ((reply or {}).get("error") or {}).get("message", "")
        s.expect("languages", message.startswith(early),
                 f"with {variables}: hover before initialize answers {reply!r}, not an error starting {early!r}")
        client.initialize()
        texts = [d["message"] for d in s.open("        add $1, 5, $2\nend\n")]
        joined = "\n".join(texts)
        s.expect("languages", wanted in joined and (unwanted is None or unwanted not in joined),
                 f"with {variables} and no locale: {joined!r} does not say {wanted!r} alone")
        client.request("shutdown")
        client.notify("exit")
        client.finish()


BURST = 1000  # changes sent at once


def framed(message):
    body = json.dumps(message).encode()
    return b"Content-Length: %d\r\n\r\n" % len(body) + body


def check_burst(binary, failures):
    """Changes sent faster than they are assembled: each inserts a line at
    the top, a hover halfway must see the changes before it, and the
    diagnostics come far fewer times than the changes, the last of them for
    the final text (whose first line is wrong)."""
    client = LspClient(binary)
    client.initialize()
    s = Session(client, failures)
    s.expect("burst", s.open("        ori $1, $0, 1\nend\n") == [], "the burst's fixture has diagnostics")
    data = b""
    hover_id = None
    for n in range(1, BURST + 1):
        line = "        add $1, $1, 2\n" if n == BURST else "        addi $1, $1, 1\n"
        data += framed({"jsonrpc": "2.0", "method": "textDocument/didChange",
                        "params": {"textDocument": {"uri": URI, "version": n + 1},
                                   "contentChanges": [{"range": rng(0, 0, 0), "text": line}]}})
        if n == BURST // 2:
            client.next_id += 1
            hover_id = client.next_id
            data += framed({"jsonrpc": "2.0", "id": hover_id, "method": "textDocument/hover",
                            "params": {"textDocument": {"uri": URI}, "position": pos(BURST // 2, 9)}})
    client.send_raw(data)
    final = [rng(0, 20, 21)]
    published = []
    while not published or [d["range"] for d in published[-1]] != final:
        message = client.receive()
        if message is None:
            raise EOFError("the server ended during the burst")
        if message.get("method") == "textDocument/publishDiagnostics":
            published.append(message["params"]["diagnostics"])
        elif message.get("id") == hover_id:
            value = (message.get("result") or {}).get("contents", {}).get("value", "")
            s.expect("burst", "ori" in value, f"the hover halfway does not see the ori line moved down: {message}")
    _, after = client.response(client.request_id("shutdown"))
    published += [m["params"]["diagnostics"] for m in after if m.get("method") == "textDocument/publishDiagnostics"]
    s.expect("burst", len(published) <= BURST // 10, f"{len(published)} publications for {BURST} changes")
    s.expect("burst", [d["range"] for d in published[-1]] == final and
             published[-1][0]["message"] == "Atteso registro ma non trovato (a register was expected)",
             f"the last publication is not that of the final text: {published[-1]}")
    client.notify("exit")
    client.finish()


def main():
    binary, root = sys.argv[1], sys.argv[2]
    failures = {name: [] for name in ("initialize", "diagnostics", "hover", "navigation", "completion", "symbols",
                                      "rename", "code actions", "encoding", "languages", "burst", "exit")}
    try:
        check_session(binary, root, failures)
        check_languages(binary, failures)
        check_protocol_languages(binary, failures)
        check_environment_languages(binary, failures)
        check_burst(binary, failures)
    except (EOFError, AssertionError, OSError, ValueError) as e:
        failures["exit"].append(f"the session broke off: {e!r}")
    return report(failures)


if __name__ == "__main__":
    sys.exit(main())
