#!/usr/bin/env python3
"""Runs the SQL cases of db/tests/repro/ through the built tools.

Each folder of the cases folder holds schema.sql, script.sql and
expected.txt.  For each one, in a fresh temporary folder, the database is
built with `ozsqlmk --dba DBA case.db schema.sql`, the script runs through
`ozsqlcli --user DBA case.db < script.sql`, and what the client prints
(standard output and standard error together) must equal expected.txt.
A mismatch names the case and shows the difference.

    repro_cases.py --mk OZSQLMK --cli OZSQLCLI --cases DIR [CASE...]

With no CASE, every folder of DIR runs.  The exit status is 0 when every
case gives its expected text, 1 otherwise, 2 for a usage error.
"""

import argparse
import difflib
import os
import subprocess
import sys
import tempfile

USER = "DBA"
PASSWORD = "reprotest"
FILES = ("schema.sql", "script.sql", "expected.txt")
TIMEOUT = 600


def run_case(mk, cli, folder):
    """Returns None when the case gives its expected text, else a report."""
    name = os.path.basename(folder)
    missing = [f for f in FILES if not os.path.isfile(os.path.join(folder, f))]
    if missing:
        return "%s: missing %s" % (name, ", ".join(missing))
    env = dict(os.environ, OZSQL_PASSWORD=PASSWORD)
    with tempfile.TemporaryDirectory(prefix="repro-") as work:
        db = os.path.join(work, "case.db")
        try:
            made = subprocess.run([mk, "--dba", USER, db, os.path.join(folder, "schema.sql")], cwd=work, env=env,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            return "%s: ozsqlmk did not end within %d seconds" % (name, TIMEOUT)
        if made.returncode != 0:
            return "%s: ozsqlmk failed with status %d:\n%s" % (name, made.returncode,
                                                                made.stdout.decode("utf-8", "replace"))
        with open(os.path.join(folder, "script.sql"), "rb") as script:
            try:
                ran = subprocess.run([cli, "--user", USER, db], cwd=work, env=env, stdin=script,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=TIMEOUT)
            except subprocess.TimeoutExpired:
                return "%s: ozsqlcli did not end within %d seconds" % (name, TIMEOUT)
    got = ran.stdout.decode("utf-8", "replace")
    with open(os.path.join(folder, "expected.txt"), "rb") as f:
        expected = f.read().decode("utf-8", "replace")
    if got == expected:
        return None
    diff = difflib.unified_diff(expected.splitlines(True), got.splitlines(True),
                                "%s/expected.txt" % name, "%s (ozsqlcli, status %d)" % (name, ran.returncode))
    text = "".join(line if line.endswith("\n") else line + "\n\\ no newline at end\n" for line in diff)
    return "%s: the output differs from expected.txt\n%s" % (name, text)


def main(argv):
    parser = argparse.ArgumentParser(description="Run the SQL cases of a folder through ozsqlmk and ozsqlcli.")
    parser.add_argument("--mk", required=True, help="the ozsqlmk program")
    parser.add_argument("--cli", required=True, help="the ozsqlcli program")
    parser.add_argument("--cases", required=True, help="the folder of cases")
    parser.add_argument("names", nargs="*", help="cases to run (default: all)")
    args = parser.parse_args(argv)
    # The programs run in each case's temporary folder: absolute paths.
    args.mk, args.cli, args.cases = (os.path.abspath(p) for p in (args.mk, args.cli, args.cases))
    for program in (args.mk, args.cli):
        if not os.access(program, os.X_OK):
            print("repro: no program %s" % program, file=sys.stderr)
            return 2
    if not os.path.isdir(args.cases):
        print("repro: no folder %s" % args.cases, file=sys.stderr)
        return 2
    names = args.names or sorted(d for d in os.listdir(args.cases) if os.path.isdir(os.path.join(args.cases, d)))
    if not names:
        print("repro: no case in %s" % args.cases, file=sys.stderr)
        return 1
    failed = []
    for name in names:
        folder = os.path.join(args.cases, name)
        if not os.path.isdir(folder):
            report = "%s: no such case" % name
        else:
            report = run_case(args.mk, args.cli, folder)
        if report:
            failed.append(name)
            print("FAIL " + report, flush=True)
        else:
            print("ok   " + name, flush=True)
    print("%d of %d cases as expected" % (len(names) - len(failed), len(names)))
    if failed:
        print("failed: " + " ".join(failed))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
