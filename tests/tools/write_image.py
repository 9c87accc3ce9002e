#!/usr/bin/python3
"""Writes a 47 x 33 test picture with Pillow (never with the project's code):
   write_image.py OUT MODE [option=value ...]
MODE is a Pillow mode (1, L, P, RGB, RGBA); options go to Image.save as integers where they
look like integers (e.g. interlace=1 progressive=1 subsampling=2 quality=90)."""
import sys
from PIL import Image

out, mode = sys.argv[1], sys.argv[2]
options = {}
for item in sys.argv[3:]:
    key, value = item.split("=", 1)
    options[key] = int(value) if value.lstrip("-").isdigit() else value

w, h = 47, 33
img = Image.new("RGB", (w, h))
img.putdata([((x * 5 + y * 2) % 256, (255 - x * 3) % 256, (y * 7 + 40) % 256)
             for y in range(h) for x in range(w)])
if mode == "P":
    img = img.quantize(colors=16)
elif mode == "RGBA":
    img = img.convert("RGBA")
    img.putalpha(200)
else:
    img = img.convert(mode)
img.save(out, **options)
