#!/usr/bin/env python3
"""The include check: every #include "..." of the tree against the floors of the house.

    scripts/check_includes.py            check; exit status 1 on an include against the floors
    scripts/check_includes.py --draw     print the house as the tree has it (no failure)
    scripts/check_includes.py --roots    print the include roots read from the build files

The floors, the components and what each may include are declared in one table
beside this script (include_floors.txt; its format is described at its top).
Each quoted include is resolved to a file of the tree as the compiler would:
relative to the including file's folder first, then through the include roots
that the build's CMake files declare (target_include_directories and
include_directories with source-tree paths).  The component of a header is
where that file really lies.  An include that resolves to no file of the tree
(a system header, a header generated into the build tree) is ignored, unless
the table declares it as a generated header of a component.

Only the Python 3 standard library is used.
"""

import argparse
import fnmatch
import os
import re
import sys
from collections import defaultdict

SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp", ".def", ".inc", ".y")
INCLUDE_RE = re.compile(r'^\s*#\s*include\s*"([^"\n]+)"')
CMAKE_CALL_RE = re.compile(r"\b(target_include_directories|include_directories|set)\s*\(", re.I)


class TableError(Exception):
    pass


class Table:
    """The table of floors: components, what each may include, how tests are treated."""

    def __init__(self):
        self.order = []            # component names, lowest floor first (table order)
        self.prefixes = {}         # name -> [path prefix]
        self.allowed = {}          # name -> [names it may include directly]
        self.test_extra = {}       # name -> [more names its tests may include]
        self.test_folders = ["tests"]
        self.test_support = []     # names every test may include
        self.generated = {}        # include text -> name
        self.scan = []             # folders whose every source must lie in a component
        self.prefix_owner = {}     # prefix -> name
        self.at = 0                # the table's line of the statement being read
        self.where = {}            # row name -> its line
        self._closure = {}

    @staticmethod
    def read(path):
        t = Table()
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
        statement, first = "", 0
        for lineno, raw in enumerate(lines, 1):
            line = raw.split("#", 1)[0].strip()
            if not statement:
                first = lineno
            more = line.endswith("\\")
            statement += " " + (line[:-1] if more else line)
            if more and lineno < len(lines):
                continue
            statement, line = "", statement.strip()
            if not line:
                continue
            try:
                t.at = first
                t._line(line)
            except TableError as e:
                raise TableError(f"{path}:{first}: {e}") from None
        t._finish(path)
        return t

    def _line(self, line):
        key, sep, rest = line.partition(":")
        words = rest.split()
        key = key.strip()
        if key in ("test folders", "test support", "generated", "scan"):
            if key == "test folders":
                self.test_folders = words
            elif key == "test support":
                self.test_support = words
            elif key == "scan":
                self.scan = [w.strip("/") for w in words]
            else:
                if len(words) != 2:
                    raise TableError("generated: wants an include text and a component")
                self.generated[words[0]] = words[1]
            return
        name, eq, prefixes = key.partition("=")
        name = name.strip()
        if not name or " " in name:
            raise TableError(f"cannot read the row '{line}'")
        self.where.setdefault(name, self.at)
        if name.endswith(".tests"):
            if eq:
                raise TableError(f"{name}: a tests row names no folders")
            self.test_extra.setdefault(name[: -len(".tests")], []).extend(words)
            return
        if name in self.prefixes:
            raise TableError(f"{name}: declared twice")
        plist = [p.strip("/") for p in prefixes.split()] if eq else [name.strip("/")]
        self.order.append(name)
        self.prefixes[name] = plist
        self.allowed[name] = words
        for p in plist:
            if p in self.prefix_owner:
                raise TableError(f"{p}: a folder of both {self.prefix_owner[p]} and {name}")
            self.prefix_owner[p] = name

    def _finish(self, path):
        names = set(self.order)
        refs = [(n, a) for n in self.order for a in self.allowed[n]]
        refs += [(n + ".tests", a) for n, l in self.test_extra.items() for a in l]
        refs += [("test support", a) for a in self.test_support]
        refs += [("generated", n) for n in self.generated.values()]
        for who, a in refs:
            if self.base_of(a) not in names:
                at = f"{path}:{self.where[who]}" if who in self.where else path
                raise TableError(f"{at}: {who} names the unknown component {a}")
        for n in self.test_extra:
            if n not in names:
                raise TableError(f"{path}:{self.where[n + '.tests']}: {n}.tests: no component {n}")

    @staticmethod
    def base_of(name):
        return name[: -len(".tests")] if name.endswith(".tests") else name

    def direct(self, name):
        """What a row lets `name` include, before carrying on."""
        if not name.endswith(".tests"):
            return self.allowed[name]
        base = self.base_of(name)
        below = [n + ".tests" for n in sorted(self.closure(base)) if not n.endswith(".tests")]
        return [base] + below + self.test_support

    def closure(self, name):
        """Everything `name` may include: what its row names and, in turn, what theirs do.
        What a NAME.tests row adds does not carry on: a test may use a fixture builder of a
        higher floor without the floors that builder stands on."""
        if name not in self._closure:
            seen, todo = set(), [name]
            while todo:
                n = todo.pop()
                for m in self.direct(n):
                    if m not in seen:
                        seen.add(m)
                        todo.append(m)
                if n.endswith(".tests"):
                    seen.update(self.test_extra.get(self.base_of(n), []))
            self._closure[name] = seen
        return self._closure[name]

    def component_of(self, rel):
        """The component a tree-relative path lies in ("NAME.tests" for its tests), or None."""
        parts = rel.split("/")
        for i in range(len(parts), 0, -1):
            name = self.prefix_owner.get("/".join(parts[:i]))
            if name is not None:
                below = parts[i:-1]
                if any(fnmatch.fnmatch(seg, pat) for seg in below for pat in self.test_folders):
                    return name + ".tests"
                return name
        return None

    def may_include(self, includer, included):
        return includer == included or included in self.closure(includer)

    def floor_index(self, name):
        base = self.base_of(name)
        return (self.order.index(base) if base in self.order else len(self.order), name)


