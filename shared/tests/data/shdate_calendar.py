#!/usr/bin/env python3
"""Reference dates for the date arithmetic, computed with Python's datetime.

Usage: shdate_calendar.py SEED COUNT

Prints COUNT lines for random pairs of dates a, b in years 1 to 9999 of the
proleptic Gregorian calendar:
    a.year a.month a.day b.year b.month b.day diff weekday k r.year r.month r.day
where diff is the number of days from b to a, weekday is a's weekday with
0 = Sunday, and r = b + k days for a random k that keeps r in range.
"""
import datetime
import random
import sys


def main():
    seed, count = int(sys.argv[1]), int(sys.argv[2])
    rng = random.Random(seed)
    lo, hi = datetime.date(1, 1, 1).toordinal(), datetime.date(9999, 12, 31).toordinal()
    for _ in range(count):
        a = datetime.date.fromordinal(rng.randint(lo, hi))
        b = datetime.date.fromordinal(rng.randint(lo, hi))
        k = rng.randint(lo - b.toordinal(), hi - b.toordinal())
        r = b + datetime.timedelta(days=k)
        print(a.year, a.month, a.day, b.year, b.month, b.day, (a - b).days,
              a.isoweekday() % 7, k, r.year, r.month, r.day)


if __name__ == "__main__":
    main()
