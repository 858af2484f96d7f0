#!/usr/bin/env python3
"""Builds the SQL parser's tables from the grammar file.

GNU bison computes the LALR(1) automaton of the grammar (its --xml report;
bison's own parser output is not used).  This program reads that report and
the grammar file itself (for the token codes and the actions) and writes:

  parse_tables.cpp     the comb-packed action/goto table (check/next), rule
                       lengths and left-hand sides, the start state, and
                       parse_reduce: one case per rule with its action;
  sqlgrammar_rules.h   the rule enum.

Encoding (the driver's, parser.h): row of state s for symbol x at slot s + x
when check[s + x] == x; symbols: tokens 0-455, 456 default action, 457 row
link, nonterminals from 458; entries: 3 accept, below SIZE a shift (the
state's offset), SIZE + r reduce rule r, SIZE + rules no action.

usage: sqlgram.py BISON GRAMMAR OUTDIR
"""
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

DEFAULT_SYMBOL = 456
LINK_SYMBOL = 457
FIRST_NONTERMINAL = 458
ACCEPT = 3


def fail(message):
    sys.stderr.write("sqlgram: %s\n" % message)
    sys.exit(1)


def read_grammar(path):
    """The token codes and, in order, the rules (lhs, rhs symbols, action)."""
    text = open(path).read()
    parts = text.split("\n%%\n")
    if len(parts) < 2:
        fail("no rules section")
    codes = {}
    for m in re.finditer(r"^%token\s+(\w+)\s*/\*\s*(\d+)\s*\*/", parts[0], re.M):
        codes[m.group(1)] = int(m.group(2))
    rules = []
    body = parts[1]
    i, n = 0, len(body)
    lhs, rhs, action, expect_lhs = None, [], None, True

    def finish():
        rules.append((lhs, list(rhs), action))

    while i < n:
        c = body[i]
        if c.isspace():
            i += 1
        elif body.startswith("/*", i):
            i = body.index("*/", i) + 2
        elif c == "{":
            depth, j = 0, i
            while True:
                if body[j] == "{":
                    depth += 1
                elif body[j] == "}":
                    depth -= 1
                    if depth == 0:
                        break
                j += 1
            action = body[i + 1:j].strip()
            i = j + 1
        elif c == "'":
            rhs.append(body[i:i + 3])
            i += 3
        elif c == ":":
            i += 1
        elif c == "|":
            finish()
            rhs, action = [], None
            i += 1
        elif c == ";":
            finish()
            rhs, action, expect_lhs = [], None, True
            i += 1
        else:
            m = re.compile(r"%?[A-Za-z_][A-Za-z0-9_\-]*").match(body, i)
            if not m:
                fail("unexpected %r in the rules" % body[i:i + 20])
            word = m.group(0)
            i = m.end()
            if expect_lhs:
                lhs, expect_lhs = word, False
            elif word == "%empty":
                pass
            elif word == "%prec":
                m = re.compile(r"\s*(\w+)").match(body, i)
                i = m.end()
            else:
                rhs.append(word)
    return codes, rules


def run_bison(bison, grammar):
    folder = tempfile.mkdtemp(prefix="sqlgram")
    report = os.path.join(folder, "report.xml")
    result = subprocess.run([bison, "-Wall", "-Werror", "--xml=" + report,
                             "-o", os.path.join(folder, "unused.c"), grammar],
                            capture_output=True, text=True)
    if result.returncode != 0:
        fail("bison failed:\n" + result.stderr)
    tree = ET.parse(report)
    for f in os.listdir(folder):
        os.remove(os.path.join(folder, f))
    os.rmdir(folder)
    return tree.getroot()


def terminal_code(name, codes):
    if name == "$end":
        return 0
    if len(name) == 3 and name[0] == "'" and name[2] == "'":
        return ord(name[1])
    if name in codes:
        return codes[name]
    return None  # bison's own error and undefined tokens


