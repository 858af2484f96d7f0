#!/usr/bin/env python3
"""Reference counts for the pattern matcher, computed with Python's re.

Usage: regexp_corpus.py SEED COUNT

Generates COUNT random patterns of the language both sides share (literals,
escapes, '.', sets with ranges and negation, '*', '+', '?', '^', '$'), each
written in the matcher's own syntax and in Python's, and a random text for
each.  Prints one line per case: the pattern (our syntax) in hex, the text in
hex ('-' for the empty text), and the number of matches as the matcher counts
them: search from the start, continue at the end of each match, stop after
the first empty match, 0 for an empty text.  Python runs on bytes with
re.DOTALL, '^' as \\A and '$' as \\Z.
"""
import random
import re
import string
import sys
import warnings

COMMON = b"abc"
SPECIAL = b".^$[]\\*+?-\n\x0b\x80\xfe"
OURS_META = b"^$.[\\*+?"
PUNCT = set(string.punctuation.encode())


def pick_char(rng):
    if rng.random() < 0.85:
        return rng.choice(COMMON)
    return rng.choice(SPECIAL)


def py_set_char(c):
    return b"\\" + bytes([c]) if c in PUNCT else bytes([c])


def our_set_char(c, first):
    if c in b"]\\-" or (first and c == ord("^")):
        return b"\\" + bytes([c])
    return bytes([c])


def gen_set(rng):
    negated = rng.random() < 0.3
    ours, py = [], []
    items = rng.randint(1, 4)
    dash_first = rng.random() < 0.1
    dash_last = not dash_first and rng.random() < 0.1
    if dash_first:
        ours.append(b"-")
        py.append(b"\\-")
    for _ in range(items):
        first = not ours
        if rng.random() < 0.35:
            lo, hi = sorted((pick_char(rng), pick_char(rng)))
            ours.append(our_set_char(lo, first) + b"-" + our_set_char(hi, False))
            py.append(py_set_char(lo) + b"-" + py_set_char(hi))
        else:
            c = pick_char(rng)
            ours.append(our_set_char(c, first))
            py.append(py_set_char(c))
    if dash_last:
        ours.append(b"-")
        py.append(b"\\-")
    neg = b"^" if negated else b""
    return b"[" + neg + b"".join(ours) + b"]", b"[" + neg + b"".join(py) + b"]"


def gen_pattern(rng):
    ours, py = [], []
    for _ in range(rng.randint(0, 6)):
        r = rng.random()
        consuming = True
        if r < 0.45:
            c = pick_char(rng)
            if c in OURS_META:
                o = b"\\" + bytes([c])
            elif rng.random() < 0.1 and chr(c).isalpha():
                o = b"\\" + bytes([c])  # a needless escape is the character
            else:
                o = bytes([c])
            p = re.escape(bytes([c]))
        elif r < 0.55:
            o, p = b".", b"."
        elif r < 0.8:
            o, p = gen_set(rng)
        elif r < 0.9:
            o, p, consuming = b"^", b"\\A", False
        else:
            o, p, consuming = b"$", b"\\Z", False
        if consuming and rng.random() < 0.45:
            q = rng.choice(b"*+?")
            o += bytes([q])
            p += bytes([q])
        ours.append(o)
        py.append(p)
    return b"".join(ours), b"".join(py)


def gen_text(rng):
    out = bytearray()
    for _ in range(rng.randint(0, 12)):
        out.append(rng.choice(COMMON) if rng.random() < 0.9 else rng.choice(SPECIAL))
    return bytes(out)


def count_matches(rx, text):
    if not text:
        return 0
    n, pos = 0, 0
    while True:
        m = rx.search(text, pos)
        if not m:
            return n
        n += 1
        if m.end() == m.start():
            return n
        pos = m.end()


def main():
    seed, count = int(sys.argv[1]), int(sys.argv[2])
    rng = random.Random(seed)
    warnings.simplefilter("ignore")
    out = []
    for _ in range(count):
        ours, py = gen_pattern(rng)
        text = gen_text(rng)
        n = count_matches(re.compile(py, re.DOTALL), text)
        out.append("%s %s %d" % (ours.hex() or "-", text.hex() or "-", n))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
