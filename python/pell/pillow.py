"""TQF16 for Pillow: `import pell.pillow`, then Image.open("x.tqf") gives a mode-P picture with
its 16-colour palette (the rectangle on the screen in im.info["rect"], the levels in
im.info["levels"]), and im.save("x.tqf") writes one through the encoder, with pell.encode's
options as save arguments (at, dither, fit, square, full_range, background).

A TQF16 file has no signature: Pillow asks this plugin last, and only for a file whose first
eight bytes name a rectangle that fits on the screen."""
import numpy
from PIL import Image, ImageFile, ImagePalette

import pell
from pell import _pell

FORMAT = "TQF16"
MIME_TYPE = "image/x-tqf16"
EXTENSIONS = (".tqf",)
# No byte past this is ever used (the header and three stream bytes a line of the full screen).
LONGEST_USEFUL_FILE = _pell.LONGEST_USEFUL_FILE


def _rect_fits(prefix):
    return _pell.rect_fits(bytes(prefix[:8]))


class Tqf16ImageFile(ImageFile.ImageFile):
    format = FORMAT
    format_description = "TQF16 16-colour picture"

    def _open(self):
        # Any bytes whose rectangle fits are read as TQF16 (it has no signature): a refusal
        # raises pell.Error with its reason rather than a bare "cannot identify".
        picture = pell.decode(self.fp.read(LONGEST_USEFUL_FILE))
        width, height = picture.size
        self._size = (width, height)
        self.mode = "P"
        self.palette = ImagePalette.raw("RGB", picture.palette.tobytes())
        self.info["rect"] = picture.rect
        self.info["levels"] = [tuple(int(v) for v in entry) for entry in picture.levels]
        self._indexes = picture.indexes
        self.tile = []

    def load(self):
        if getattr(self, "_indexes", None) is not None:
            self.im = Image.core.new(self.mode, self.size)
            self.frombytes(self._indexes.tobytes())
            self._indexes = None
            # Every byte was read when the picture was opened.
            if self._exclusive_fp and self._close_exclusive_fp_after_loading and self.fp:
                self.fp.close()
                self.fp = None
        return Image.Image.load(self)


def _save(im, fp, filename):
    options = {key: im.encoderinfo[key]
               for key in ("at", "dither", "fit", "square", "full_range", "background")
               if key in im.encoderinfo}
    if im.mode in ("RGBA", "LA", "PA") or "transparency" in im.info:
        # Transparent parts are flattened onto white, as pelltool encode does.
        white = Image.new("RGBA", im.size, (255, 255, 255, 255))
        data = pell.encode(Image.alpha_composite(white, im.convert("RGBA")).convert("RGB"), **options)
    elif im.mode == "P":
        palette = numpy.frombuffer(im.palette.tobytes(), dtype=numpy.uint8)
        data = pell.encode(numpy.asarray(im), palette.reshape(-1, 3), **options)
    else:
        data = pell.encode(im.convert("RGB"), **options)
    fp.write(data)


Image.register_open(FORMAT, Tqf16ImageFile, _rect_fits)
Image.register_save(FORMAT, _save)
for extension in EXTENSIONS:
    Image.register_extension(FORMAT, extension)
Image.register_mime(FORMAT, MIME_TYPE)
