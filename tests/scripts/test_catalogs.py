#!/usr/bin/env python3
"""mipsx's catalogs against its sources: every text the sources mark for
translation (translate, translate_format, translatable) has an Italian
translation in po/it.po with the same placeholders, and the catalogs hold
no entry that the sources and the message table no longer have. The rows
of the message table are checked against the built catalogs by the unit
tests.

Usage: test_catalogs.py BINARY ROOT
"""
import glob
import os
import re
import subprocess
import sys
import tempfile

from script_support import report, require_program

PLACEHOLDER = re.compile(r"\{\d+\}")


def entries(text):
    """(context, msgid, msgstr) of every entry of a .po or .pot text."""
    found = []
    for block in re.split(r"\n\s*\n", text):
        fields = {}
        name = None
        for line in block.splitlines():
            m = re.match(r'^(msgctxt|msgid|msgstr) (".*")$', line)
            if m:
                name = m.group(1)
                fields[name] = ""
                line = m.group(2)
            elif not line.startswith('"') or name is None:
                continue
            fields[name] += "".join(re.findall(r'"((?:[^"\\]|\\.)*)"', line))
        if "msgid" in fields and fields["msgid"]:
            found.append((fields.get("msgctxt"), fields["msgid"], fields.get("msgstr", "")))
    return found


def table_texts(root):
    """The texts of the message table (its rows' string literals, joined)."""
    with open(os.path.join(root, "src/io/messages.h"), encoding="utf-8") as f:
        text = f.read()
    rows = re.findall(r"\{MessageId::\w+, MessageKind::\w+,\s*((?:\"(?:[^\"\\]|\\.)*\"\s*)+)\}", text)
    return {"".join(re.findall(r'"((?:[^"\\]|\\.)*)"', r)) for r in rows}


def shown_table_texts(root):
    """The English texts of the tables of effects and console ports, which
    the language layer translates where it shows them: every literal of
    their rows but the operand of a directive."""
    texts = set()
    with open(os.path.join(root, "src/isa/instruction_effects.h"), encoding="utf-8") as f:
        text = f.read()
    texts.update(re.findall(r'\{IR_\w+, "((?:[^"\\]|\\.)*)"\}', text))
    texts.update(re.findall(r'\{DK_\w+,\s*"[^"]*",\s*"((?:[^"\\]|\\.)*)"\}', text))
    with open(os.path.join(root, "src/isa/console_ports.h"), encoding="utf-8") as f:
        text = f.read()
    for name, effect in re.findall(r'\{IO_\w+, ("(?:[^"\\]|\\.)*"),\s*((?:"(?:[^"\\]|\\.)*"\s*)+)\}', text):
        texts.add(name[1:-1])
        texts.add("".join(re.findall(r'"((?:[^"\\]|\\.)*)"', effect)))
    return texts


def main():
    root = sys.argv[2]
    xgettext = require_program("xgettext", "xgettext (GNU gettext) is not installed")
    sources = sorted(glob.glob(os.path.join(root, "src/**/*.cpp"), recursive=True))
    with tempfile.TemporaryDirectory() as tmp:
        pot = os.path.join(tmp, "mipsx.pot")
        subprocess.run([xgettext, "--from-code=UTF-8", "-C", "--keyword=translate", "--keyword=translate_format",
                        "--keyword=translatable", "-o", pot] + sources, check=True)
        with open(pot, encoding="utf-8") as f:
            marked = {msgid for _, msgid, _ in entries(f.read())}
    marked |= shown_table_texts(root)
    with open(os.path.join(root, "po/it.po"), encoding="utf-8") as f:
        italian = entries(f.read())
    with open(os.path.join(root, "po/en.po"), encoding="utf-8") as f:
        english = entries(f.read())
    table = table_texts(root)

    failures = {name: [] for name in ("marked texts translated", "placeholders kept", "no stale entries",
                                      "English explains")}
    translated = {msgid: msgstr for ctx, msgid, msgstr in italian if ctx is None}
    for msgid in sorted(marked):
        if not translated.get(msgid):
            failures["marked texts translated"].append(f"no Italian for {msgid!r}")
    for ctx, msgid, msgstr in italian + english:
        if msgstr and sorted(PLACEHOLDER.findall(msgid)) != sorted(PLACEHOLDER.findall(msgstr)):
            failures["placeholders kept"].append(f"{msgid!r} -> {msgstr!r}")
        if msgid not in marked and msgid not in table:
            failures["no stale entries"].append(f"{msgid!r} is neither marked in the sources nor in the table")
    for ctx, msgid, msgstr in english:
        if ctx != "reason" or not (msgstr.startswith(msgid + " (") and msgstr.endswith(")")):
            failures["English explains"].append(f"{msgid!r} -> {msgstr!r}: not the reason and its meaning")
    return report(failures)


if __name__ == "__main__":
    sys.exit(main())
