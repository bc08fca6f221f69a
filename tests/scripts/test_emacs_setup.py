#!/usr/bin/env python3
"""Runs the README's Emacs set-up (the elisp block under "### Emacs") in a
batch Emacs without any other configuration, on a source with an error,
and checks what the learner would see:

- the buffer is in mips-mode, with "# " as its comment start;
- eglot connects to mipsx lsp, and Flymake gets one error at the token;
- a hover on a mnemonic shows its effect, one on a label its address;
- the definition of a label from its use is the line that defines it.

The mipsx that the set-up starts is a wrapper on PATH that starts the one
beside BINARY. Emacs 28 has no eglot of its own: Debian's elpa-eglot
provides it (Emacs 29 and later have it built in).

Without Emacs or eglot the check is skipped (apt-get install emacs-nox
elpa-eglot), or fails where MIPS_REQUIRE_ALL_TESTS=1.

Usage: test_emacs_setup.py BINARY ROOT
"""
import json
import os
import subprocess
import sys
import tempfile

from script_support import (EDITOR_SOURCE, check_editor_hovers, mipsx_on_path, read_readme, readme_block, report,
                            require_program, skip)

# Visits the source as a learner would, lets eglot-ensure run (it waits
# for a command), waits for the diagnostics, asks for two hovers and a
# definition, and writes what it found as JSON.
CHECK = r"""
(require 'json)
(find-file (getenv "SOURCE"))
(run-hooks 'post-command-hook)
(defun check-wait (predicate)
  (let ((tries 0))
    (while (and (not (funcall predicate)) (< tries 200))
      (accept-process-output nil 0.05)
      (setq tries (1+ tries)))))
(check-wait (lambda () (eglot-current-server)))
(check-wait (lambda () (flymake-diagnostics)))
(defun check-ask (method line character)
  (let ((server (eglot-current-server)))
    (when server
      (jsonrpc-request server method
                       (list :textDocument (eglot--TextDocumentIdentifier)
                             :position (list :line line :character character))))))
(defun check-text (hover)
  (let ((contents (and hover (plist-get hover :contents))))
    (if (stringp contents) contents (or (plist-get contents :value) ""))))
(let* ((diagnostics
        (mapcar (lambda (d)
                  (list :line (line-number-at-pos (flymake-diagnostic-beg d))
                        :column (save-excursion (goto-char (flymake-diagnostic-beg d)) (current-column))
                        :length (- (flymake-diagnostic-end d) (flymake-diagnostic-beg d))
                        :type (symbol-name (flymake-diagnostic-type d))
                        :text (flymake-diagnostic-text d)))
                (flymake-diagnostics)))
       (definition (check-ask :textDocument/definition 2 21))
       (location (if (vectorp definition) (and (> (length definition) 0) (aref definition 0)) definition))
       (out (list :mode (symbol-name major-mode)
                  :comment comment-start
                  :server (if (eglot-current-server) t :json-false)
                  :diagnostics (vconcat diagnostics)
                  :hoverAdd (check-text (check-ask :textDocument/hover 3 9))
                  :hoverLoop (check-text (check-ask :textDocument/hover 2 21))
                  :definition (and location (plist-get (plist-get location :range) :start)))))
  (with-temp-file (getenv "EMACS_OUT")
    (insert (json-encode out))))
"""


def main():
    binary, root = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    emacs = require_program("emacs", "Emacs is needed to check the README's set-up (apt-get install emacs-nox elpa-eglot)")
    if subprocess.run([emacs, "--batch", "--eval", "(require 'eglot)"], stdin=subprocess.DEVNULL,
                      capture_output=True, timeout=60).returncode != 0:
        skip("eglot", f"{emacs} has no eglot, which the README's set-up needs (apt-get install elpa-eglot)")
    failures = {"set-up": [], "diagnostics": [], "hover": [], "definition": []}
    block = readme_block(read_readme(root), "### Emacs (eglot)", "elisp")
    if block is None:
        failures["set-up"].append("no elisp block under ### Emacs in the README")
        return report(failures)
    with tempfile.TemporaryDirectory() as scratch:
        env = mipsx_on_path(binary, scratch)
        init = os.path.join(scratch, "init.el")
        with open(init, "w") as f:
            f.write("(require 'eglot)\n" + block)
        check = os.path.join(scratch, "check.el")
        with open(check, "w") as f:
            f.write(CHECK)
        source = os.path.join(scratch, "prog.mips")
        with open(source, "w") as f:
            f.write(EDITOR_SOURCE)
        out = os.path.join(scratch, "out.json")
        env = dict(env, HOME=scratch, SOURCE=source, EMACS_OUT=out)
        proc = subprocess.run([emacs, "--batch", "-l", init, "-l", check], env=env, cwd=scratch,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        if not os.path.exists(out):
            failures["set-up"].append(f"Emacs wrote nothing (status {proc.returncode}): {proc.stderr.decode()[-2000:]}")
            return report(failures)
        with open(out, encoding="utf-8") as f:
            got = json.load(f)

    if got["mode"] != "mips-mode" or got["comment"] != "# " or got["server"] is not True:
        failures["set-up"].append(f"mode {got['mode']}, comment start {got['comment']!r}, server {got['server']}")
    # eglot puts the diagnostic's source before its message.
    want = [{"line": 4, "column": 20, "length": 1, "type": "eglot-error",
             "text": "mipsx: Atteso registro ma non trovato (a register was expected)"}]
    if got["diagnostics"] != want:
        failures["diagnostics"].append(f"got {got['diagnostics']}, want {want}")
    check_editor_hovers(failures["hover"], got["hoverAdd"], got["hoverLoop"])
    if got["definition"] != {"line": 1, "character": 0}:
        failures["definition"].append(f"the definition of loop: {got['definition']}")
    return report(failures)


if __name__ == "__main__":
    sys.exit(main())
