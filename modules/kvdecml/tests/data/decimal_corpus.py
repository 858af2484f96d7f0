#!/usr/bin/env python3
"""Expected results of the decimal module, computed with Python's decimal.

Usage: decimal_corpus.py SEED COUNT

Prints COUNT cases per operation, one per line: the operation, its arguments
and the expected result, separated by blanks.  Decimal arguments are texts in
the module's own form; raw texts (parse) and IEEE bit patterns (fromdbl,
fromreal) are in hex.  Expected decimal results are "ok:TEXT" or "null:TEXT"
(the entry refuses, TEXT is what it leaves in out); "ok:A,B,C" accepts any
of the listed texts (powers with a non-integer exponent, which Python rounds
once to 60 digits before the module's rounding).

The module's rules, applied here to exact results that Python computes:
33 significant digits, 0 to 33 decimal places, rounding half away from
zero, the largest decimal of the sign (33 nines) on overflow.
"""
import random
import struct
import sys
import decimal
from decimal import ROUND_DOWN, ROUND_HALF_UP, Context, Decimal, Inexact
from fractions import Fraction

PREC = 33
MAX = 10**PREC - 1
EXACT = Context(prec=1000, rounding=ROUND_HALF_UP, Emax=10**6, Emin=-10**6, traps=[])
decimal.setcontext(EXACT)  # every operation below is exact unless it rounds on purpose


def scale_of(x):
    return -x.as_tuple().exponent


def coefficient(x):
    return abs(int(x.scaleb(scale_of(x), EXACT)))


def saturated(negative):
    return Decimal(-MAX if negative else MAX)


def at_scale(x, s, rounding):
    return x.quantize(Decimal(1).scaleb(-s), rounding=rounding, context=EXACT)


def fit(x, p, rounding=ROUND_HALF_UP):
    """x at scale min(p, 33), or the largest scale below with <= 33 digits."""
    s = min(max(p, 0), PREC)
    while s >= 0:
        q = at_scale(x, s, rounding)
        if coefficient(q) <= MAX:
            return q, True
        s -= 1
    return saturated(x < 0), False


def text(x):
    t = format(x, "f")
    return t[1:] if t.startswith("-") and x == 0 else t


def result(pair):
    x, ok = pair
    return ("ok:" if ok else "null:") + text(x)


ZERO_REFUSED = "null:0"


def divide(a, b):
    """The division rule: scale 33 or as many places as 33 digits leave;
    an exact quotient drops trailing zeros down to max(0, sa - sb)."""
    ideal = max(0, scale_of(a) - scale_of(b))
    ctx = Context(prec=1000, rounding=ROUND_DOWN, Emax=10**6, Emin=-10**6, traps=[])
    raw = ctx.divide(a, b)
    exact = not ctx.flags[Inexact]
    s = PREC
    while True:
        if s < 0:
            return saturated((a < 0) != (b < 0)), False
        q = at_scale(raw, s, ROUND_HALF_UP)
        if coefficient(q) <= MAX:
            break
        s -= 1
    if exact and q == raw:
        while s > ideal and coefficient(q) % 10 == 0 and q != 0:
            s -= 1
            q = at_scale(q, s, ROUND_HALF_UP)
    return q, True


def rand_dec(rng):
    r = rng.random()
    if r < 0.05:
        c = MAX
    elif r < 0.08:
        c = 1
    elif r < 0.11:
        c = 0
    elif r < 0.2:
        c = int("9" * rng.randint(1, 33)) if rng.random() < 0.5 else int("5" * rng.randint(1, 33))
    else:
        c = rng.randrange(10 ** (rng.randint(1, 33)))
    s = rng.randint(0, 33) if rng.random() < 0.6 else rng.randint(0, 6)
    # As the module reads its text: a negative zero is zero.
    return Decimal(text(Decimal((rng.random() < 0.4, tuple(int(d) for d in str(c)), -s))))


def rand_small(rng):
    c = rng.randrange(1, 10 ** rng.randint(1, 4))
    return Decimal((rng.random() < 0.3, tuple(int(d) for d in str(c)), -rng.randint(0, 3)))


def case_parse(rng):
    """Texts written in every form the reader takes, and a few it refuses."""
    r = rng.random()
    if r < 0.15:
        bad = rng.choice(["", " ", ".", "-", "+", "e5", "1e", "1e+", "--1", "1 2", "1.2.3", "abc", "1,5",
                          "0x10", "1e5.5", "Infinity", "NaN", "1_000", ". 5", "- 1", "1..2", "+-1"])
        return bad, ZERO_REFUSED
    intpart = "".join(rng.choice("0123456789") for _ in range(rng.randint(0, 40)))
    frac = "".join(rng.choice("0123456789") for _ in range(rng.randint(0, 45)))
    if not intpart and not frac:
        intpart = "0"
    body = intpart
    if frac or rng.random() < 0.2:
        body += "." + frac
    if body == ".":
        body = "0."
    if rng.random() < 0.3:
        body += rng.choice("eE") + rng.choice(["", "+", "-"]) + str(rng.randint(0, 60))
    sign = rng.choice(["", "", "-", "+"])
    t = " " * rng.randint(0, 2) + sign + body + " " * rng.randint(0, 2)
    x = Decimal(t.strip())
    return t, result(fit(x, scale_of(x)))


def f32_nearest(fr):
    """The float32 nearest to the fraction fr, ties to even, as bits."""
    neg = fr < 0
    fr = abs(fr)
    guess = struct.unpack("<I", struct.pack("<f", float(fr)))[0]
    best = None
    for bits in (guess - 1, guess, guess + 1):
        if bits < 0 or bits >= 0x7F800000:
            continue
        v = Fraction(struct.unpack("<f", struct.pack("<I", bits))[0])
        key = (abs(v - fr), bits & 1)
        if best is None or key < best[0]:
            best = (key, bits)
    return best[1] | (0x80000000 if neg else 0)


