#!/usr/bin/env python3
"""Opens the built .vsix and checks what VS Code reads from it: the
manifest contributes the language (.mips, its configuration with '#'
comments and brackets), the grammar (a file that is in the package), the
setting of the mipsx path, blanks for indenting in mips sources (a tab
would join two words), and the debugger type "mips" with its launch
attributes, an initial configuration and a snippet; the bundle is there,
holds the language client (so that no node_modules need ship) and the
arguments "lsp" and "dap"; nothing of the build (node_modules, the
fixtures) went in.

Usage: check_vsix.py VSIX
"""
import json
import sys
import zipfile

from collections import defaultdict


def main():
    failures = defaultdict(list)
    with zipfile.ZipFile(sys.argv[1]) as z:
        names = set(z.namelist())
        manifest = json.loads(z.read("extension/package.json"))
        contributes = manifest.get("contributes", {})

        languages = contributes.get("languages", [])
        if [lang.get("id") for lang in languages] != ["mips"] or ".mips" not in languages[0].get("extensions", []):
            failures["language"].append(f"the language mips for .mips files: {languages}")
        else:
            config_path = "extension/" + languages[0]["configuration"].removeprefix("./")
            config = json.loads(z.read(config_path)) if config_path in names else {}
            if config.get("comments", {}).get("lineComment") != "#" or ["(", ")"] not in config.get("brackets", []):
                failures["language"].append(f"the language configuration: {config}")

        grammars = contributes.get("grammars", [])
        if len(grammars) != 1 or grammars[0].get("scopeName") != "source.mips" or grammars[0].get("language") != "mips":
            failures["grammar"].append(f"one grammar source.mips for mips: {grammars}")
        elif "extension/" + grammars[0]["path"].removeprefix("./") not in names:
            failures["grammar"].append(f"the grammar file {grammars[0]['path']} is not in the package")

        settings = contributes.get("configuration", {}).get("properties", {})
        if settings.get("mips.mipsxPath", {}).get("default") != "mipsx":
            failures["settings"].append(f"mips.mipsxPath defaults to mipsx: {settings}")
        defaults = contributes.get("configurationDefaults", {}).get("[mips]", {})
        if defaults.get("editor.insertSpaces") is not True:
            failures["settings"].append(f"editor.insertSpaces is not true for mips: {defaults}")

        debuggers = contributes.get("debuggers", [])
        debugger = debuggers[0] if len(debuggers) == 1 else {}
        launch = debugger.get("configurationAttributes", {}).get("launch", {})
        if debugger.get("type") != "mips" or not debugger.get("label"):
            failures["debugger"].append(f"one debugger of type mips with a label: {debuggers}")
        properties = launch.get("properties", {})
        if (sorted(properties) != ["console", "maxSteps", "program", "stdin", "stopOnEntry"]
                or launch.get("required") != ["program"]):
            failures["debugger"].append(f"launch takes program (required), stdin, console, stopOnEntry and maxSteps: "
                                        f"{launch}")
        elif properties["maxSteps"].get("type") != "integer" or properties["maxSteps"].get("minimum") != 0:
            failures["debugger"].append(f"maxSteps is a whole number, not negative: {properties['maxSteps']}")
        elif properties["console"].get("enum") != ["internalConsole", "integratedTerminal", "externalTerminal"]:
            failures["debugger"].append(f"console is one of the three the adapter takes: {properties['console']}")
        initial = debugger.get("initialConfigurations", [])
        if not initial or any(c.get("type") != "mips" or c.get("request") != "launch" or "program" not in c for c in initial):
            failures["debugger"].append(f"the initial configurations: {initial}")
        snippets = debugger.get("configurationSnippets", [])
        if not snippets or any(s.get("body", {}).get("type") != "mips" for s in snippets):
            failures["debugger"].append(f"the configuration snippets: {snippets}")
        if {"language": "mips"} not in contributes.get("breakpoints", []):
            failures["debugger"].append("breakpoints are not allowed in mips sources")

        main_path = "extension/" + manifest.get("main", "").removeprefix("./")
        bundle = z.read(main_path).decode() if main_path in names else ""
        # String constants survive the minifier: the client's protocol
        # methods show that the language client was bundled.
        for part in ('"lsp"', '"dap"', '"textDocument/publishDiagnostics"', '"textDocument/hover"'):
            if part not in bundle:
                failures["bundle"].append(f"{main_path} lacks {part}")
        stray = sorted(n for n in names if "node_modules" in n or n.startswith("extension/test/"))
        if stray:
            failures["bundle"].append(f"build files in the package: {stray[:5]}")

    for group, found in failures.items():
        for failure in found:
            print(f"FAIL ({group}): {failure}")
    groups = ("language", "grammar", "settings", "debugger", "bundle")
    failed = sum(1 for g in groups if failures[g])
    print(f"{len(groups) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
