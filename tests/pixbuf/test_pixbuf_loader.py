"""The TQF16 loader as GTK programs meet it, without a desktop: Python's GdkPixbuf opens the
samples to pellcvt's pixels, refuses broken files with the decoder's reason,
gdk-pixbuf-thumbnailer makes thumbnails, and the MIME database names the type.

Run by ctest (pixbuf_viewers), which sets GDK_PIXBUF_MODULE_FILE to a cache listing the built
module, XDG_DATA_DIRS to a MIME database holding the TQF16 type, PELL_WORK, PELLCVT and
PELL_SOURCE_DIR."""
import os
import shutil
import subprocess
import tempfile
import unittest

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, Gio, GLib  # noqa: E402
from PIL import Image  # noqa: E402

SOURCE = os.environ["PELL_SOURCE_DIR"]
PELLCVT = os.environ["PELLCVT"]
SAMPLES = [os.path.join(SOURCE, "samples", name) for name in ("sunset.tqf", "badge.tqf")]
CONFORMANCE = os.path.join(SOURCE, "tests", "data", "conformance")


def rgb_rows(pixbuf):
    """The pixbuf's pixels as RGB bytes, top row first, without the row padding."""
    stride, width = pixbuf.get_rowstride(), pixbuf.get_width()
    pixels = pixbuf.get_pixels()
    assert pixbuf.get_n_channels() == 3 and not pixbuf.get_has_alpha()
    return b"".join(pixels[y * stride:y * stride + 3 * width] for y in range(pixbuf.get_height()))


def tqf16_file(x0, y0, x1, y1, stream=b""):
    """A TQF16 file of the rectangle, a grey palette and the given code stream."""
    header = b"".join(v.to_bytes(2, "little") for v in (x0, y0, x1, y1, 0))
    return header + bytes(level for entry in range(16) for level in (entry, entry, entry)) + stream


