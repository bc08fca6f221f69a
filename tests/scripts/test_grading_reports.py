#!/usr/bin/env python3
"""mipsx test's machine reports, read by parsers: JSON and the Gradescope
results file with json, JUnit with xml.etree, TAP version 14 line by line;
the statuses each fixture submission must get, --output, and the same
bytes whatever --jobs."""
import json
import shutil
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

from script_support import command

FORMATS = ["human", "json", "gradescope", "junit", "tap"]

# The status of each case of each submission of the sum exercise.
SUM_STATUSES = {
    "blanks.mips": ["whitespace", "whitespace", "pass", "whitespace", "whitespace"],
    "broken.mips": ["assembly"] * 5,
    "correct.mips": ["pass"] * 5,
    "fault.mips": ["fault"] * 5,
    "loop.mips": ["step_limit"] * 5,
    "no_line_end.mips": ["whitespace", "whitespace", "pass", "whitespace", "whitespace"],
    "other_register.mips": ["pass", "pass", "pass", "pass", "state"],
    "past_end.mips": ["pass"] * 5,
    "skips_first.mips": ["wrong"] * 5,
    "slow.mips": ["pass", "slow", "pass", "slow", "pass"],
    "warns_after_end.mips": ["pass"] * 5,
}
ENDS_STATUSES = {
    "exits.mips": ["status", "status", "pass", "pass"],
    "fault.mips": ["pass", "status", "fault", "fault"],
    "flood.mips": ["output_limit", "pass", "output_limit", "output_limit"],
    "loop.mips": ["timeout", "pass", "timeout", "timeout"],
}


def run(mipsx, root, exercise, fmt, jobs, extra=()):
    folder = os.path.join(root, "tests", "grading", exercise)
    args = ["test", "--format", fmt, "--jobs", str(jobs), "--cases", os.path.join(folder, "cases")]
    if exercise == "sum":
        args += ["--reference", os.path.join(folder, "reference.mips"), os.path.join(folder, "submissions")]
    else:
        args += [os.path.join(folder, "programs")]
    proc = subprocess.run(mipsx + args + list(extra), capture_output=True, timeout=120, cwd=folder)
    return proc


# Counts worked out by hand for the right program: "3 4 0" takes the
# first instruction, four for each number and two for the 0, then five to
# print and stop; three loads from the port and the exit's load, a store
# to total and two to the ports.
COUNTS = {("correct.mips", "01_small"): {"steps": 16, "loads": 4, "stores": 3, "output_bytes": 2,
                                         "read_past_input": False},
          ("past_end.mips", "01_small"): {"read_past_input": True}}


def check_json(text, statuses, failures):
    report = json.loads(text)
    seen = {}
    for sub in report["submissions"]:
        name = os.path.basename(sub["submission"])
        seen[name] = [c["status"] for c in sub["cases"]]
        if abs(sum(c["points"] for c in sub["cases"]) - sub["score"]) > 1e-9:
            failures.append(f"json: {name}'s score is not the sum of its points")
        for c in sub["cases"]:
            for key, kind in [("case", str), ("status", str), ("steps", int), ("loads", int), ("stores", int),
                              ("output_bytes", int),
                              ("read_past_input", bool), ("detail", str)]:
                if not isinstance(c.get(key), kind):
                    failures.append(f"json: {name} {c.get('case')}: {key} is not {kind.__name__}")
            for key, want in COUNTS.get((name, c["case"]), {}).items():
                if c[key] != want:
                    failures.append(f"json: {name} {c['case']}: {key} is {c[key]}, expected {want}")
            if c["points"] > c["max_points"]:
                failures.append(f"json: {name} {c['case']}: more points than the case is worth")
    if seen != statuses:
        failures.append(f"json statuses {seen}, expected {statuses}")
    return report


def check_gradescope(text, report, failures):
    results = json.loads(text)
    tests = results["tests"]
    cases = [c for sub in report["submissions"] for c in sub["cases"]]
    if len(tests) != len(cases):
        failures.append(f"gradescope: {len(tests)} tests for {len(cases)} cases")
    for t, c in zip(tests, cases):
        if set(t) != {"name", "score", "max_score", "status", "output", "visibility"}:
            failures.append(f"gradescope: fields {sorted(t)}")
        if t["status"] != ("passed" if c["status"] == "pass" else "failed") or t["score"] != c["points"]:
            failures.append(f"gradescope: {t['name']} is {t['status']} {t['score']}, the case {c['status']}")
        if t["visibility"] not in ("visible", "hidden"):
            failures.append(f"gradescope: visibility {t['visibility']}")
    if abs(results["score"] - sum(s["score"] for s in report["submissions"])) > 1e-9:
        failures.append("gradescope: the total score is not the submissions'")
    hidden = [t for t in tests if t["name"].endswith("04_hidden")]
    if hidden and any(t["visibility"] != "hidden" or "\n" in t["output"] for t in hidden):
        failures.append("gradescope: a hidden case shows more than its status")


