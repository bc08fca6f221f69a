#!/usr/bin/env python3
"""Checks the C++ sources against .clang-format and .clang-tidy.

  tools/check_style.py format        lists every file clang-format would change
  tools/check_style.py format --fix  rewrites those files in place
  tools/check_style.py tidy [BUILD]  runs clang-tidy on src/ with the compile
                                     commands of BUILD (default build/release)

Exits 0 when everything is clean, 1 when something would change or a check
fired, 2 when a tool or the compile commands are missing. The CMake targets
check-format and check-tidy run the first and the last.
"""
import concurrent.futures
import difflib
import os
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCE_DIRS = ["src", "tests", "bench", "fuzz", "web"]


def find_tool(name):
    for candidate in (os.environ.get(name.upper().replace("-", "_")), name, name + "-14"):
        if candidate and shutil.which(candidate):
            return shutil.which(candidate)
    print(f"{name} not found (apt-get install {name})")
    sys.exit(2)


def sources(dirs, suffixes=(".cpp", ".h")):
    found = []
    for top in dirs:
        for base, subdirs, files in os.walk(os.path.join(ROOT, top)):
            subdirs[:] = sorted(d for d in subdirs if d != "build")
            found += [os.path.join(base, f) for f in sorted(files) if f.endswith(suffixes)]
    return found


def check_format(fix):
    tool = find_tool("clang-format")
    changed_files = changed_lines = 0
    for path in sources(SOURCE_DIRS):
        with open(path, encoding="utf-8") as f:
            before = f.read()
        after = subprocess.run([tool, "--style=file", path], cwd=ROOT, capture_output=True,
                               text=True, check=True).stdout
        if before == after:
            continue
        # Lines of the current file that the layout would touch.
        diff = difflib.unified_diff(before.splitlines(), after.splitlines(), lineterm="", n=0)
        lines = sum(1 for d in diff if d.startswith("-") and not d.startswith("---"))
        changed_files += 1
        changed_lines += lines
        print(f"{os.path.relpath(path, ROOT)}: {lines} line(s) to reformat")
        if fix:
            with open(path, "w", encoding="utf-8") as f:
                f.write(after)
    verb = "reformatted" if fix else "would be reformatted"
    print(f"{changed_lines} line(s) in {changed_files} file(s) {verb}")
    return 0 if fix or changed_files == 0 else 1


def check_tidy(build_dir):
    tool = find_tool("clang-tidy")
    build_dir = os.path.abspath(build_dir)
    if not os.path.exists(os.path.join(build_dir, "compile_commands.json")):
        print(f"no compile_commands.json in {build_dir}: configure it first")
        return 2

    def run(path):
        proc = subprocess.run([tool, "--quiet", "-p", build_dir, path], cwd=ROOT,
                              capture_output=True, text=True)
        return path, proc.returncode, proc.stdout

    failed = 0
    paths = sources(["src"], (".cpp",))
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        for path, status, output in pool.map(run, paths):
            if status != 0 or "warning:" in output or "error:" in output:
                failed += 1
                sys.stdout.write(output)
    print(f"clang-tidy: {len(paths) - failed} of {len(paths)} file(s) clean")
    return 1 if failed else 0


def main(argv):
    if len(argv) >= 2 and argv[1] == "format":
        return check_format("--fix" in argv[2:])
    if len(argv) >= 2 and argv[1] == "tidy":
        return check_tidy(argv[2] if len(argv) > 2 else os.path.join(ROOT, "build", "release"))
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