def build(bison, grammar):
    codes, my_rules = read_grammar(grammar)
    root = run_bison(bison, grammar)
    g = root.find("grammar")
    nonterminals = [nt.get("name") for nt in g.find("nonterminals")]
    nonterminals = [x for x in nonterminals if x != "$accept"]
    nt_code = {name: FIRST_NONTERMINAL + i for i, name in enumerate(nonterminals)}
    rules = []
    for r in g.find("rules"):
        number = int(r.get("number"))
        lhs = r.find("lhs").text
        rhs = [s.text for s in r.find("rhs") if s.tag == "symbol"]
        rules.append((number, lhs, rhs))
    if len(rules) != len(my_rules) + 1:
        fail("rule count differs from bison's (%d, %d)" % (len(my_rules) + 1, len(rules)))
    for (number, lhs, rhs), (mlhs, mrhs, _) in zip(rules[1:], my_rules):
        if lhs != mlhs or rhs != mrhs:
            fail("rule %d differs from bison's: %s" % (number, lhs))
    rule_count = len(rules)

    states = {}
    accept_states = set()
    for st in root.find("automaton"):
        number = int(st.get("number"))
        actions = st.find("actions")
        row = {}
        for t in actions.find("transitions"):
            sym = t.get("symbol")
            target = int(t.get("state"))
            if t.get("type") == "shift":
                code = terminal_code(sym, codes)
                if code is None:
                    continue
                row[code] = ("shift", target)
            else:
                row[nt_code[sym]] = ("shift", target)
        default = None
        for red in actions.find("reductions"):
            if red.get("enabled") == "false":
                continue
            rule = red.get("rule")
            sym = red.get("symbol")
            if rule == "accept":
                accept_states.add(number)
                continue
            if sym == "$default":
                default = ("reduce", int(rule))
            else:
                code = terminal_code(sym, codes)
                if code is not None:
                    row[code] = ("reduce", int(rule))
        for e in actions.find("errors"):
            code = terminal_code(e.get("symbol"), codes)
            if code is not None:
                row[code] = ("none", 0)
        row[DEFAULT_SYMBOL] = default if default else ("none", 0)
        states[number] = row
    # The shift of the end of text into the accepting state is the accept.
    for row in states.values():
        for sym, (kind, target) in list(row.items()):
            if kind == "shift" and target in accept_states:
                row[sym] = ("accept", 0)
    for number in accept_states:
        del states[number]

    # Rows that repeat most of another row's entries keep only the
    # difference and a link to it (an entry the other row has and this one
    # lacks is hidden with "none").
    rows = {s: dict(r) for s, r in states.items()}
    links = {}
    postings = {}
    bases = []
    for s in sorted(states, key=lambda s: (-len(states[s]), s)):
        row = states[s]
        counts = {}
        for item in row.items():
            if item[0] == DEFAULT_SYMBOL:
                continue
            for b in postings.get(item, ()):
                counts[b] = counts.get(b, 0) + 1
        best, best_cost = None, len(row)
        for b, shared in counts.items():
            base = states[b]
            cost = len(row) - shared + (len(base) - 1 - shared) + 2
            if cost < best_cost:
                best, best_cost = b, cost
        if best is not None and best_cost + 4 <= len(row):
            base = states[best]
            own = {x: v for x, v in row.items() if base.get(x) != v or x == DEFAULT_SYMBOL}
            for x in base:
                if x not in row and x != DEFAULT_SYMBOL:
                    own[x] = ("none", 0)
            own[LINK_SYMBOL] = ("link", best)
            rows[s] = own
            links[s] = best
        else:
            bases.append(s)
            for item in row.items():
                postings.setdefault(item, []).append(s)

    # Comb packing, first fit, largest rows first.
    order = sorted(rows, key=lambda s: (-len(rows[s]), s))
    used = bytearray(1 << 17)
    offsets = {}
    taken_offsets = set()
    low = 0
    for s in order:
        symbols = sorted(rows[s])
        o = max(0, low - symbols[0])
        while True:
            if o != ACCEPT and o not in taken_offsets and all(not used[o + x] for x in symbols):
                break
            o += 1
        offsets[s] = o
        taken_offsets.add(o)
        for x in symbols:
            used[o + x] = 1
        while used[low]:
            low += 1
    size = max(offsets[s] + max(rows[s]) for s in rows) + 1
    none = size + rule_count
    if none > 32767:
        fail("tables too large for 16-bit entries (%d)" % size)
    check = [-1] * size
    nxt = [0] * size
    for s, row in rows.items():
        o = offsets[s]
        for x, (kind, arg) in row.items():
            check[o + x] = x
            if kind in ("shift", "link"):
                nxt[o + x] = offsets[arg]
            elif kind == "reduce":
                nxt[o + x] = size + arg
            elif kind == "accept":
                nxt[o + x] = ACCEPT
            else:
                nxt[o + x] = none
    # Every state's lookups through the comb give its own row back.
    for s, row in states.items():
        for x, (kind, arg) in row.items():
            t = offsets[s]
            while not (t + x < size and check[t + x] == x):
                t = nxt[t + LINK_SYMBOL]
            v = nxt[t + x]
            want = {"shift": lambda: offsets[arg], "reduce": lambda: size + arg,
                    "accept": lambda: ACCEPT, "none": lambda: none}[kind]()
            if v != want:
                fail("packing check failed in state %d" % s)
    lengths = [len(r[2]) for r in rules]
    lhs_codes = [0] + [nt_code[r[1]] for r in rules[1:]]
    texts = ["$accept: start $end"] + ["%s: %s" % (r[1], " ".join(r[2]) or "(empty)") for r in rules[1:]]
    return dict(check=check, next=nxt, size=size, rules=rule_count, start=offsets[0],
                lengths=lengths, lhs=lhs_codes, texts=texts, my_rules=my_rules,
                nonterminals=len(nonterminals), states=len(states))