def check_junit(text, report, failures):
    root = ET.fromstring(text)
    suites = root.findall("testsuite")
    if len(suites) != len(report["submissions"]):
        failures.append(f"junit: {len(suites)} suites for {len(report['submissions'])} submissions")
    for suite, sub in zip(suites, report["submissions"]):
        cases = suite.findall("testcase")
        failures_ = sum(1 for c in cases if c.find("failure") is not None)
        errors = sum(1 for c in cases if c.find("error") is not None)
        if int(suite.get("tests")) != len(cases) or int(suite.get("failures")) != failures_ or int(suite.get("errors")) != errors:
            failures.append(f"junit: the counts of {suite.get('name')} are not its test cases'")
        for case, c in zip(cases, sub["cases"]):
            kind = None if c["status"] == "pass" else "failure" if c["status"] in ("wrong", "state", "whitespace", "slow") else "error"
            got = "failure" if case.find("failure") is not None else "error" if case.find("error") is not None else None
            if got != kind:
                failures.append(f"junit: {suite.get('name')} {case.get('name')} has {got} for {c['status']}")


TAP_LINE = re.compile(r"^(    )?(not )?ok (\d+) - \S.*$")


def check_tap(text, report, failures):
    lines = text.splitlines()
    if lines[:2] != ["TAP version 14", f"1..{len(report['submissions'])}"]:
        failures.append(f"tap: starts {lines[:2]}")
        return
    top, inner, in_yaml = [], [], False
    for line in lines[2:]:
        if in_yaml:
            in_yaml = line != "      ..."
            if in_yaml and not line.startswith("      "):
                failures.append(f"tap: YAML line out of its block: {line!r}")
            continue
        if line == "      ---":
            in_yaml = True
        elif line.startswith("# Subtest: ") or re.fullmatch(r"    1\.\.\d+", line):
            continue
        elif TAP_LINE.match(line):
            m = TAP_LINE.match(line)
            (inner if m.group(1) else top).append((m.group(2) is None, int(m.group(3))))
        else:
            failures.append(f"tap: a line that is not TAP: {line!r}")
    cases = [c for sub in report["submissions"] for c in sub["cases"]]
    if [ok for ok, _ in inner] != [c["status"] == "pass" for c in cases]:
        failures.append("tap: the case lines are not the cases' results")
    if [n for _, n in top] != list(range(1, len(report["submissions"]) + 1)):
        failures.append("tap: the submissions are not numbered 1..N")


def main():
    mipsx = command(os.path.join(os.path.dirname(os.path.abspath(sys.argv[1])), "mipsx"))
    root = sys.argv[2]
    failures = []
    # The ends exercise waits out its timeouts, so it runs with 4 jobs at
    # the least.
    for exercise, statuses, fewest in [("sum", SUM_STATUSES, 1), ("ends", ENDS_STATUSES, 4)]:
        out = {}
        for fmt in FORMATS:
            one, many = run(mipsx, root, exercise, fmt, fewest), run(mipsx, root, exercise, fmt, 8)
            if one.returncode != 1 or one.stderr:
                failures.append(f"{exercise} {fmt}: status {one.returncode}, stderr {one.stderr!r}")
            if one.stdout != many.stdout:
                failures.append(f"{exercise} {fmt}: --jobs {fewest} and --jobs 8 differ")
            out[fmt] = one.stdout.decode()
        report = check_json(out["json"], statuses, failures)
        check_gradescope(out["gradescope"], report, failures)
        check_junit(out["junit"], report, failures)
        check_tap(out["tap"], report, failures)
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "report.xml")
            proc = run(mipsx, root, exercise, "junit", 8, ["--output", path])
            with open(path, encoding="utf-8") as f:
                if proc.stdout or f.read() != out["junit"]:
                    failures.append(f"{exercise}: --output does not hold the report alone")
    # --record writes each case's expected output from the reference, and
    # the reference then passes every case.
    with tempfile.TemporaryDirectory() as folder:
        cases = os.path.join(folder, "cases")
        shutil.copytree(os.path.join(root, "examples", "grading", "cases"), cases)
        reference = os.path.join(root, "examples", "sum.mips")
        proc = subprocess.run(mipsx + ["test", "--record", "--cases", cases, "--reference", reference, reference],
                              capture_output=True, timeout=60)
        for name in sorted(os.listdir(cases)):
            if not os.path.isdir(os.path.join(cases, name)):
                continue
            with open(os.path.join(cases, name, "input"), "rb") as f:
                want = subprocess.run(mipsx + ["run", reference], input=f.read(), capture_output=True, timeout=30).stdout
            path = os.path.join(cases, name, "expected")
            if not os.path.exists(path) or open(path, "rb").read() != want:
                failures.append(f"--record: {name}/expected is not the reference's output")
        if proc.returncode != 0:
            failures.append(f"--record: the reference against its own output ends with {proc.returncode}")
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
