#!/usr/bin/env python3
"""Installs the tool as a user would and runs an example from the result.

1. `cmake --install` of the build folder into a scratch prefix: bin/mips,
   bin/mipsx, the manual pages (mipsx's in English and Italian), the
   examples with their input files and the copyright file must be there; the installed mips must run the
   installed hello example, and the installed mipsx must check it with
   status 0 and no output at all; the catalogs must be installed, and the
   installed mipsx must speak Italian with LANG=it_IT.UTF-8.
2. `cpack` makes the Debian package; its control fields (the architecture
   that of the binary) are checked, it is unpacked with `dpkg -x` into a
   scratch root, and the same two runs are made from root/usr.
3. The licence text in the copyright file is the one in LICENSE.

Usage: test_package.py BINARY ROOT  (the build folder is the binary's folder)
"""
import os
import shutil
import subprocess
import sys
import tempfile

from script_support import command, report


def run_hello(tool, examples, expected):
    proc = subprocess.run(command(tool) + [os.path.join(examples, "hello.mips")], capture_output=True, timeout=60)
    if proc.returncode != 0 or proc.stdout != expected or proc.stderr:
        return [f"{tool} on the installed hello.mips: status {proc.returncode}, output {proc.stdout!r}"]
    return []


def check_hello(mipsx, examples):
    proc = subprocess.run(command(mipsx) + ["check", os.path.join(examples, "hello.mips")], capture_output=True,
                          timeout=60)
    if proc.returncode != 0 or proc.stdout or proc.stderr:
        return [f"{mipsx} check on the installed hello.mips: status {proc.returncode}, "
                f"output {proc.stdout!r}, errors {proc.stderr!r}"]
    return []


def check_tree(prefix, root, expected):
    failures = []
    wanted = {
        "bin/mips": None,
        "bin/mipsx": None,
        "share/man/man1/mips.1": os.path.join(root, "man", "mips.1"),
        "share/man/man1/mipsx.1": os.path.join(root, "man", "mipsx.1"),
        "share/man/it/man1/mipsx.1": os.path.join(root, "man", "it", "mipsx.1"),
        "share/doc/mips/README.md": os.path.join(root, "README.md"),
        "share/doc/mips/copyright": os.path.join(root, "cmake", "debian", "copyright"),
        "share/doc/mips/examples/hello.mips": os.path.join(root, "examples", "hello.mips"),
        "share/doc/mips/examples/walkthrough.session": os.path.join(root, "examples", "walkthrough.session"),
        "share/doc/mips/examples/lookup.input": os.path.join(root, "examples", "lookup.input"),
        "share/locale/it/LC_MESSAGES/mipsx.mo": None,
        "share/locale/en/LC_MESSAGES/mipsx.mo": None,
    }
    for relative, original in wanted.items():
        path = os.path.join(prefix, relative)
        if not os.path.isfile(path):
            failures.append(f"{relative} not installed under {prefix}")
        elif original is not None:
            with open(path, "rb") as a, open(original, "rb") as b:
                if a.read() != b.read():
                    failures.append(f"{relative} differs from the source tree's copy")
    if not failures:
        examples = os.path.join(prefix, "share", "doc", "mips", "examples")
        failures += run_hello(os.path.join(prefix, "bin", "mips"), examples, expected)
        failures += check_hello(os.path.join(prefix, "bin", "mipsx"), examples)
        failures += check_italian(os.path.join(prefix, "bin", "mipsx"))
    return failures


def check_italian(mipsx):
    """The installed mipsx finds its installed catalog (where the Italian
    locale need not exist)."""
    env = {k: v for k, v in os.environ.items() if k not in ("LANGUAGE", "LC_ALL", "LC_MESSAGES")}
    env["LANG"] = "it_IT.UTF-8"
    proc = subprocess.run(command(mipsx) + ["--help"], capture_output=True, timeout=60, env=env)
    if not proc.stdout.startswith(b"uso: mipsx COMANDO"):
        return [f"{mipsx} --help with LANG=it_IT.UTF-8 is not Italian: {proc.stdout[:80]!r}"]
    return []


def architecture(binary):
    """Debian's name for the processor the binary was built for, from the
    machine field of its ELF header (a cross build's differs from dpkg's)."""
    with open(binary, "rb") as f:
        header = f.read(20)
    return {62: "amd64", 183: "arm64"}.get(int.from_bytes(header[18:20], "little"), "unknown")


def check_copyright(root):
    """The License paragraph of the copyright file, unfolded (one space of
    indent dropped, "." for a blank line), must hold LICENSE's permission
    notice word for word."""
    with open(os.path.join(root, "cmake", "debian", "copyright")) as f:
        lines = f.read().splitlines()
    failures = []
    if not lines or lines[0] != "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/":
        failures.append("the copyright file does not start with the Format line of the machine-readable format")
    if "License: Expat" not in lines:
        return failures + ["the copyright file has no License: Expat field"]
    text = []
    for line in lines[lines.index("License: Expat") + 1:]:
        if not line.startswith(" "):
            break
        text.append("" if line == " ." else line[1:])
    with open(os.path.join(root, "LICENSE")) as f:
        notice = f.read()
    start = notice.find("Permission is hereby granted")
    if start < 0 or "\n".join(text) != notice[start:].rstrip("\n"):
        failures.append("the licence text in the copyright file differs from LICENSE")
    return failures


def main():
    binary, root = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    build = os.path.dirname(binary)
    with open(os.path.join(root, "tests", "cases", "examples", "hello", "expected"), "rb") as f:
        expected = f.read()
    for tool in ("cmake", "cpack", "dpkg-deb"):
        if shutil.which(tool) is None:
            print(f"FAIL: {tool} not found")
            return 1
    failures = {"install": [], "package": [], "copyright": check_copyright(root)}

    with tempfile.TemporaryDirectory() as scratch:
        prefix = os.path.join(scratch, "prefix")
        proc = subprocess.run(["cmake", "--install", build, "--prefix", prefix], capture_output=True, text=True)
        if proc.returncode != 0:
            failures["install"].append("cmake --install failed:\n" + proc.stdout + proc.stderr)
        else:
            failures["install"] += check_tree(prefix, root, expected)

        packages = os.path.join(scratch, "packages")
        proc = subprocess.run(["cpack", "-G", "DEB", "--config", os.path.join(build, "CPackConfig.cmake"),
                               "-B", packages], capture_output=True, text=True)
        debs = [f for f in os.listdir(packages) if f.endswith(".deb")] if os.path.isdir(packages) else []
        if proc.returncode != 0 or len(debs) != 1:
            failures["package"].append(f"cpack made {debs}:\n" + proc.stdout + proc.stderr)
        else:
            deb = os.path.join(packages, debs[0])
            fields = subprocess.run(["dpkg-deb", "-f", deb, "Package", "Version", "Depends", "Architecture"],
                                    capture_output=True, text=True).stdout
            if ("Package: mips" not in fields or "Version: 1.0.3" not in fields or "libc6" not in fields
                    or f"Architecture: {architecture(binary)}" not in fields):
                failures["package"].append(f"unexpected control fields:\n{fields}")
            unpacked = os.path.join(scratch, "root")
            subprocess.run(["dpkg-deb", "-x", deb, unpacked], check=True)
            failures["package"] += check_tree(os.path.join(unpacked, "usr"), root, expected)

    return report(failures)


if __name__ == "__main__":
    sys.exit(main())
