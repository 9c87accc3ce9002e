// The Python module's native part (`pell._pell`): TQF16 bytes to a picture's rectangle, palette
// and indexes, and a picture back to TQF16 bytes, through the same road as the programs.
// Every refusal raises pell.Error with the library's reason.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstring>
#include <string>

#include "pell/decode/convert_source.h"
#include "pell/decode/tqf16/format.h"
#include "pell/decode/tqf16/picture_to_tqf16.h"
#include "pell/toolkit/image_header.h"
#include "pell/toolkit/screen_proportions.h"

namespace py = pybind11;

namespace pell {
namespace {

// A TQF16 source longer than this holds nothing a picture can use (what every reader takes).
constexpr std::size_t kLongestSource = kTqf16LongestUsefulFile;

// pell.Error, made when the module is loaded.
PyObject* gError = nullptr;

[[noreturn]] void raise(const char* reason) {
  PyErr_SetString(gError, reason);
  throw py::error_already_set();
}

// The 4-bit picture's row `row` counted from the top, one index a byte.
void copyTopDownRow(const PixelBuffer* pixels, const ImageHeader& header, uint32_t row, uint8_t* out) {
  const uint8_t* line = pixels + std::size_t{header.height() - 1 - row} * rowStride(header);
  for (uint32_t x = 0; x < header.width(); ++x)
    out[x] = (x & 1) ? (line[x / 2] & 0x0F) : (line[x / 2] >> 4);
}

py::tuple decode(py::bytes data, bool fullRange, bool aspect) {
  std::string_view bytes = data;
  std::size_t count = std::min(bytes.size(), kLongestSource);
  const auto* source = reinterpret_cast<const uint8_t*>(bytes.data());
  Failure failure;
  ImageHeader header{};
  PixelBufferOwner pixels;
  {
    py::gil_scoped_release unlocked;
    pixels.reset(convertSourceQuietly(source, static_cast<uint32_t>(count), &header, nullptr,
                                      fullRange ? PaletteScale::kTimes17 : PaletteScale::kTimes16,
                                      &failure));
    if (pixels && aspect) {
      // The stretch of a good picture fails only for want of memory.
      pixels.reset(stretchRowsForAspect(pixels.get(), &header, &header));
      if (!pixels) failure = failureOf(FailureReason::kNoMemory);
    }
  }
  if (!pixels && failure.reason == FailureReason::kNoMemory) throw std::bad_alloc();
  if (!pixels) raise(failure.text != nullptr ? failure.text : kBrokenSourceReason);

  py::array_t<uint8_t> levels({16, 3}), colours({16, 3});
  auto l = levels.mutable_unchecked<2>();
  auto c = colours.mutable_unchecked<2>();
  const uint32_t order[3] = {kTqf16RedByte, kTqf16GreenByte, kTqf16BlueByte};
  for (uint32_t entry = 0; entry < kTqf16PaletteEntries; ++entry) {
    for (int channel = 0; channel < 3; ++channel)
      l(entry, channel) = source[tqf16PaletteByte(entry, order[channel])] & 0x0F;
    PaletteEntry e = header.paletteEntry(entry);
    c(entry, 0) = e.red;
    c(entry, 1) = e.green;
    c(entry, 2) = e.blue;
  }
  py::array_t<uint8_t> indexes({static_cast<py::ssize_t>(header.height()), static_cast<py::ssize_t>(header.width())});
  uint8_t* out = indexes.mutable_data();
  for (uint32_t row = 0; row < header.height(); ++row)
    copyTopDownRow(pixels.get(), header, row, out + std::size_t{row} * header.width());
  // The conversion took the file, so it holds the header and its rectangle fits.
  const Tqf16Rect rect = tqf16RectAsStored(source);
  py::tuple box = py::make_tuple(rect.x0 * 8, rect.y0, rect.x1 * 8, rect.y1);
  return py::make_tuple(box, levels, colours, indexes);
}

DitherMethod ditherNamed(const std::string& name) {
  if (name == "none") return DitherMethod::kNone;
  if (name == "floyd-steinberg") return DitherMethod::kFloydSteinberg;
  if (name == "bayer") return DitherMethod::kBayer;
  throw py::value_error("dither takes 'none', 'floyd-steinberg' or 'bayer', not '" + name + "'");
}

// A bottom-up 24-bit picture of an H x W x 3 array of red, green, blue; or an 8-bit one of an
// H x W array of indexes into `palette` (N x 3, N <= 256).
PixelBuffer* pictureOf(const py::array& image, const py::object& palette, ImageHeader* header) {
  if (image.ndim() != 2 && !(image.ndim() == 3 && image.shape(2) == 3))
    throw py::value_error("the picture must be an H x W array of indexes or H x W x 3 of red, green, blue");
  const py::ssize_t height = image.shape(0), width = image.shape(1);
  if (height < 1 || width < 1 || height > 65535 || width > 65535)
    throw py::value_error("the picture's sides must be 1 to 65535");
  const bool indexed = image.ndim() == 2;
  py::array_t<uint8_t, py::array::c_style | py::array::forcecast> pixels(image);
  py::array_t<uint8_t, py::array::c_style | py::array::forcecast> colours;
  if (indexed) {
    if (palette.is_none()) throw py::value_error("an array of indexes needs its palette (N x 3)");
    colours = py::array_t<uint8_t, py::array::c_style | py::array::forcecast>(palette);
    if (colours.ndim() != 2 || colours.shape(1) != 3 || colours.shape(0) < 1 || colours.shape(0) > 256)
      throw py::value_error("the palette must be N x 3 (red, green, blue), N from 1 to 256");
  }
  PixelBuffer* buffer = allocatePixelBuffer(header, static_cast<uint16_t>(width), static_cast<uint16_t>(height),
                                            indexed ? 8 : 24);
  if (buffer == nullptr) throw std::bad_alloc();
  const uint8_t* in = pixels.data();
  const uint32_t stride = rowStride(*header);
  for (py::ssize_t y = 0; y < height; ++y) {
    uint8_t* row = buffer + std::size_t(height - 1 - y) * stride;
    if (indexed) {
      std::memcpy(row, in + y * width, width);
      continue;
    }
    for (py::ssize_t x = 0; x < width; ++x) {
      const uint8_t* p = in + (y * width + x) * 3;
      row[3 * x] = p[2];
      row[3 * x + 1] = p[1];
      row[3 * x + 2] = p[0];
    }
  }
  if (indexed) {
    const auto n = colours.shape(0);
    for (py::ssize_t i = 0; i < n; ++i)
      header->setPaletteEntry(i, {colours.at(i, 2), colours.at(i, 1), colours.at(i, 0), 0});
    if (n < 256) {
      for (py::ssize_t y = 0; y < height; ++y)
        for (py::ssize_t x = 0; x < width; ++x)
          if (in[y * width + x] >= n) {
            freeBlock(buffer);
            throw py::value_error("an index is past the end of the palette");
          }
    }
  }
  return buffer;
}

// What the encoder's refusal tells a caller; a picture too large says its size and its place.
std::string refusalOf(const PictureToTqf16Result& result, const PictureToTqf16Settings& s) {
  if (result.failure.reason != FailureReason::kTooLarge)
    return result.failure.text != nullptr ? result.failure.text : "the picture cannot be written as TQF16";
  const std::string size = std::to_string(result.width) + " x " + std::to_string(result.height);
  if (s.left == 0 && s.top == 0) return size + " is larger than the 640 x 400 screen (fit=True scales it down)";
  return "at " + std::to_string(s.left) + "," + std::to_string(s.top) + " a picture of " + size +
         " leaves the screen (fit=True scales it down)";
}

py::bytes encode(const py::array& image, const py::object& palette, std::pair<uint32_t, uint32_t> at,
                 const std::string& dither, bool fit, bool square, bool fullRange, py::object background) {
  PictureToTqf16Settings settings;
  settings.left = at.first;
  settings.top = at.second;
  settings.dither = ditherNamed(dither);
  settings.fit = fit;
  settings.square = square;
  settings.fullRange = fullRange;
  if (!background.is_none()) {
    settings.background = kPadWithColour;
    settings.backgroundColour = background.cast<uint32_t>() & 0xFFFFFF;
  }
  ImageHeader header{};
  PixelBufferOwner pixels(pictureOf(image, palette, &header));
  PictureToTqf16Result result;
  {
    py::gil_scoped_release unlocked;
    result = encodePictureToTqf16(pixels.get(), &header, settings);
  }
  BlockOwner file(result.file);
  if (file == nullptr) {
    if (result.failure.reason == FailureReason::kNoMemory) throw std::bad_alloc();
    raise(refusalOf(result, settings).c_str());
  }
  return py::bytes(reinterpret_cast<const char*>(file.get()), result.byteCount);
}

}  // namespace
}  // namespace pell

