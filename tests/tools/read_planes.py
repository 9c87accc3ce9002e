#!/usr/bin/python3
"""Reads a raw plane file (a 640 x 400 screen as four bit planes) on its own, without the
project's code, and prints it in the plain form of read_image.py (mode P).

Layouts by byte count and name: 128000 bytes: no palette, planes 32000 bytes apart, the
default palette. 128048 or 131120 bytes: a 48-byte palette of 16 level triples (0-15) first;
a name containing .BLK: blue, red, green and planes 32000 apart; .CGX: green, red, blue and
planes 32768 apart; anything else: green, red, blue and planes 32000 apart."""
import os
import sys

path = sys.argv[1]
data = open(path, "rb").read()
name = os.path.abspath(path).upper()
size = len(data)

def default_palette():
    level = lambda i: 16 if i < 8 else 128
    return [((level(i) if i & 4 else 0), (level(i) if i & 2 else 0), (level(i) if i & 1 else 0))
            for i in range(16)]

if size == 128000:
    palette, start, stride = default_palette(), 0, 32000
elif size in (128048, 131120):
    if ".BLK" in name:
        order, stride = "brg", 32000
    elif ".CGX" in name:
        order, stride = "grb", 32768
    else:
        order, stride = "grb", 32000
    palette = []
    for i in range(16):
        levels = dict(zip(order, data[3 * i:3 * i + 3]))
        palette.append(tuple((levels[c] << 4) & 0xFF for c in "rgb"))
    start = 48
else:
    sys.exit("not a raw plane file: %d bytes" % size)

if start + 3 * stride + 32000 > size:
    sys.exit("file too short for its layout")

out = ["640 400 P",
       "PALETTE " + " ".join("%02x%02x%02x" % palette[i] if i < 16 else "000000" for i in range(256))]
for y in range(400):
    row = []
    for x in range(640):
        byte, bit = y * 80 + x // 8, 7 - x % 8
        colour = 0
        for k in range(4):
            colour |= ((data[start + k * stride + byte] >> bit) & 1) << k
        row.append("%x" % colour)
    out.append(" ".join(row))
sys.stdout.write("\n".join(out) + "\n")
