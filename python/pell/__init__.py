"""TQF16 pictures in Python: decode to numpy indexes and palette, encode from a picture.

    pic = pell.decode(open("x.tqf", "rb").read())
    pic.rect        # (left, top, right, bottom) on the 640 x 400 screen, in pixels
    pic.levels      # 16 x 3 palette levels (red, green, blue), 0-15
    pic.palette     # 16 x 3 colours, 8 bits (levels x 16, or x 17 with full_range=True)
    pic.indexes     # height x width array of palette indexes

    data = pell.encode(rgb_array)            # an H x W x 3 array of red, green, blue
    data = pell.encode(indexes, palette)     # or indexes with their N x 3 palette

Refusals raise pell.Error (a ValueError) carrying the library's reason. `import pell.pillow`
registers the format with Pillow.
"""
from dataclasses import dataclass

import numpy

from ._pell import Error
from . import _pell

__all__ = ["Picture", "Error", "decode", "encode", "DITHER_METHODS"]

DITHER_METHODS = ("none", "floyd-steinberg", "bayer")


@dataclass(frozen=True)
class Picture:
    rect: tuple
    levels: numpy.ndarray
    palette: numpy.ndarray
    indexes: numpy.ndarray

    @property
    def size(self):
        """(width, height) of the indexes."""
        return (self.indexes.shape[1], self.indexes.shape[0])


def decode(data, *, full_range=False, aspect=False):
    """Decodes the bytes of a TQF16 file. `full_range` shows levels x 17 (15 is 255) instead of
    x 16; `aspect` stretches the lines to the screen's 4:3 proportion (6 lines for 5)."""
    rect, levels, palette, indexes = _pell.decode(bytes(data), full_range, aspect)
    return Picture(rect, levels, palette, indexes)


def _colour(value):
    if value is None or isinstance(value, int):
        return value
    if isinstance(value, str):
        text = value[1:] if value.startswith("#") else value
        if len(text) == 6:
            try:
                return int(text, 16)
            except ValueError:
                pass
        raise ValueError(f"background takes RRGGBB or (red, green, blue), not {value!r}")
    red, green, blue = value
    return (int(red) << 16) | (int(green) << 8) | int(blue)


def encode(image, palette=None, *, at=(0, 0), dither="floyd-steinberg", fit=False, square=False,
           full_range=False, background=None):
    """The bytes of a TQF16 file holding the picture: `image` an H x W x 3 array of red, green,
    blue (anything numpy turns into one, a Pillow RGB picture included), or H x W indexes with
    their N x 3 `palette`. The options are pelltool encode's: `at` (x, y) the place on the
    screen (x a multiple of 8), `dither` one of DITHER_METHODS, `fit` scales a picture too large
    for its place, `square` squeezes the height to 5/6, `full_range` levels x 17, `background`
    the colour that pads the width to whole byte columns (RRGGBB or (r, g, b); by default each
    line's edge)."""
    array = numpy.asarray(image)
    if array.dtype != numpy.uint8:
        if array.size and (array.min() < 0 or array.max() > 255):
            raise ValueError("the picture's values must be 0-255")
        array = array.astype(numpy.uint8)
    if palette is not None:
        palette = numpy.asarray(palette, dtype=numpy.uint8).reshape(-1, 3)
    if dither not in DITHER_METHODS:
        raise ValueError(f"dither takes one of {', '.join(DITHER_METHODS)}, not {dither!r}")
    return _pell.encode(array, palette, tuple(at), dither, bool(fit), bool(square),
                        bool(full_range), _colour(background))