def c_array(name, values, ctype="int16_t"):
    lines = []
    for i in range(0, len(values), 16):
        lines.append("    " + ", ".join(str(v) for v in values[i:i + 16]) + ",")
    return "extern const %s %s[] = {\n%s\n};\n" % (ctype, name, "\n".join(lines))


def action_code(action, length):
    if action is None:
        return "result = %s;" % ("slot[0]" if length else "0")
    code = re.sub(r"\$\$", "result", action)
    code = re.sub(r"\$(\d+)", lambda m: "slot[%d]" % (int(m.group(1)) - 1), code)
    return code


def enum_name(lhs, index):
    return "RULE_%s_%d" % (lhs.upper().replace("-", "_"), index)


def write(out, t):
    names = ["RULE_ACCEPT"]
    counter = {}
    for lhs, _, _ in t["my_rules"]:
        counter[lhs] = counter.get(lhs, 0) + 1
        names.append(enum_name(lhs, counter[lhs]))
    header = ["// Generated from sqlgrammar.y by tools/sqlgram: do not edit.",
              "#pragma once", "", "enum SqlGrammarRule {"]
    for i, n in enumerate(names):
        header.append("  %s = %d," % (n, i))
    header += ["  RULE_COUNT = %d" % len(names), "};", ""]
    open(os.path.join(out, "sqlgrammar_rules.h"), "w").write("\n".join(header))

    src = ["// Generated from sqlgrammar.y by tools/sqlgram: do not edit.",
           "// %d states, %d rules, %d nonterminals." % (t["states"], t["rules"], t["nonterminals"]),
           "#include <stdint.h>", "",
           '#include "engine/sql/parser.h"', '#include "engine/sql/ptree.h"', '#include "engine/sql/stmtrec.h"', '#include "engine/sql/procstmt.h"', '#include "engine/sql/temptable.h"',
           '#include "sqlgrammar_rules.h"', "",
           "#define S state",
           "#define P(x) ((void*)(uintptr_t)(x))",
           "#define V(p) ((uint32_t)(uintptr_t)(p))",
           "#define K(kind, node) V(ptree_set_statement_kind(S, (kind), P(node)))",
           "#define INT(x) (((IntegerNode*)P(x))->value)",
           "#define PS(kind, node) V(ptree_new_procedure_statement(S, (kind), P(node)))",
           "#define NOTIF(flag, node) V((flag) ? (void*)ptree_new_unary(S, NODE_NOT, (node)) : (void*)(node))",
           ""]
    src.append(c_array("pt_check", t["check"]))
    src.append(c_array("pt_next", t["next"]))
    src.append(c_array("pt_rule_length", t["lengths"]))
    src.append(c_array("pt_rule_lhs", t["lhs"]))
    src.append("extern const int16_t pt_size = %d;" % t["size"])
    src.append("extern const int16_t pt_rules = %d;" % t["rules"])
    src.append("extern const int16_t pt_start = %d;" % t["start"])
    src.append("extern const char* const pt_rule_text[] = {")
    for text in t["texts"]:
        src.append('    "%s",' % text.replace("\\", "\\\\").replace('"', '\\"'))
    src.append("};")
    src.append("")
    src.append("extern \"C\" uint32_t parse_reduce(ParserState* state, int16_t rule, uint32_t* slot) {")
    src.append("  uint32_t result = 0;")
    src.append("  (void)state;")
    src.append("  switch (rule) {")
    for i, (lhs, rhs, action) in enumerate(t["my_rules"], start=1):
        src.append("    case %s:  // %s" % (names[i], t["texts"][i]))
        src.append("      %s" % action_code(action, len(rhs)))
        src.append("      break;")
    src.append("    default:")
    src.append("      break;")
    src.append("  }")
    src.append("  return result;")
    src.append("}")
    src.append("")
    open(os.path.join(out, "parse_tables.cpp"), "w").write("\n".join(src))


def main():
    if len(sys.argv) != 4:
        fail("usage: sqlgram.py BISON GRAMMAR OUTDIR")
    bison, grammar, out = sys.argv[1:]
    os.makedirs(out, exist_ok=True)
    write(out, build(bison, grammar))


if __name__ == "__main__":
    main()
