#!/usr/bin/python3
"""PSNR in dB between an original picture and a 16-colour version of it, over the red, green
and blue values. With --levels 16 or 17 every value of the second picture is first brought to
the nearest format level shown that way (v -> round(v / 16) * 16, at most 240; or
round(v / 17) * 17). With --tqf-full-range the second picture is a decoded TQF16 picture
(levels x 16) to be shown with levels x 17. With --ssim the structural similarity (SSIM, the
mean over red, green and blue of the usual 11 x 11 Gaussian window of sigma 1.5) follows the
PSNR on the same line. With --colours the number of distinct colours of the second picture, as
shown, follows last. A second picture up to 7 pixels wider (a decoded
TQF16 picture padded to whole byte columns) is compared over the original's width."""
import math
import sys

import numpy
from PIL import Image

args = sys.argv[1:]
levels = None
full_range_decoded = False
with_ssim = "--ssim" in args
with_colours = "--colours" in args
args = [a for a in args if a not in ("--ssim", "--colours")]
if "--levels" in args:
    i = args.index("--levels")
    levels = int(args[i + 1])
    del args[i:i + 2]
if "--tqf-full-range" in args:
    args.remove("--tqf-full-range")
    full_range_decoded = True
original = Image.open(args[0]).convert("RGB")
other = Image.open(args[1]).convert("RGB")
# A decoded TQF16 picture is padded on the right to whole byte columns of 8 pixels.
if original.size[1] == other.size[1] and 0 < other.size[0] - original.size[0] < 8:
    other = other.crop((0, 0) + original.size)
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


table = numpy.array([shown(v) for v in range(256)], dtype=numpy.float64)
a = numpy.asarray(original, dtype=numpy.float64)
b = table[numpy.asarray(other, dtype=numpy.uint8)]
mse = float(numpy.mean((a - b) ** 2))
fields = ["inf" if mse == 0 else "%.2f" % (10 * math.log10(255 * 255 / mse))]


def blurred(x):
    """The picture seen through the Gaussian window, along both axes, edges repeated."""
    radius = 5
    taps = numpy.exp(-(numpy.arange(-radius, radius + 1) ** 2) / (2 * 1.5 ** 2))
    taps /= taps.sum()
    padded = numpy.pad(x, ((radius, radius), (radius, radius)), mode="edge")
    rows = sum(t * padded[:, k:k + x.shape[1]] for k, t in enumerate(taps))
    return sum(t * rows[k:k + x.shape[0], :] for k, t in enumerate(taps))


def ssim(x, y):
    c1, c2 = (0.01 * 255) ** 2, (0.03 * 255) ** 2
    mx, my = blurred(x), blurred(y)
    vx, vy, cxy = blurred(x * x) - mx * mx, blurred(y * y) - my * my, blurred(x * y) - mx * my
    return float(numpy.mean(((2 * mx * my + c1) * (2 * cxy + c2)) / ((mx * mx + my * my + c1) * (vx + vy + c2))))


if with_ssim:
    fields.append("%.4f" % (sum(ssim(a[:, :, k], b[:, :, k]) for k in range(3)) / 3))
if with_colours:
    fields.append(str(len(numpy.unique(b.reshape(-1, 3), axis=0))))
print(" ".join(fields))
