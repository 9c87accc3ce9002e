#!/usr/bin/python3
"""Prints an image as Pillow reads it, in a plain form the C++ tests parse:
   line 1: WIDTH HEIGHT MODE
   line 2 (mode P): PALETTE rrggbb rrggbb ... (256 entries)
   then one line per row, top row first: pixel values in hex separated by blanks
   (palette indexes for P, rrggbb for RGB)."""
import sys
from PIL import Image

img = Image.open(sys.argv[1])
img.load()
if img.mode not in ("P", "RGB"):
    img = img.convert("RGB")
w, h = img.size
out = [f"{w} {h} {img.mode}"]
if img.mode == "P":
    pal = img.getpalette() or []
    pal = pal + [0] * (768 - len(pal))
    out.append("PALETTE " + " ".join(f"{pal[3*i]:02x}{pal[3*i+1]:02x}{pal[3*i+2]:02x}" for i in range(256)))
data = img.load()
for y in range(h):
    if img.mode == "P":
        out.append(" ".join(f"{data[x, y]:x}" for x in range(w)))
    else:
        out.append(" ".join("%02x%02x%02x" % data[x, y][:3] for x in range(w)))
sys.stdout.write("\n".join(out) + "\n")
