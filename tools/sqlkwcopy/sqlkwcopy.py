#!/usr/bin/env python3
"""Writes kvutil's copy of the SQL engine's keyword list.

kvutil's SQL script writer quotes a name that is a keyword of the engine, but
kvutil stands below the engine and includes nothing of db/.  So the engine's
list (the header that defines KW_TEXT_COUNT and kw_texts[]) stays the one
source, and the build writes from it a header of kvutil's own:

  kvutil/sqlkwtexts.h   OSSAVE_SQL_KEYWORD_COUNT and ossave_sql_keywords[],
                        the same texts in the same order.

The output is rewritten only when its text changes.

usage: sqlkwcopy.py ENGINE_HEADER OUTPUT_HEADER
"""
import os
import re
import sys


def fail(message):
    sys.stderr.write("sqlkwcopy: %s\n" % message)
    sys.exit(1)


def read_keywords(path):
    """The keyword texts of the engine's header, checked against its count."""
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read()
    except OSError as e:
        fail(f"cannot read {path}: {e}")
    count = re.search(r"#\s*define\s+KW_TEXT_COUNT\s+(\d+)", text)
    body = re.search(r"\bkw_texts\s*\[[^\]]*\]\s*=\s*\{(.*?)\};", text, re.S)
    if not count or not body:
        fail(f"{path}: no KW_TEXT_COUNT or kw_texts[] = {{...}}; found")
    # Drop comments, then take every string literal (the texts are plain words).
    items = re.sub(r"//[^\n]*|/\*.*?\*/", "", body.group(1), flags=re.S)
    words = re.findall(r'"([^"\\\n]*)"', items)
    if len(words) != int(count.group(1)):
        fail(f"{path}: {len(words)} texts, but KW_TEXT_COUNT is {count.group(1)}")
    return words


def main(argv):
    if len(argv) != 3:
        fail("usage: sqlkwcopy.py ENGINE_HEADER OUTPUT_HEADER")
    source, output = argv[1], argv[2]
    words = read_keywords(source)
    lines = [
        "// kvutil's copy of the SQL engine's keyword texts, written at build time by",
        "// tools/sqlkwcopy/sqlkwcopy.py from the engine's list: edit that list, not this.",
        "#pragma once",
        "",
        f"#define OSSAVE_SQL_KEYWORD_COUNT {len(words)}",
        "",
        "static constexpr const char* const ossave_sql_keywords[OSSAVE_SQL_KEYWORD_COUNT] = {",
    ]
    row = []
    for w in words:
        row.append(f'"{w}",')
        if len(" ".join(row)) > 88:
            lines.append("    " + " ".join(row))
            row = []
    if row:
        lines.append("    " + " ".join(row))
    lines += ["};", ""]
    text = "\n".join(lines)
    try:
        with open(output, encoding="utf-8") as f:
            if f.read() == text:
                return 0
    except OSError:
        pass
    os.makedirs(os.path.dirname(os.path.abspath(output)), exist_ok=True)
    with open(output + ".tmp", "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(output + ".tmp", output)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
