#!/usr/bin/env python3
"""Checks that code names the messages by identity and never by text.

- Every text of the table of messages (src/io/messages.h) is written there
  only: no string literal in the sources of the tools, the page or the
  editor extension holds it, or a part of it between placeholders, so no
  code can print a message of its own spelling or compare a message with
  its text (a reworded row would change what such code decides).
- No comparison in those sources tests a diagnostic's, note's or report's
  text against a fixed text (`.message == "..."`, `.text ==
  message_text(...)`, `.message.rfind(`, `strcmp(d.message...`).
- The check itself finds what it looks for: a fixture with a literal and a
  comparison is refused.

Usage: test_message_identity.py BINARY ROOT
"""
import glob
import os
import re
import sys

from script_support import report

LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
# A comparison of a message's text with a fixed text: a diagnostic's,
# note's or report's member against a literal or a text of the table, a
# prefix or substring test on such a member, or strcmp over a message.
# (Two messages compared with each other, as a list of warnings does to
# keep each once, decide nothing by spelling.)
FIXED = r'(?:"|(?:std::string\(\s*)?(?:message_text|format_message)\s*\()'
COMPARISON = re.compile(
    r"(?:\.|->)(?:message|text)\s*(?:==|!=)\s*" + FIXED
    + r'|(?:"|\))\s*(?:==|!=)\s*\w+(?:\.|->)(?:message|text)\b(?!\s*\()'
    + r"|(?:\.|->)(?:message|text)\.(?:rfind|find|starts_with|ends_with|compare)\s*\("
    + r"|\bstrn?cmp\s*\([^;]*(?:(?:\.|->)message\b|message_text\s*\()"
)
# Prose that quotes a message for the reader (the language's reference
# beside the instruction table, which cannot reach the table of messages
# from its layer), and the message it quotes: the check fails when that
# message is no longer a row, so a rewording cannot leave the prose behind.
QUOTED = {
    ("src/isa/instruction_effects.h", "Prematura fine del file"),
    ("src/isa/instruction_effects.h", ".load non implementata"),
}
# Texts this short (a phase name) are words a source may well hold.
SHORTEST = 12


def table_texts(header):
    """The texts of the table's rows, adjacent literals joined."""
    rows = re.findall(r"\{MessageId::\w+, MessageKind::\w+,\s*((?:\"(?:[^\"\\]|\\.)*\"\s*)+)\}", header)
    return ["".join(LITERAL.findall(row)) for row in rows]


def unescape(literal):
    return literal.replace("\\n", "\n").replace("\\t", "\t").replace('\\"', '"')


def pieces(text):
    """The parts of a text between its placeholders (printf conversions or
    {N}) that are long enough to tell it."""
    out = []
    for part in re.split(r"\{\d+\}|%0?\d*[dsx]", unescape(text)):
        part = part.strip()
        if len(part) >= SHORTEST:
            out.append(part)
    return out


def code_of(line):
    """The line without a // comment (one outside a string literal)."""
    quoted = False
    i = 0
    while i < len(line):
        c = line[i]
        if c == "\\" and quoted:
            i += 2
            continue
        if c == '"':
            quoted = not quoted
        elif not quoted and line.startswith("//", i):
            return line[:i]
        i += 1
    return line


def holds(value, piece):
    """piece stands in value as words: not inside a longer word."""
    start = value.find(piece)
    while start >= 0:
        end = start + len(piece)
        before_ok = start == 0 or not (piece[0].isalnum() and value[start - 1].isalnum())
        after_ok = end == len(value) or not (piece[-1].isalnum() and value[end].isalnum())
        if before_ok and after_ok:
            return True
        start = value.find(piece, start + 1)
    return False


def offences(sources, texts):
    """(path, line, what) for each literal holding a text of the table and
    each comparison of a message's text."""
    found = []
    wanted = [(unescape(text), piece) for text in texts for piece in pieces(text)]
    for path, source in sources:
        for number, line in enumerate(source.splitlines(), 1):
            code = code_of(line)
            for literal in LITERAL.findall(code):
                value = unescape(literal)
                for text, piece in wanted:
                    if holds(value, piece) and (path, text) not in QUOTED:
                        found.append((path, number, f"the text of a message ({text[:40]!r}) as a literal"))
                        break
            if COMPARISON.search(code):
                found.append((path, number, "a message's text compared"))
    return found


def main():
    root = sys.argv[2]
    table_path = os.path.join(root, "src", "io", "messages.h")
    with open(table_path, encoding="utf-8") as f:
        texts = table_texts(f.read())
    failures = {"table": [], "sources": [], "fixture": []}
    if len(texts) < 100:
        failures["table"].append(f"only {len(texts)} rows read from the table")

    patterns = ["src/**/*.cpp", "src/**/*.h", "web/*.cpp", "web/src/**/*.js", "web/static/**/*.js",
                "editors/vscode/*.js"]
    sources = []
    for pattern in patterns:
        for path in sorted(glob.glob(os.path.join(root, pattern), recursive=True)):
            if os.path.abspath(path) == os.path.abspath(table_path) or "node_modules" in path:
                continue
            with open(path, encoding="utf-8") as f:
                sources.append((os.path.relpath(path, root), f.read()))
    for path, text in sorted(QUOTED):
        if unescape(text) not in [unescape(t) for t in texts]:
            failures["table"].append(f"{path} quotes {text!r}, which is no longer a message")
    if len(sources) < 50:
        failures["table"].append(f"only {len(sources)} source files read")
    for path, number, what in offences(sources, texts):
        failures["sources"].append(f"{path}:{number}: {what}")

    fixture = [
        ("a.cpp", 'report(RK_WARNING, "Label non trovata");'),
        ("b.cpp", 'if (d.message == "x") return;'),
        ("c.cpp", '  if (d.message.rfind("anything", 0) == 0) {'),
        ("d.cpp", 'note = "Opcode non riconosciuto: the word &" + hex(value, 8);'),
        ("e.cpp", '// "Label non trovata" in a comment is no literal'),
        ("f.cpp", 'if (d.id == MessageId::label_not_found) return;'),
        ("g.cpp", 'if (source.text != nullptr) out = message.find("id");'),
        ("h.cpp", 'if (std::strcmp(d.message.c_str(), wanted) == 0) {'),
        ("i.cpp", 'if (std::strcmp(token.text, wanted) == 0) {'),
        ("j.cpp", 'if (w.offset == offset && w.text == text) return;'),
        ("k.cpp", 'if (d.message == message_text(MessageId::premature_end)) fix();'),
    ]
    got = sorted({path for path, _, _ in offences(fixture, texts)})
    if got != ["a.cpp", "b.cpp", "c.cpp", "d.cpp", "h.cpp", "k.cpp"]:
        failures["fixture"].append(f"the check flags {got} of the fixture, not a.cpp to d.cpp, h.cpp and k.cpp")
    return report(failures)


if __name__ == "__main__":
    sys.exit(main())