PYBIND11_MODULE(_pell, m) {
  m.doc() = "TQF16 pictures: decode to indexes and palette, encode from a picture";
  // A refusal of the file or picture: a ValueError, so that code catching that still works.
  static py::exception<std::runtime_error> error(m, "Error", PyExc_ValueError);
  pell::gError = error.ptr();
  // The format's own bounds, for the Pillow plugin: the longest file any part of which is
  // used, and whether the first bytes name a rectangle that fits on the screen.
  m.attr("LONGEST_USEFUL_FILE") = pell::kTqf16LongestUsefulFile;
  m.def("rect_fits", [](py::bytes prefix) {
    std::string_view bytes = prefix;
    if (bytes.size() < 8) return false;
    return pell::tqf16RectFits(pell::tqf16RectAsStored(reinterpret_cast<const uint8_t*>(bytes.data())));
  });
  m.def("decode", &pell::decode, py::arg("data"), py::arg("full_range") = false, py::arg("aspect") = false);
  m.def("encode", &pell::encode, py::arg("image"), py::arg("palette") = py::none(),
        py::arg("at") = std::pair<uint32_t, uint32_t>{0, 0}, py::arg("dither") = "floyd-steinberg",
        py::arg("fit") = false, py::arg("square") = false, py::arg("full_range") = false,
        py::arg("background") = py::none());
}
