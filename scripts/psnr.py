#!/usr/bin/python3
"""PSNR in dB between an original picture and a 16-colour version of it, over the red, green
and blue values. With --levels 16 or 17 every value of the second picture is first brought to
the nearest format level shown that way (v -> round(v / 16) * 16, at most 240; or
round(v / 17) * 17). With --tqf-full-range the second picture is a decoded TQF16 picture
(levels x 16) to be shown with levels x 17."""
import math
import sys
from PIL import Image

args = sys.argv[1:]
levels = None
full_range_decoded = False
if "--levels" in args:
    i = args.index("--levels")
    levels = int(args[i + 1])
    del args[i:i + 2]
if "--tqf-full-range" in args:
    args.remove("--tqf-full-range")
    full_range_decoded = True
original = Image.open(args[0]).convert("RGB")
other = Image.open(args[1]).convert("RGB")
if original.size != other.size:
    sys.exit("sizes differ: %s and %s" % (original.size, other.size))

def shown(v):
    if full_range_decoded:
        return (v // 16) * 17
    if levels == 16:
        return min(15, int(v / 16 + 0.5)) * 16
    if levels == 17:
        return min(15, int(v / 17 + 0.5)) * 17
    return v

table = [shown(v) for v in range(256)]
total = 0
for a, b in zip(original.getdata(), other.getdata()):
    for k in range(3):
        d = a[k] - table[b[k]]
        total += d * d
mse = total / (3 * original.size[0] * original.size[1])
print("inf" if mse == 0 else "%.2f" % (10 * math.log10(255 * 255 / mse)))