def skip_dir(path, name):
    return name.startswith(".") or os.path.exists(os.path.join(path, name, "CMakeCache.txt"))


def cmake_files(top):
    for dirpath, dirnames, filenames in os.walk(top):
        dirnames[:] = sorted(d for d in dirnames if not skip_dir(dirpath, d))
        for f in sorted(filenames):
            if f == "CMakeLists.txt" or f.endswith(".cmake"):
                yield os.path.join(dirpath, f)


def cmake_args(text, start):
    """The arguments of the CMake call whose '(' ends at `start`, and where it ends."""
    depth, i, args, cur, quoted = 1, start, [], "", False
    while i < len(text) and depth:
        c = text[i]
        if quoted:
            if c == '"':
                quoted = False
            else:
                cur += c
        elif c == '"':
            quoted = True
        elif c == "#":
            i = text.find("\n", i)
            if i < 0:
                break
            continue
        elif c == "(":
            depth += 1
            cur += c
        elif c == ")":
            depth -= 1
            if depth:
                cur += c
        elif c.isspace():
            if cur:
                args.append(cur)
            cur = ""
        else:
            cur += c
        i += 1
    if cur:
        args.append(cur)
    return args, i


def include_roots(top, skipped=None):
    """The source-tree folders that the build files name as include directories.
    An argument that names the build tree (or a variable this reader does not
    know) is left out, and listed in `skipped` when one is given."""
    keywords = {"PUBLIC", "PRIVATE", "INTERFACE", "SYSTEM", "BEFORE", "AFTER"}
    roots = []
    for path in cmake_files(top):
        here = os.path.dirname(path)
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        known = {"CMAKE_SOURCE_DIR": top, "PROJECT_SOURCE_DIR": top, "CMAKE_CURRENT_SOURCE_DIR": here,
                 "CMAKE_CURRENT_LIST_DIR": here}

        def expand(a):
            a = re.sub(r"^\$<BUILD_INTERFACE:(.*)>$", r"\1", a)
            return re.sub(r"\$\{(\w+)\}", lambda v: known.get(v.group(1), v.group(0)), a)

        for m in CMAKE_CALL_RE.finditer(text):
            line_start = text.rfind("\n", 0, m.start()) + 1
            if "#" in text[line_start : m.start()]:
                continue
            args, _ = cmake_args(text, m.end())
            call = m.group(1).lower()
            if call == "set":         # set(NAME value): a folder later calls may name
                if len(args) == 2 and "$" not in expand(args[1]):
                    known[args[0]] = os.path.normpath(os.path.join(here, expand(args[1])))
                continue
            if call == "target_include_directories":
                args = args[1:]
            for a in args:
                if a.upper() in keywords:
                    continue
                e = expand(a)
                if "$" in e:
                    if skipped is not None:
                        skipped.append(f"{os.path.relpath(path, top)}: {a}")
                    continue
                d = os.path.normpath(os.path.join(here, e))
                if os.path.isdir(d) and (d == top or d.startswith(top + os.sep)) and d not in roots:
                    roots.append(d)
    return roots


def sources(top):
    for dirpath, dirnames, filenames in os.walk(top):
        dirnames[:] = sorted(d for d in dirnames if not skip_dir(dirpath, d))
        for f in sorted(filenames):
            if f.endswith(SOURCE_SUFFIXES):
                yield os.path.join(dirpath, f)