class Work(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(dir=os.environ["PELL_WORK"])
        self.addCleanup(shutil.rmtree, self.folder)

    def write(self, name, data):
        path = os.path.join(self.folder, name)
        with open(path, "wb") as out:
            out.write(data)
        return path

    def pellcvt_rgb(self, source):
        """pellcvt's BMP of the source, as RGB bytes top row first, and its size."""
        target = os.path.join(self.folder, "out.bmp")
        run = subprocess.run([PELLCVT, source, target], capture_output=True)
        self.assertEqual(run.returncode, 0, run.stdout)
        with Image.open(target) as image:
            return image.convert("RGB").tobytes(), image.size


class OpensAsPellcvtConverts(Work):
    def test_samples_and_good_fixtures_give_pellcvts_pixels(self):
        good = [os.path.join(CONFORMANCE, name + ".tqf") for name in
                ("full_screen", "plane_copies_and_mask", "copy_left_at_column_0_line_0",
                 "runs_past_the_picture")]
        for source in SAMPLES + good:
            with self.subTest(source=os.path.basename(source)):
                pixbuf = GdkPixbuf.Pixbuf.new_from_file(source)
                rgb, size = self.pellcvt_rgb(source)
                self.assertEqual((pixbuf.get_width(), pixbuf.get_height()), size)
                self.assertEqual(rgb_rows(pixbuf), rgb)

    def test_any_letter_case_of_the_extension_and_a_loader_by_mime_type(self):
        with open(SAMPLES[1], "rb") as source:
            data = source.read()
        for name in ("BADGE.TQF", "badge.Tqf"):
            with self.subTest(name=name):
                self.assertEqual(GdkPixbuf.Pixbuf.new_from_file(self.write(name, data)).get_width(), 320)
        # A stream without a name, as a viewer reading from the network has it.
        loader = GdkPixbuf.PixbufLoader.new_with_mime_type("image/x-tqf16")
        loader.write(data)
        loader.close()
        self.assertEqual(loader.get_pixbuf().get_height(), 240)

    def test_size_only_and_scaled_loads(self):
        file_format, width, height = GdkPixbuf.Pixbuf.get_file_info(SAMPLES[0])
        self.assertEqual((file_format.get_name(), width, height), ("tqf16", 640, 400))
        self.assertIn("image/x-tqf16", file_format.get_mime_types())
        self.assertIn("tqf", file_format.get_extensions())
        scaled = GdkPixbuf.Pixbuf.new_from_file_at_scale(SAMPLES[0], 320, 320, True)
        self.assertEqual((scaled.get_width(), scaled.get_height()), (320, 200))

    def test_bytes_past_the_longest_picture_are_ignored_as_pellcvt_does(self):
        with open(SAMPLES[0], "rb") as source:
            data = source.read()
        longest = 384058
        path = self.write("long.tqf", data + b"\xff" * (longest + 4096 - len(data)))
        rgb, _ = self.pellcvt_rgb(path)
        self.assertEqual(rgb_rows(GdkPixbuf.Pixbuf.new_from_file(path)), rgb)


class RefusesWithTheReason(Work):
    def test_broken_files_raise_with_the_decoders_reason(self):
        with open(os.path.join(CONFORMANCE, "truncated.tqf"), "rb") as cut:
            truncated = cut.read()
        cases = [
            ("empty.tqf", b"", "contains no data"),  # gdk-pixbuf's own words: nothing reaches us
            ("header.tqf", tqf16_file(0, 0, 1, 1)[:30], "shorter than the 58-byte header"),
            ("inverted.tqf", tqf16_file(5, 0, 4, 10), "the rectangle is empty or inverted"),
            ("empty-rect.tqf", tqf16_file(0, 7, 1, 7), "the rectangle is empty or inverted"),
            ("offscreen.tqf", tqf16_file(78, 0, 82, 2), "the rectangle passes 80 byte columns or 400 lines"),
            ("toolong.tqf", tqf16_file(0, 0, 1, 401), "the rectangle passes 80 byte columns or 400 lines"),
            ("truncated.tqf", truncated, "the code stream ends before the last plane column is complete"),
        ]
        for name, data, reason in cases:
            with self.subTest(name=name):
                with self.assertRaises(GLib.Error) as raised:
                    GdkPixbuf.Pixbuf.new_from_file(self.write(name, data))
                self.assertIn(reason, raised.exception.message)
                self.assertEqual(raised.exception.domain, "gdk-pixbuf-error-quark")

    def test_a_broken_stream_fails_on_close(self):
        loader = GdkPixbuf.PixbufLoader.new_with_type("tqf16")
        loader.write(tqf16_file(0, 0, 2, 2, b"\x01\x00"))
        with self.assertRaises(GLib.Error) as raised:
            loader.close()
        self.assertIn("the code stream ends", raised.exception.message)
        self.assertIsNone(loader.get_pixbuf())


class Thumbnails(Work):
    def test_the_thumbnailer_makes_a_png_of_the_asked_size(self):
        for source, size in ((SAMPLES[0], (128, 80)), (SAMPLES[1], (128, 96))):
            with self.subTest(source=os.path.basename(source)):
                target = os.path.join(self.folder, "thumb.png")
                run = subprocess.run(["gdk-pixbuf-thumbnailer", "-s", "128", source, target],
                                     capture_output=True, text=True)
                self.assertEqual(run.returncode, 0, run.stderr)
                with Image.open(target) as thumbnail:
                    self.assertEqual((thumbnail.format, thumbnail.size), ("PNG", size))

    def test_the_thumbnailer_leaves_nothing_for_a_broken_file(self):
        target = os.path.join(self.folder, "thumb.png")
        source = self.write("broken.tqf", tqf16_file(5, 0, 4, 10))
        run = subprocess.run(["gdk-pixbuf-thumbnailer", "-s", "128", source, target],
                             capture_output=True, text=True)
        self.assertNotEqual(run.returncode, 0)
        self.assertIn("the rectangle is empty or inverted", run.stderr)
        self.assertFalse(os.path.exists(target))

    def test_the_thumbnailer_entry_names_the_type(self):
        entry = GLib.KeyFile()
        entry.load_from_file(os.path.join(SOURCE, "pixbuf", "tqf16.thumbnailer"), GLib.KeyFileFlags.NONE)
        self.assertEqual(entry.get_string_list("Thumbnailer Entry", "MimeType"), ["image/x-tqf16"])
        self.assertIn("gdk-pixbuf-thumbnailer -s %s %u %o", entry.get_string("Thumbnailer Entry", "Exec"))


class MimeType(Work):
    def test_tqf_names_in_any_case_give_the_type_and_nothing_else_does(self):
        for name, expected in (("a.tqf", "image/x-tqf16"), ("B.TQF", "image/x-tqf16"),
                               ("c.Tqf", "image/x-tqf16"), ("d.tqf.bak", None), ("tqf", None)):
            with self.subTest(name=name):
                guessed, _ = Gio.content_type_guess(name, None)
                if expected:
                    self.assertEqual(guessed, expected)
                else:
                    self.assertNotEqual(guessed, "image/x-tqf16")

    def test_contents_alone_never_claim_the_type(self):
        # No magic rule: a TQF16 file has no signature.
        with open(SAMPLES[0], "rb") as source:
            guessed, _ = Gio.content_type_guess(None, source.read(4096))
        self.assertNotEqual(guessed, "image/x-tqf16")
        self.assertEqual(Gio.content_type_get_description("image/x-tqf16"), "TQF16 picture")

    def test_xdg_mime_asks_the_same_database(self):
        if shutil.which("xdg-mime") is None:
            self.skipTest("xdg-mime is not installed")
        path = self.write("e.tqf", tqf16_file(0, 0, 1, 1))
        run = subprocess.run(["xdg-mime", "query", "filetype", path], capture_output=True, text=True)
        self.assertEqual(run.stdout.strip(), "image/x-tqf16", run.stderr)


if __name__ == "__main__":
    unittest.main()
