#!/usr/bin/env python3
"""Tests of the include check (check_includes.py) on small trees of their own.

Each test writes a tiny tree into a temporary folder: a table of floors, a
CMakeLists.txt with its include roots and a few sources, then runs the check
on it as CTest runs it on ours.  Run by CTest as include_floors_check.
"""
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_includes.py")

TABLE = """\
# Three floors, low < mid < top; tests may include the test support.
test folders: tests tests_*
test support: support
scan: low mid top support
support
low
mid : low
gen = mid/gen : low
generated: gen/made.h gen
top = top top/include : mid gen
# The tests of low build their fixtures with top's contract (not with mid).
low.tests : top
"""

CMAKE = """\
add_library(low SHARED low/low.cpp)
target_include_directories(low PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_include_directories(top PUBLIC
                           ${CMAKE_CURRENT_SOURCE_DIR}/top/include  # the top's contract
                           ${CMAKE_BINARY_DIR}/generated)
"""

CLEAN = {
    "low/low.h": '#pragma once\n#include <stdio.h>\n#include "stdint.h"\n',
    "low/low.cpp": '#include "low/low.h"\n#include "near.h"\n',
    "low/near.h": "#pragma once\n",
    "mid/mid.cpp": '#include "low/low.h"\n#include "mid/mid.h"\n',
    "mid/mid.h": '#pragma once\n#include "low/low.h"\n',
    "top/top.cpp": '#include "mid/mid.h"\n#include "low/low.h"\n#include "topapi.h"\n#include "gen/made.h"\n',
    "top/include/topapi.h": "#pragma once\n",
    "low/tests/low_test.cpp": '#include "low/low.h"\n#include "support/kvtest.h"\n',
    "support/kvtest.h": "#pragma once\n",
}


class IncludeCheck(unittest.TestCase):
    def tree(self, extra=None, table=TABLE, drop=()):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        files = dict(CLEAN, **(extra or {}))
        files["floors.txt"] = table
        files["CMakeLists.txt"] = CMAKE
        for rel, text in files.items():
            if rel in drop:
                continue
            path = os.path.join(tmp.name, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        return tmp.name

    def check(self, top, *args):
        p = subprocess.run([sys.executable, SCRIPT, "--root", top, "--table", os.path.join(top, "floors.txt"), *args],
                           capture_output=True, text=True)
        return p.returncode, p.stdout, p.stderr

    def test_clean_tree_passes(self):
        rc, out, err = self.check(self.tree())
        self.assertEqual(rc, 0, out + err)
        self.assertIn("all with the floors", out)

    def test_upward_include_fails_with_file_and_line(self):
        top = self.tree({"low/low.cpp": '#include "low/low.h"\n\n#include "mid/mid.h"\n'})
        rc, out, _ = self.check(top)
        self.assertEqual(rc, 1)
        self.assertEqual(out.strip(), "low/low.cpp:3: low may not include mid (mid/mid.h)")

    def test_header_is_where_the_file_lies(self):
        # "topapi.h" is found only through the root CMakeLists.txt declares.
        rc, out, _ = self.check(self.tree({"mid/mid.cpp": '#include "topapi.h"\n'}))
        self.assertEqual(rc, 1)
        self.assertIn("mid/mid.cpp:1: mid may not include top (top/include/topapi.h)", out)

    def test_the_includers_folder_comes_first(self):
        # top/include/near.h would be an upward include, but low/near.h is read.
        top = self.tree({"top/include/near.h": "#pragma once\n"})
        rc, out, err = self.check(top)
        self.assertEqual(rc, 0, out + err)

    def test_floors_carry_on_downward(self):
        # top names only mid; low is below mid.
        rc, out, err = self.check(self.tree({"top/more.cpp": '#include "low/near.h"\n'}))
        self.assertEqual(rc, 0, out + err)

    def test_a_test_may_include_its_floor_and_the_support_only(self):
        top = self.tree({"low/tests_more/up_test.cpp": '#include "support/kvtest.h"\n#include "mid/mid.h"\n'})
        rc, out, _ = self.check(top)
        self.assertEqual(rc, 1)
        self.assertEqual(out.strip(), "low/tests_more/up_test.cpp:2: low.tests may not include mid (mid/mid.h)")

    def test_a_tests_row_adds_only_what_it_names(self):
        top = self.tree({"low/tests/fixture_test.cpp": '#include "topapi.h"\n#include "mid/mid.h"\n'})
        rc, out, _ = self.check(top)
        self.assertEqual(rc, 1)
        self.assertEqual(out.strip(), "low/tests/fixture_test.cpp:2: low.tests may not include mid (mid/mid.h)")

    def test_nothing_but_a_test_includes_a_test(self):
        top = self.tree({"top/top.cpp": '#include "low/tests/fixture.h"\n', "low/tests/fixture.h": "#pragma once\n"})
        rc, out, _ = self.check(top)
        self.assertEqual(rc, 1)
        self.assertIn("top/top.cpp:1: top may not include low.tests (low/tests/fixture.h)", out)

    def test_generated_header_belongs_to_its_component(self):
        rc, out, _ = self.check(self.tree({"low/low.cpp": '#include "gen/made.h"\n'}))
        self.assertEqual(rc, 1)
        self.assertIn("low/low.cpp:1: low may not include gen (gen/made.h, generated)", out)

    def test_file_in_no_component_fails(self):
        rc, out, _ = self.check(self.tree({"low2/stray.cpp": ""},
                                          table=TABLE.replace("scan: ", "scan: low2 ")))
        self.assertEqual(rc, 1)
        self.assertIn("low2/stray.cpp: no component of the table holds this file", out)

    def test_ambiguous_include_fails(self):
        top = self.tree({"top/include/low/low.h": "#pragma once\n"})
        rc, out, _ = self.check(top)
        self.assertEqual(rc, 1)
        self.assertIn('"low/low.h" is low/low.h but also names top/include/low/low.h', out)

    def test_draw_counts_and_flags(self):
        top = self.tree({"low/low.cpp": '#include "mid/mid.h"\n#include "mid/mid.h"\n'})
        rc, out, _ = self.check(top, "--draw")
        self.assertEqual(rc, 0)
        lines = out.splitlines()
        low = lines.index(next(l for l in lines if l.startswith("low ")))
        self.assertRegex(lines[low + 1], r"^    mid +2   <-- not in the table$")
        mid = lines.index(next(l for l in lines if l.startswith("mid ")))
        self.assertRegex(lines[mid + 1], r"^    low +2$")

    def test_unknown_component_in_table_is_refused(self):
        rc, _, err = self.check(self.tree(table=TABLE + "bottom : nowhere\n"))
        self.assertEqual(rc, 2)
        self.assertIn("unknown component nowhere", err)


if __name__ == "__main__":
    unittest.main()
