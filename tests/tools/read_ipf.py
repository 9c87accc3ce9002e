#!/usr/bin/python3
"""Reads an IPF file from the description in docs/ipf-format.md alone, without the
project's code, and prints it in the plain form of read_image.py (mode P, or RGB for 24
bits). Exits non-zero for a file that breaks a rule of the format."""
import struct
import sys

data = open(sys.argv[1], "rb").read()
if len(data) < 32 or data[:4] != b"IPF\x1a":
    sys.exit("bad magic")
version, header_length, width, height, bits, entries, row_length, offset, length = \
    struct.unpack_from("<HHIIHHIII", data, 4)
if version != 1 or header_length != 32 or bits not in (1, 4, 8, 24):
    sys.exit("bad header")
if entries > (0 if bits == 24 else 1 << bits):
    sys.exit("bad palette size")
if row_length != (width * bits + 7) // 8 or offset != 32 + 4 * entries \
        or length != height * row_length or offset + length > len(data):
    sys.exit("inconsistent header")

palette = [(data[32 + 4 * i + 2], data[32 + 4 * i + 1], data[32 + 4 * i]) for i in range(entries)]
palette += [(0, 0, 0)] * (256 - len(palette))
out = ["%d %d %s" % (width, height, "RGB" if bits == 24 else "P")]
if bits != 24:
    out.append("PALETTE " + " ".join("%02x%02x%02x" % c for c in palette))
for y in range(height):
    row = data[offset + y * row_length:offset + (y + 1) * row_length]
    if bits == 24:
        values = ["%02x%02x%02x" % (row[3 * x + 2], row[3 * x + 1], row[3 * x]) for x in range(width)]
    else:
        per_byte = 8 // bits
        values = ["%x" % ((row[x // per_byte] >> (8 - bits * (x % per_byte + 1))) & ((1 << bits) - 1))
                  for x in range(width)]
    out.append(" ".join(values))
sys.stdout.write("\n".join(out) + "\n")
