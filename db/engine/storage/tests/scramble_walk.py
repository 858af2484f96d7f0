#!/usr/bin/env python3
"""An independent walk of the page scrambler, written from its description.

Usage: scramble_walk.py IN OUT
Each line of IN is "KEY write|read HEXBYTES"; each line of OUT the bytes
after the walk, in hex.  KEY is the 32-bit key (hex).  Writing walks forward with A = K when bit 31
of K is clear and inversely with A = 2^32 - K when it is set; reading runs
the opposite walk with the same A.
"""
import sys


def walk(data, a_value, inverse):
    n = len(data)
    s = (((a_value >> 16) + (a_value & 0xFF)) | 1) & 0xFFFF
    d = ((a_value >> 8) & 0xFF) | 1
    a = a_value & 0xFF
    if inverse:
        s = (-s) & 0xFFFF
        a = (d - (a_value & 0xFF)) & 0xFF
    b0 = data[0]
    i = 0
    while True:
        j = (i + s) & (n - 1)
        if j == 0:
            break
        data[i] = (data[j] + a) & 0xFF
        a = (a + d) & 0xFF
        i = j
    data[i] = (b0 + a) & 0xFF


def scramble(key, reading, data):
    if key:
        top = bool(key & 0x80000000)
        a_value = ((1 << 32) - key) & 0xFFFFFFFF if top else key
        walk(data, a_value, top != reading)
    return data


def main():
    out = []
    with open(sys.argv[1]) as f:
        for line in f:
            key, mode, hexbytes = line.split()
            data = bytearray.fromhex(hexbytes)
            out.append(scramble(int(key, 16), mode == "read", data).hex())
    with open(sys.argv[2], "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