def shortest_f32(bits):
    f = struct.unpack("<f", struct.pack("<I", bits))[0]
    for p in range(1, 10):
        s = "%.*e" % (p - 1, f)
        if f32_nearest(Fraction(Decimal(s))) & 0x7FFFFFFF == bits & 0x7FFFFFFF:
            return Decimal(s)
    raise AssertionError(bits)


def from_binary(x):
    """Shortest digits that read back, at the scale they need."""
    d = x.normalize(EXACT)
    return result(fit(d, scale_of(d)))


def low32(x, bits):
    v = int(x) % (1 << bits)
    return v


def power_case(rng):
    if rng.random() < 0.7:
        a = rand_small(rng) if rng.random() < 0.8 else rand_dec(rng)
        n = rng.randint(-6, 8)
        if coefficient(a) > 0 and len(str(coefficient(a))) * abs(n) > 300:
            n = 2
        y = Decimal(n)
        if n == 0:
            return a, y, "ok:1"
        if a == 0:
            return a, y, (ZERO_REFUSED if n < 0 else result(fit(Decimal(0), scale_of(a) * n)))
        p = EXACT.power(abs(a), abs(n))
        if a < 0 and n % 2:
            p = -p
        if n > 0:
            return a, y, result(fit(p, scale_of(a) * n))
        return a, y, result(divide(Decimal(1), p))
    a = abs(rand_small(rng))
    if a == 0:
        a = Decimal("2.5")
    y = Decimal(rng.randint(-300, 300)).scaleb(-2)
    if y == y.to_integral_value():
        y += Decimal("0.01")
    ref = Context(prec=60, rounding=ROUND_HALF_UP, Emax=10**6, Emin=-10**6).power(a, y)
    x, ok = fit(ref, PREC)
    if not ok:
        return a, y, result((x, ok))
    ulp = Decimal(1).scaleb(-scale_of(x))
    options = [text(x)] + [text(fit(x + d, PREC)[0]) for d in (-ulp, ulp)]
    return a, y, "ok:" + ",".join(options)


def main():
    seed, count = int(sys.argv[1]), int(sys.argv[2])
    rng = random.Random(seed)
    out = []
    emit = lambda *f: out.append(" ".join(str(x) for x in f))
    for _ in range(count):
        a, b = rand_dec(rng), rand_dec(rng)
        emit("add", text(a), text(b), result(fit(EXACT.add(a, b), max(scale_of(a), scale_of(b)))))
        emit("sub", text(a), text(b), result(fit(EXACT.subtract(a, b), max(scale_of(a), scale_of(b)))))
        emit("mul", text(a), text(b), result(fit(EXACT.multiply(a, b), scale_of(a) + scale_of(b))))
        if rng.random() < 0.5:
            b = rand_small(rng)
        emit("div", text(a), text(b), ZERO_REFUSED if b == 0 else result(divide(a, b)))
        emit("rem", text(a), text(b),
             ZERO_REFUSED if b == 0 else result(fit(EXACT.remainder(a, b), max(scale_of(a), scale_of(b)))))
        emit("cmp", text(a), text(b), int(a.compare(b)))
        # Equal values at other scales compare equal.
        emit("cmp", text(a), text(fit(a, scale_of(a) + rng.randint(0, 3))[0]), 0)
        n = rng.randint(-35, 40) if rng.random() < 0.3 else rng.randint(0, 8)
        for op, rounding in (("round", ROUND_HALF_UP), ("trunc", ROUND_DOWN)):
            if n >= 0:
                expect = result(fit(a, n, rounding))
            else:
                q = a.quantize(Decimal(1).scaleb(-n), rounding=rounding, context=EXACT)
                q = q.quantize(Decimal(1), context=EXACT)
                expect = result((q, True) if abs(q) <= MAX else (saturated(a < 0), False))
            emit(op, text(a), n, expect)
        emit("neg", text(a), result(fit(-a, scale_of(a))))
        emit("abs", text(a), result(fit(abs(a), scale_of(a))))
        emit("scale", text(a), scale_of(a))
        emit("todbl", text(a), struct.pack("<d", float(a)).hex())
        emit("toreal", text(a), struct.pack("<I", f32_nearest(Fraction(a))).hex())
        for op, bits in (("toint", 16), ("touint", 16), ("tolong", 32), ("toulong", 32)):
            emit(op, text(a), low32(a, bits))
        t, expect = case_parse(rng)
        emit("parse", t.encode().hex() or "-", expect)
        emit("text", text(a), "ok:" + text(a))
        bits = rng.getrandbits(64)
        if rng.random() < 0.5:
            bits = struct.unpack("<Q", struct.pack("<d", rng.uniform(-1e6, 1e6) * 10 ** rng.randint(-12, 12)))[0]
        d = struct.unpack("<d", struct.pack("<Q", bits))[0]
        emit("fromdbl", struct.pack("<Q", bits).hex(),
             from_binary(Decimal(repr(d))) if d == d and abs(d) != float("inf") else ZERO_REFUSED)
        rbits = rng.getrandbits(32)
        if rng.random() < 0.5:
            rbits = struct.unpack("<I", struct.pack("<f", rng.uniform(-1e4, 1e4)))[0]
        if rbits & 0x7F800000 == 0x7F800000:
            emit("fromreal", struct.pack("<I", rbits).hex(), ZERO_REFUSED)
        else:
            emit("fromreal", struct.pack("<I", rbits).hex(), from_binary(shortest_f32(rbits)))
        base, y, expect = power_case(rng)
        emit("pow", text(base), text(y), expect)
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
