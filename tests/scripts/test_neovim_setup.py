#!/usr/bin/env python3
"""Runs the README's Neovim set-up (the lua block under "### Neovim") in a
headless Neovim without any other configuration, on a source with an
error, and checks what the learner would see:

- the buffer has the filetype mips and the syntax of editors/vim;
- mipsx lsp starts, and one diagnostic (an error) stands at the token;
- a hover on a mnemonic shows its effect, one on a label its address;
- the definition of a label from its use is the line that defines it.

The block runs as the README has it, byte for byte, with nothing defined
before it: it must work in Debian's Neovim (0.7) as in later ones. Its
"/path/to/the/source" stands for the learner's clone: this check puts the
repository's editors/vim on the runtime path itself (--cmd, before the
block), as that line does once the path is filled in. The mipsx that the
set-up starts is a wrapper on PATH that starts the one beside BINARY.

Without Neovim the check is skipped (apt-get install neovim), or fails
where MIPS_REQUIRE_ALL_TESTS=1.

Usage: test_neovim_setup.py BINARY ROOT
"""
import json
import os
import subprocess
import sys
import tempfile

from script_support import (EDITOR_SOURCE, check_editor_hovers, mipsx_on_path, read_readme, readme_block, report,
                            require_program)

CHECK = """
local out = {}
out.filetype = vim.bo.filetype
out.syntax = vim.bo.syntax
vim.wait(20000, function() return #vim.diagnostic.get(0) > 0 end, 50)
out.diagnostics = {}
for _, d in ipairs(vim.diagnostic.get(0)) do
  table.insert(out.diagnostics, { lnum = d.lnum, col = d.col, end_col = d.end_col, severity = d.severity,
                                  message = d.message })
end
local function ask(method, line, character)
  local params = { textDocument = vim.lsp.util.make_text_document_params(),
                   position = { line = line, character = character } }
  local answers = vim.lsp.buf_request_sync(0, method, params, 10000) or {}
  for _, answer in pairs(answers) do
    if answer.result then return answer.result end
  end
  return vim.NIL
end
out.hover_add = ask("textDocument/hover", 3, 9)
out.hover_loop = ask("textDocument/hover", 2, 21)
out.definition = ask("textDocument/definition", 2, 21)
vim.fn.writefile({ vim.fn.json_encode(out) }, os.getenv("NVIM_OUT"))
vim.cmd("qa!")
"""


def hover_text(result):
    contents = result.get("contents", {}) if isinstance(result, dict) else {}
    return contents.get("value", "") if isinstance(contents, dict) else str(contents)


def main():
    binary, root = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    nvim = require_program("nvim", "Neovim is needed to check the README's set-up (apt-get install neovim)")
    failures = {"set-up": [], "diagnostics": [], "hover": [], "definition": []}
    block = readme_block(read_readme(root), "### Neovim", "lua")
    placeholder = 'vim.opt.runtimepath:append("/path/to/the/source/editors/vim")'
    if block is None or placeholder not in block:
        failures["set-up"].append(f"no lua block with {placeholder} under ### Neovim in the README")
        return report(failures)
    with tempfile.TemporaryDirectory() as scratch:
        env = mipsx_on_path(binary, scratch)
        init = os.path.join(scratch, "init.lua")
        with open(init, "w") as f:
            f.write(block)
        check = os.path.join(scratch, "check.lua")
        with open(check, "w") as f:
            f.write(CHECK)
        source = os.path.join(scratch, "prog.mips")
        with open(source, "w") as f:
            f.write(EDITOR_SOURCE)
        out = os.path.join(scratch, "out.json")
        env = dict(env, NVIM_OUT=out, XDG_CONFIG_HOME=scratch, XDG_DATA_HOME=scratch, XDG_STATE_HOME=scratch, XDG_CACHE_HOME=scratch)
        editors_vim = os.path.join(root, "editors", "vim").replace("\\", "\\\\").replace(",", "\\,").replace(" ", "\\ ")
        proc = subprocess.run([nvim, "--headless", "-i", "NONE", "--cmd", "set runtimepath^=" + editors_vim,
                               "-u", init, source, "-c", "luafile " + check],
                              env=env, cwd=scratch, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        if not os.path.exists(out):
            failures["set-up"].append(f"Neovim wrote nothing (status {proc.returncode}): {proc.stderr!r}")
            return report(failures)
        with open(out, encoding="utf-8") as f:
            got = json.load(f)

    if got["filetype"] != "mips" or got["syntax"] != "mips":
        failures["set-up"].append(f"filetype {got['filetype']!r} and syntax {got['syntax']!r}, not mips")
    want = [{"lnum": 3, "col": 20, "end_col": 21, "severity": 1, "message": "Atteso registro ma non trovato (a register was expected)"}]
    if got["diagnostics"] != want:
        failures["diagnostics"].append(f"got {got['diagnostics']}, want {want}")
    check_editor_hovers(failures["hover"], hover_text(got["hover_add"]), hover_text(got["hover_loop"]))
    definition = got["definition"]
    if isinstance(definition, list):
        definition = definition[0] if definition else None
    if not isinstance(definition, dict) or definition.get("range", {}).get("start") != {"line": 1, "character": 0}:
        failures["definition"].append(f"the definition of loop: {got['definition']}")
    return report(failures)


if __name__ == "__main__":
    sys.exit(main())
