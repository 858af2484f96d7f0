#!/usr/bin/env python3
"""A model of the engine's base-100 decimal arithmetic, written from its rules
with Python integers: each operand's digits are read as one integer, results
are cut to the working precision of base-100 digits (not rounded), a distant
addend is dropped, division shifts the dividend by a fixed number of digits.

Input lines:  op working a b      (op: add sub mul div cmp; a, b in hex bytes)
Output lines: the result in hex bytes (cmp: -1, 0 or 1).
"""
import sys

BIAS = 64


def unpack(h):
    b = bytes.fromhex(h)
    n, se = b[0], b[1]
    mag = 0
    for d in reversed(b[2:2 + n]):
        mag = mag * 100 + d
    return {"n": n, "e": se & 0x7F, "neg": not (se & 0x80), "mag": mag}


def digits_of(mag):
    out = []
    while mag:
        out.append(mag % 100)
        mag //= 100
    return out


def pack(mag, e, neg, working):
    d = digits_of(mag)
    if len(d) > working:
        cut = len(d) - working
        d = d[cut:]
        e += cut
    while d and d[0] == 0:
        d = d[1:]
        e += 1
    if not d or e <= 0:
        return "0081"
    if e >= 128:
        return "0080"
    return bytes([len(d), e | (0 if neg else 0x80)] + d).hex()


ERROR = "0080"


def add(a, b, working, invert=False):
    if a["e"] == 0 or b["e"] == 0:
        return ERROR
    if invert:
        b = dict(b, neg=not b["neg"])
    x, y = (a, b) if a["e"] >= b["e"] else (b, a)
    shift = x["e"] - y["e"]
    if x["n"] + shift >= y["n"] + working:
        return pack(x["mag"], x["e"], x["neg"], working)
    mx = x["mag"] * 100 ** shift
    my = y["mag"]
    if x["neg"] == y["neg"]:
        return pack(mx + my, y["e"], x["neg"], working)
    if mx == my:
        return "0081"
    if mx > my:
        return pack(mx - my, y["e"], x["neg"], working)
    return pack(my - mx, y["e"], y["neg"], working)


def mul(a, b, working):
    if a["e"] == 0 or b["e"] == 0:
        return ERROR
    return pack(a["mag"] * b["mag"], a["e"] + b["e"] - BIAS, a["neg"] != b["neg"], working)


def div(a, b, working):
    if a["e"] == 0 or b["e"] == 0 or b["n"] == 0:
        return ERROR
    if a["n"] == 0:
        return "0081"
    shift = working + b["n"] - a["n"]
    q = (a["mag"] * 100 ** shift) // b["mag"]
    return pack(q, a["e"] - shift - b["e"] + BIAS, a["neg"] != b["neg"], working)


def cmp(a, b):
    def value(x):
        from fractions import Fraction
        v = Fraction(x["mag"]) * Fraction(100) ** (x["e"] - BIAS)
        return -v if x["neg"] else v
    va, vb = value(a), value(b)
    return (va > vb) - (va < vb)


for line in sys.stdin:
    parts = line.split()
    if not parts:
        continue
    op, working, ha, hb = parts[0], int(parts[1]), parts[2], parts[3]
    a, b = unpack(ha), unpack(hb)
    if op == "add":
        print(add(a, b, working))
    elif op == "sub":
        print(add(a, b, working, invert=True))
    elif op == "mul":
        print(mul(a, b, working))
    elif op == "div":
        print(div(a, b, working))
    elif op == "cmp":
        print(cmp(a, b))
