#!/usr/bin/env python3
"""mipsx test keeps the reference's runs between commands: a second command
reads them back (a kept output altered by hand shows in the grades), a
changed reference, input or budget makes runs of its own, a damaged file is
run again and rewritten, --no-cache leaves the folder alone, and the folder
is found from --cache-dir, MIPSX_CACHE_DIR, XDG_CACHE_HOME or HOME."""
import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile

from script_support import command

TAMPERED = b"tampered\n"


def kept(folder):
    return sorted(glob.glob(os.path.join(folder, "reference-runs", "*.json")))


def tamper(folder):
    for path in kept(folder):
        with open(path, encoding="utf-8") as f:
            record = json.load(f)
        record["output"] = TAMPERED.hex()
        with open(path, "w", encoding="utf-8") as f:
            json.dump(record, f)


def main():
    mipsx = command(os.path.join(os.path.dirname(os.path.abspath(sys.argv[1])), "mipsx"))
    root = sys.argv[2]
    failures = []
    with tempfile.TemporaryDirectory() as work:
        # Two cases without expected output: the reference's output is it.
        cases = os.path.join(work, "cases")
        for name, numbers in [("1_two", "3 4 0"), ("2_three", "1 2 3 0")]:
            os.makedirs(os.path.join(cases, name))
            with open(os.path.join(cases, name, "input"), "w") as f:
                f.write(numbers + "\n")
        reference = os.path.join(work, "reference.mips")
        shutil.copy(os.path.join(root, "examples", "sum.mips"), reference)
        submission = os.path.join(work, "submission.mips")
        shutil.copy(reference, submission)
        cache = os.path.join(work, "cache")
        env = {k: v for k, v in os.environ.items() if k not in ("MIPSX_CACHE_DIR", "XDG_CACHE_HOME", "HOME")}
        env["MIPSX_CACHE_DIR"] = cache

        def grade(*extra, environment=None):
            proc = subprocess.run(mipsx + ["test", "--format", "json", "--cases", cases, "--reference", reference,
                                           *extra, submission],
                                  capture_output=True, timeout=60, env=environment or env)
            if proc.returncode not in (0, 1) or proc.stderr:
                failures.append(f"{extra}: status {proc.returncode}, stderr {proc.stderr!r}")
                return []
            return [c["status"] for c in json.loads(proc.stdout)["submissions"][0]["cases"]]

        steps = [
            # (what is done first, the statuses then, how many runs are kept then)
            ("a first command keeps each case's run", None, ["pass", "pass"], 2),
            ("the second reads them back", tamper, ["wrong", "wrong"], 2),
            ("--no-cache runs the reference", lambda c: None, ["pass", "pass"], 2, "--no-cache"),
            ("a damaged file is run again and rewritten",
             lambda c: [open(p, "w").write(t) for p, t in zip(kept(c), ["{not json", '{"format": 1}'])],
             ["pass", "pass"], 2),
            ("a changed reference makes runs of its own",
             lambda c: (tamper(c), open(reference, "a").write("# a comment\n")), ["pass", "pass"], 4),
            ("a changed input makes a run of its own",
             lambda c: (tamper(c), open(os.path.join(cases, "2_three", "input"), "w").write("5 0\n")),
             ["wrong", "pass"], 5),
            ("a budget makes runs of its own",
             lambda c: (tamper(c), open(os.path.join(cases, "test.toml"), "w").write("max_steps = 1000\n")),
             ["pass", "pass"], 7),
        ]
        for step in steps:
            what, before, want, count = step[:4]
            if before:
                before(cache)
            got = grade(*step[4:])
            if got != want:
                failures.append(f"{what}: statuses {got}, not {want}")
            if len(kept(cache)) != count:
                failures.append(f"{what}: {len(kept(cache))} runs kept, not {count}")
            if what.startswith("a damaged"):
                for path in kept(cache):
                    with open(path, encoding="utf-8") as f:
                        if bytes.fromhex(json.load(f)["output"]) == TAMPERED:
                            failures.append("a damaged file: the rewritten run is not the reference's")
            if any(name.endswith(".tmp") or ".tmp." in name for name in os.listdir(os.path.join(cache, "reference-runs"))):
                failures.append(f"{what}: a temporary file was left behind")

        # Where the folder is when it is not named.
        folders = [
            ("--cache-dir", ["--cache-dir", os.path.join(work, "given")], {"MIPSX_CACHE_DIR": cache},
             os.path.join(work, "given")),
            ("XDG_CACHE_HOME", [], {"XDG_CACHE_HOME": os.path.join(work, "xdg"), "HOME": os.path.join(work, "home")},
             os.path.join(work, "xdg", "mipsx")),
            ("HOME", [], {"HOME": os.path.join(work, "home")}, os.path.join(work, "home", ".cache", "mipsx")),
        ]
        for what, extra, variables, where in folders:
            environment = {k: v for k, v in env.items() if k != "MIPSX_CACHE_DIR"}
            environment.update(variables)
            grade(*extra, environment=environment)
            if len(kept(where)) != 2:
                failures.append(f"{what}: {len(kept(where))} runs kept in {where}, not 2")
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
