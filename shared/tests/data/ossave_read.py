#!/usr/bin/python3
# Reads files made by the save-as writers with independent readers and
# prints their rows, one line per row, cells separated by tabs.  In a cell,
# backslash, tab, CR and LF are written \\ \t \r \n, and a null is \N.
# Numbers that readers give as floats are printed by repr, whole ones
# without ".0".
#
#   ossave_read.py csv FILE        Python's csv module (comma-separated)
#   ossave_read.py tsv FILE        Python's csv module (tab-separated)
#   ossave_read.py dbf FILE        dbfread
#   ossave_read.py xls FILE        xlrd
#   ossave_read.py sql FILE TABLE  sqlite3 runs the script, then the rows
#   ossave_read.py soffice PROFILE OUTDIR FILE...
#                                  LibreOffice converts every file to CSV
#                                  in one call; prints "== name" before the
#                                  rows of each result, read by the csv
#                                  module ("!missing PACKAGE" in place of
#                                  the rows when a part it needs is absent)
# Exit status 3: the reader is not installed.
import csv
import datetime
import os
import shutil
import subprocess
import sys


def cell(v):
    if v is None:
        return "\\N"
    if isinstance(v, bool):
        v = str(v)
    elif isinstance(v, float):
        v = str(int(v)) if v.is_integer() and abs(v) < 1e15 else repr(v)
    elif isinstance(v, (datetime.date, datetime.datetime, datetime.time)):
        v = v.isoformat()
    else:
        v = str(v)
    return (v.replace("\\", "\\\\").replace("\t", "\\t").replace("\r", "\\r")
            .replace("\n", "\\n"))


def show(rows):
    for r in rows:
        print("\t".join(cell(v) for v in r))


def read_csv(path, delimiter):
    with open(path, newline="", encoding="latin-1") as f:
        return list(csv.reader(f, delimiter=delimiter))


def missing(what):
    print("missing: " + what, file=sys.stderr)
    sys.exit(3)


def main():
    kind = sys.argv[1]
    if kind in ("csv", "tsv"):
        show(read_csv(sys.argv[2], "," if kind == "csv" else "\t"))
    elif kind == "dbf":
        try:
            import dbfread
        except ImportError:
            missing("python3-dbfread")
        table = dbfread.DBF(sys.argv[2], encoding="latin-1", char_decode_errors="strict")
        show([list(r.values()) for r in table])
        print("== fields")
        show([[f.name, f.type, f.length] for f in table.fields])
    elif kind == "xls":
        try:
            import xlrd
        except ImportError:
            missing("python3-xlrd")
        book = xlrd.open_workbook(sys.argv[2], logfile=open(os.devnull, "w"))
        sheet = book.sheet_by_index(0)
        rows = []
        for r in range(sheet.nrows):
            row = []
            for c in range(sheet.ncols):
                x = sheet.cell(r, c)
                row.append(None if x.ctype == xlrd.XL_CELL_EMPTY else x.value)
            rows.append(row)
        show(rows)
    elif kind == "sql":
        exe = shutil.which("sqlite3")
        if not exe:
            missing("sqlite3")
        db = sys.argv[2] + ".db"
        with open(sys.argv[2], "rb") as script:
            subprocess.run([exe, "-bail", db], stdin=script, check=True)
        # One value a line, in the script's own quoting, so that types show.
        out = subprocess.run([exe, "-batch", "-noheader", "-separator", "\x1f", "-newline", "\x1e",
                              "-nullvalue", "\x1d", db,
                              'SELECT * FROM "%s" ORDER BY rowid' % sys.argv[3].replace('"', '""')],
                             check=True, capture_output=True).stdout.decode("latin-1")
        os.remove(db)
        rows = [[None if c == "\x1d" else c for c in line.split("\x1f")]
                for line in out.split("\x1e") if line]
        show(rows)
    elif kind == "soffice":
        exe = shutil.which("soffice")
        if not exe:
            missing("libreoffice-calc-nogui")
        profile, outdir, files = sys.argv[2], sys.argv[3], sys.argv[4:]
        # Calc opens dBASE files through the database drivers' dBASE driver.
        program = os.path.dirname(os.path.realpath(exe))
        no_dbase = not os.path.exists(os.path.join(program, "libdbaselo.so"))
        subprocess.run([exe, "-env:UserInstallation=file://" + profile, "--headless",
                        "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false",
                        "--outdir", outdir] + files,
                       check=True, capture_output=True, timeout=120,
                       env=dict(os.environ, LC_ALL="C.UTF-8", LANG="C.UTF-8"))
        for f in files:
            name = os.path.splitext(os.path.basename(f))[0]
            print("== " + name)
            if no_dbase and f.lower().endswith(".dbf"):
                print("!missing libreoffice-base-drivers")
                continue
            result = os.path.join(outdir, name + ".csv")
            if os.path.exists(result):
                show(read_csv(result, ","))
    else:
        sys.exit(2)


main()