def includes_of(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        for lineno, line in enumerate(f, 1):
            m = INCLUDE_RE.match(line)
            if m:
                yield lineno, m.group(1)


class Resolver:
    def __init__(self, top, roots):
        self.top, self.roots, self.cache = top, roots, {}

    def inside(self, path):
        return path.startswith(self.top + os.sep)

    def resolve(self, including, text):
        """The file the compiler reads for `#include "text"` in `including`, and other
        files of the tree that the same text names through other roots."""
        here = os.path.normpath(os.path.join(os.path.dirname(including), text))
        if os.path.isfile(here):
            return (here, []) if self.inside(here) else (None, [])
        if text not in self.cache:
            found = []
            for r in self.roots:
                p = os.path.normpath(os.path.join(r, text))
                if os.path.isfile(p) and self.inside(p) and p not in found:
                    found.append(p)
            self.cache[text] = (found[0], found[1:]) if found else (None, [])
        return self.cache[text]


def main(argv=None):
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description="Check every quoted #include against the floors of the house.")
    ap.add_argument("--root", default=os.path.dirname(here), help="the source tree (default: the one of this script)")
    ap.add_argument("--table", default=os.path.join(here, "include_floors.txt"), help="the table of floors")
    ap.add_argument("--draw", action="store_true", help="print each component's includes with counts")
    ap.add_argument("--roots", action="store_true", help="print the include roots read from the build files")
    args = ap.parse_args(argv)

    top = os.path.realpath(args.root)
    try:
        table = Table.read(args.table)
    except (OSError, TableError) as e:
        print(f"check_includes: {e}", file=sys.stderr)
        return 2
    skipped = []
    roots = include_roots(top, skipped)
    if args.roots:
        for r in roots:
            print(os.path.relpath(r, top))
        for a in skipped:
            print(f"# left out (the build tree, or a variable not known here): {a}")
        return 0

    def rel(p):
        return os.path.relpath(p, top).replace(os.sep, "/")

    resolver = Resolver(top, roots)
    problems = []                    # (file, line, message)
    edges = defaultdict(int)         # (includer, included) -> count
    seen = set()
    unresolved = 0
    for path in sources(top):
        r = rel(path)
        comp = table.component_of(r)
        if comp is None:
            if any(r.startswith(s + "/") for s in table.scan):
                problems.append((r, 0, "no component of the table holds this file"))
            continue
        seen.add(comp)
        for lineno, text in includes_of(path):
            target, others = resolver.resolve(path, text)
            if target is None:
                incd = table.generated.get(text)
                if incd is None:
                    unresolved += 1
                    continue
                shown = f"{text}, generated"
            else:
                shown = rel(target)
                incd = table.component_of(shown)
                if others:
                    names = ", ".join(rel(o) for o in others)
                    problems.append((r, lineno, f'"{text}" is {shown} but also names {names}: '
                                                f"which one is read depends on the target's include order"))
                if incd is None:
                    problems.append((r, lineno, f"{comp} includes {shown}, which no component of the table holds"))
                    continue
            edges[(comp, incd)] += 1
            seen.add(incd)
            if not table.may_include(comp, incd):
                problems.append((r, lineno, f"{comp} may not include {incd} ({shown})"))

    if args.draw:
        draw(table, edges, seen)
        return 0
    for f, line, msg in problems:
        print(f"{f}:{line}: {msg}" if line else f"{f}: {msg}")
    total = sum(edges.values())
    if problems:
        per = defaultdict(int)
        for f, _, _ in problems:
            per[table.component_of(f) or f] += 1
        worst = ", ".join(f"{n} {c}" for n, c in sorted(per.items(), key=lambda x: table.floor_index(x[0])))
        print(f"check_includes: {len(problems)} of {total} includes against the floors ({worst});"
              f" see HACKING.md", file=sys.stderr)
        return 1
    print(f"check_includes: {total} includes, all with the floors ({unresolved} outside the tree)")
    return 0


def draw(table, edges, seen):
    """The house as the tree has it: each component, lowest first, with what it includes."""
    out = defaultdict(dict)
    for (a, b), n in edges.items():
        out[a][b] = n
    for comp in sorted(seen, key=table.floor_index):
        row = out.get(comp, {})
        own = row.get(comp, 0)
        base = table.base_of(comp)
        where = " ".join(table.prefixes.get(base, [])) or "-"
        head = f"{comp}  [{where}]" + (f"  ({own} within)" if own else "")
        print(head)
        for other in sorted((o for o in row if o != comp), key=table.floor_index):
            flag = "" if table.may_include(comp, other) else "   <-- not in the table"
            print(f"    {other:<32} {row[other]:5d}{flag}")
    bad = sum(n for (a, b), n in edges.items() if not table.may_include(a, b))
    print(f"\n{sum(edges.values())} includes between and within components; {bad} not in the table")


if __name__ == "__main__":
    sys.exit(main())
