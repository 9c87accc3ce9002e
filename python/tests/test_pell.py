"""The Python module against the rows and palette each conformance fixture records, pellcvt's
own output, the encoder's round trip and Pillow's plugin interface."""
import json
import os
import pathlib
import subprocess

import numpy
import pytest
from PIL import Image

import pell
import pell.pillow  # registers TQF16 with Pillow

SAMPLES = pathlib.Path(os.environ["PELL_SAMPLES"])
CONFORMANCE = pathlib.Path(os.environ["PELL_CONFORMANCE"])
PELLCVT = os.environ["PELLCVT"]


def conformance_cases():
    for expected in sorted(CONFORMANCE.glob("*.json")):
        yield pytest.param(expected, id=expected.stem)


@pytest.mark.parametrize("expected_file", conformance_cases())
def test_decode_gives_the_fixtures_picture_or_the_reason(expected_file):
    expected = json.loads(expected_file.read_text())
    data = expected_file.with_suffix(".tqf").read_bytes()
    if expected["expect_exit"] != 0:
        with pytest.raises(pell.Error) as refusal:
            pell.decode(data)
        assert str(refusal.value)  # the library's reason, never empty
        return
    picture = pell.decode(data)
    x0, y0, x1, y1 = expected["rect"]
    assert picture.rect == (x0 * 8, y0, x1 * 8, y1)
    assert picture.indexes.shape == (expected["height"], expected["width"])
    rows = ["".join("%x" % v for v in row) for row in picture.indexes]
    assert rows == expected["rows"]
    assert picture.palette[:, ::-1].tolist() == expected["palette_bgr"]
    assert (picture.palette == picture.levels * 16).all()


@pytest.mark.parametrize("data, reason", [
    (b"", "shorter than the 58-byte header"),
    (bytes([5, 0, 0, 0, 5, 0, 10, 0]) + bytes(50), "the rectangle is empty or inverted"),
    (bytes([0, 0, 0, 0, 81, 0, 10, 0]) + bytes(50), "the rectangle passes 80 byte columns or 400 lines"),
    (bytes([0, 0, 0, 0, 1, 0, 10, 0]) + bytes(50), "the code stream ends before the last plane column is complete"),
])
def test_refusals_carry_the_libraries_reason(data, reason):
    with pytest.raises(pell.Error, match=reason):
        pell.decode(data)
    assert issubclass(pell.Error, ValueError)


@pytest.mark.parametrize("name", ["sunset.tqf", "badge.tqf"])
def test_decode_gives_pellcvts_pixels(name, tmp_path):
    bmp = tmp_path / "out.bmp"
    subprocess.run([PELLCVT, str(SAMPLES / name), str(bmp)], check=True, stdout=subprocess.DEVNULL)
    reference = numpy.asarray(Image.open(bmp).convert("RGB"))
    picture = pell.decode((SAMPLES / name).read_bytes())
    assert (picture.palette[picture.indexes] == reference).all()
    full = pell.decode((SAMPLES / name).read_bytes(), full_range=True)
    assert (full.palette == full.levels * 17).all()
    tall = pell.decode((SAMPLES / name).read_bytes(), aspect=True)
    assert tall.indexes.shape[0] == picture.indexes.shape[0] * 6 // 5


def level_picture(width, height, seed):
    rng = numpy.random.default_rng(seed)
    palette = rng.integers(0, 16, size=(16, 3), dtype=numpy.uint8) * 16
    indexes = rng.integers(0, 16, size=(height, width), dtype=numpy.uint8)
    indexes[:, : width // 2] = indexes[0, 0]  # runs as well as noise
    return palette, indexes


def test_encode_round_trips_a_level_picture_exactly_at_its_place():
    palette, indexes = level_picture(48, 33, 1)
    data = pell.encode(indexes, palette, at=(160, 80), dither="none")
    picture = pell.decode(data)
    assert picture.rect == (160, 80, 208, 113)
    assert (picture.palette[picture.indexes] == palette[indexes]).all()
    rgb = palette[indexes]
    again = pell.decode(pell.encode(rgb))
    assert (again.palette[again.indexes] == rgb).all()


def test_encode_pads_reduces_and_fits():
    rng = numpy.random.default_rng(2)
    photo = rng.integers(0, 256, size=(30, 45, 3), dtype=numpy.uint8)
    picture = pell.decode(pell.encode(photo, dither="bayer"))
    assert picture.indexes.shape == (30, 48)  # padded to whole byte columns
    big = numpy.zeros((800, 1280, 3), dtype=numpy.uint8)
    with pytest.raises(pell.Error, match="larger than"):
        pell.encode(big)
    assert pell.decode(pell.encode(big, fit=True)).indexes.shape[1] <= 640


@pytest.mark.parametrize("call, error", [
    (lambda: pell.encode(numpy.zeros((4, 8, 3), numpy.uint8), dither="floyd"), ValueError),
    (lambda: pell.encode(numpy.zeros((4, 8, 4), numpy.uint8)), ValueError),
    (lambda: pell.encode(numpy.zeros((4, 8), numpy.uint8)), ValueError),
    (lambda: pell.encode(numpy.full((4, 8), 3, numpy.uint8), [[0, 0, 0]]), ValueError),
    (lambda: pell.encode(numpy.zeros((4, 8, 3), numpy.uint8), at=(3, 0)), pell.Error),
    (lambda: pell.encode(numpy.zeros((4, 8, 3), numpy.int32) - 1), ValueError),
])
def test_encode_refuses_bad_arguments(call, error):
    with pytest.raises(error):
        call()


def test_pillow_opens_a_tqf16_file_as_a_palette_picture(tmp_path):
    with Image.open(SAMPLES / "badge.tqf") as im:
        assert (im.format, im.mode, im.size) == ("TQF16", "P", (320, 240))
        assert im.info["rect"] == (160, 80, 480, 320)
        picture = pell.decode((SAMPLES / "badge.tqf").read_bytes())
        assert (numpy.asarray(im) == picture.indexes).all()
        assert im.getpalette()[:48] == picture.palette.flatten().tolist()
        im.save(tmp_path / "again.tqf", at=im.info["rect"][:2], dither="none")
    again = pell.decode((tmp_path / "again.tqf").read_bytes())
    assert again.rect == picture.rect
    assert (again.palette[again.indexes] == picture.palette[picture.indexes]).all()


def test_pillow_saves_any_picture_and_flattens_transparency(tmp_path):
    im = Image.new("RGBA", (16, 4), (255, 0, 0, 0))
    im.paste((0, 0, 255, 255), (0, 0, 8, 4))
    im.save(tmp_path / "x.tqf")
    picture = pell.decode((tmp_path / "x.tqf").read_bytes())
    colours = picture.palette[picture.indexes]
    assert colours[0, 0].tolist() == [0, 0, 240] and colours[0, 15].tolist() == [240, 240, 240]
    Image.new("L", (10, 10), 128).save(tmp_path / "grey.tqf")
    assert pell.decode((tmp_path / "grey.tqf").read_bytes()).indexes.shape == (10, 16)


def test_pillow_names_the_reason_for_a_broken_file(tmp_path):
    broken = tmp_path / "broken.tqf"
    broken.write_bytes((SAMPLES / "badge.tqf").read_bytes()[:500])
    with pytest.raises(pell.Error, match="code stream ends"):
        Image.open(broken)
    other = tmp_path / "notes.tqf"
    other.write_bytes(b"plain text, not a picture")
    with pytest.raises(Image.UnidentifiedImageError):
        Image.open(other)
