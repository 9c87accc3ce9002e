// Generated pictures in the standard form, and reading their pixels back as colours, for
// the image I/O tests.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "pell/toolkit/image_header.h"

namespace pell::test {

// A bitmap with its header.
struct Picture {
  ImageHeader header{};
  PixelBufferOwner pixels;

  uint32_t width() const { return header.width(); }
  uint32_t height() const { return header.height(); }
  uint32_t bits() const { return header.bitsPerPixel(); }
  uint8_t* row(uint32_t top) const { return pixels.get() + std::size_t{height() - 1 - top} * rowStride(header); }
};

enum class Pattern { kNoise, kSmooth };

inline uint32_t indexAtTop(const Picture& p, uint32_t x, uint32_t top) {
  const uint8_t* row = p.row(top);
  switch (p.bits()) {
    case 1: return (row[x / 8] >> (7 - x % 8)) & 1;
    case 4: return x % 2 ? row[x / 2] & 0x0F : row[x / 2] >> 4;
    default: return row[x];
  }
}

// 0xRRGGBB of the pixel at column x, row `top` counted from the top.
inline uint32_t colourAtTop(const Picture& p, uint32_t x, uint32_t top) {
  if (p.bits() == 24) {
    const uint8_t* px = p.row(top) + 3 * x;
    return uint32_t{px[2]} << 16 | uint32_t{px[1]} << 8 | px[0];
  }
  PaletteEntry e = p.header.paletteEntry(indexAtTop(p, x, top));
  return uint32_t{e.red} << 16 | uint32_t{e.green} << 8 | e.blue;
}

// A picture of noise, whose palette levels are multiples of 16 (raw plane files keep four
// bits of each), or of a smooth slope through a sloping palette (for JPEG); the same for
// the same arguments.
inline Picture makePicture(uint32_t width, uint32_t height, uint32_t bits, Pattern pattern,
                           uint32_t seed = 1) {
  Picture p;
  p.pixels.reset(allocatePixelBuffer(&p.header, static_cast<uint16_t>(width),
                                 static_cast<uint16_t>(height), static_cast<uint16_t>(bits)));
  if (p.pixels.get() == nullptr || (bits != 1 && bits != 4 && bits != 8 && bits != 24)) return p;  // left zero
  uint32_t state = seed * 2654435761u + 12345;
  auto next = [&state] { return (state = state * 1103515245u + 12345u) >> 16; };
  if (bits <= 8) {
    for (uint32_t i = 0; i < (1u << bits); ++i) {
      auto level = [&](uint32_t shift) { return static_cast<uint8_t>(((i * 7 + shift) % 16) * 16); };
      auto slope = static_cast<uint8_t>(i * 256 / (1u << bits));
      if (pattern == Pattern::kSmooth) {
        p.header.setPaletteEntry(i, {slope, static_cast<uint8_t>(255 - slope),
                                     static_cast<uint8_t>(slope / 2 + 60), 0});
      } else {
        p.header.setPaletteEntry(i, {level(1), level(5), level(11), 0});
      }
    }
  }
  uint32_t colours = bits <= 8 ? 1u << bits : 0;
  for (uint32_t top = 0; top < height; ++top) {
    uint8_t* row = p.row(top);
    for (uint32_t x = 0; x < width; ++x) {
      uint32_t smooth = (x * 4 + top * 3) % 256;
      uint32_t value = pattern == Pattern::kSmooth ? smooth : next();
      if (bits == 24) {
        uint8_t* px = row + 3 * x;
        px[0] = static_cast<uint8_t>(value);
        px[1] = static_cast<uint8_t>(pattern == Pattern::kSmooth ? 255 - smooth : next());
        px[2] = static_cast<uint8_t>(pattern == Pattern::kSmooth ? smooth / 2 + 60 : next());
        continue;
      }
      uint32_t index = pattern == Pattern::kSmooth ? value * colours / 256 : value % colours;
      if (bits == 1) row[x / 8] |= static_cast<uint8_t>(index << (7 - x % 8));
      if (bits == 4) row[x / 2] |= static_cast<uint8_t>(x % 2 ? index : index << 4);
      if (bits == 8) row[x] = static_cast<uint8_t>(index);
    }
  }
  return p;
}

// Mean and largest difference of the colour channels between two colour lists.
struct ColourError {
  double mean = 0;
  int largest = 0;
};
template <typename Colours>
ColourError compareColours(const Colours& a, const Colours& b) {
  ColourError error;
  long total = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    for (int shift = 0; shift < 24; shift += 8) {
      int d = std::abs(int((a[i] >> shift) & 0xFF) - int((b[i] >> shift) & 0xFF));
      total += d;
      if (d > error.largest) error.largest = d;
    }
  }
  if (!a.empty()) error.mean = double(total) / (3.0 * double(a.size()));
  return error;
}

}  // namespace pell::test
