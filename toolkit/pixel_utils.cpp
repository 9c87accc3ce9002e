#include "pell/toolkit/pixel_utils.h"

#include <algorithm>
#include <cstring>

namespace pell {

namespace {

void putColour(uint8_t* pixel, uint32_t colour) {
  pixel[0] = static_cast<uint8_t>(colour);
  pixel[1] = static_cast<uint8_t>(colour >> 8);
  pixel[2] = static_cast<uint8_t>(colour >> 16);
}

void replaceGreyPixels(PixelBuffer* pixels, const ImageHeader& header, uint8_t level,
                       uint32_t colour) {
  const uint64_t stride = rowStride(header);
  for (uint64_t y = 0; y < header.height(); ++y) {
    uint8_t* p = pixels + y * stride;
    // Only the pixel bytes of a row are compared; the pads are stepped over.
    for (uint32_t x = 0; x < header.width(); ++x, p += 3) {
      if (p[0] == level && p[1] == level && p[2] == level) putColour(p, colour);
    }
  }
}

uint8_t* putPaletteColour(uint8_t* out, const ImageHeader& header, uint32_t index) {
  PaletteEntry e = header.paletteEntry(index);
  out[0] = e.blue;
  out[1] = e.green;
  out[2] = e.red;
  return out + 3;
}

void expandRow(const uint8_t* in, uint8_t* out, const ImageHeader& header) {
  const uint32_t width = header.width();
  if (header.bitsPerPixel() == 8) {
    for (uint32_t x = 0; x < width; ++x) out = putPaletteColour(out, header, in[x]);
    return;
  }
  // 4 bits: the even column in the high four bits; an odd width leaves the last low half.
  for (uint32_t x = 0; x < width; ++x) {
    uint8_t byte = in[x / 2];
    out = putPaletteColour(out, header, (x & 1) ? (byte & 0x0F) : (byte >> 4));
  }
}

// One byte's key range, [key - t, key + t] kept within 0..255.
struct ByteRange {
  int low;
  int high;
  bool holds(uint8_t v) const { return v >= low && v <= high; }
};

ByteRange keyRange(uint32_t control, int shift) {
  int key = static_cast<int>((control >> shift) & 0xFF);
  int tolerance = static_cast<int>((control >> kBlitToleranceShift) & kBlitToleranceMask);
  return {std::max(key - tolerance, 0), std::min(key + tolerance, 255)};
}

struct BlitSpan {
  int64_t begin;
  int64_t end;  // excluded
};

// The target positions that a source of `length` placed at `at` covers inside `limit`.
BlitSpan clipSpan(int64_t at, int64_t length, int64_t limit) {
  return {std::max<int64_t>(at, 0), std::min<int64_t>(at + length, limit)};
}

}  // namespace

uint32_t replaceColour(PixelBuffer* pixels, ImageHeader* header, uint32_t key, uint32_t colour) {
  uint32_t bits = header->bitsPerPixel();
  if (bits == 4 || bits == 8) {
    // The key names an entry of the header's own palette; beyond it lies other memory.
    if (key >= kPaletteEntries) return 2;
    PaletteEntry e = header->paletteEntry(key);
    e.blue = static_cast<uint8_t>(colour);
    e.green = static_cast<uint8_t>(colour >> 8);
    e.red = static_cast<uint8_t>(colour >> 16);
    header->setPaletteEntry(key, e);
    return 0;
  }
  if (bits != 24) return 1;
  replaceGreyPixels(pixels, *header, static_cast<uint8_t>(key), colour);
  return 0;
}

PixelBuffer* expandTo24Bits(const PixelBuffer* pixels, const ImageHeader* header,
                            ImageHeader* newHeader) {
  uint32_t bits = header->bitsPerPixel();
  if (bits == 24) {
    std::memcpy(newHeader->bytes, header->bytes, kImageHeaderLength);
    return nullptr;
  }
  if (bits != 4 && bits != 8) return nullptr;
  // The new bitmap's size travels in 16 bits; a larger source would not fit its rows.
  if (header->width() > 0xFFFF || header->height() > 0xFFFF) return nullptr;
  PixelBuffer* expanded = allocatePixelBuffer(newHeader, static_cast<uint16_t>(header->width()),
                                              static_cast<uint16_t>(header->height()), 24);
  if (expanded == nullptr) return nullptr;

  const uint64_t inStride = rowStride(*header);
  const uint64_t outStride = rowStride(*newHeader);
  for (uint64_t y = 0; y < header->height(); ++y)
    expandRow(pixels + y * inStride, expanded + y * outStride, *header);
  return expanded;
}

uint32_t spreadRows(PixelBuffer* pixels, const ImageHeader* header) {
  const uint32_t bits = header->bitsPerPixel();
  const int64_t height = static_cast<int32_t>(header->height());
  // The row's pixel bytes by the row layout rule, so that L + P is the row stride at every
  // depth and the moves stay inside a buffer of that layout.
  const std::size_t length = rowBytesFor(header->width(), bits);
  const std::size_t pad = rowPad(header);
  if (height < 1) return 0;
  BlockOwner row(static_cast<uint8_t*>(allocateBlock(length + 10)));
  if (!row) return 1;
  // From the last row down, each packed row swaps places with the bytes at its final
  // position; the rows below it are still packed and untouched.
  for (int64_t r = height - 1; r >= 0; --r) {
    uint8_t* packed = pixels + r * length;
    uint8_t* spread = pixels + r * (length + pad);
    std::memcpy(row.get(), packed, length);
    std::memmove(packed, spread, length);
    std::memcpy(spread, row.get(), length);
  }
  return 0;
}

uint32_t blitImage24(PixelBuffer* targetPixels, const ImageHeader* targetHeader,
                     const PixelBuffer* sourcePixels, const ImageHeader* sourceHeader, int32_t x,
                     int32_t y, uint32_t control) {
  if (targetHeader->bitsPerPixel() != 24) return 1;
  if (sourceHeader->bitsPerPixel() != 24) return 2;
  const ByteRange key[3] = {keyRange(control, 0), keyRange(control, 8), keyRange(control, 16)};
  const bool keyed = (control & kBlitColourKey) != 0;
  const bool blend = (control & kBlitBlend) != 0;

  const BlitSpan rows = clipSpan(y, sourceHeader->height(), targetHeader->height());
  const BlitSpan columns = clipSpan(x, sourceHeader->width(), targetHeader->width());
  const int64_t targetStride = rowStride(*targetHeader);
  const int64_t sourceStride = rowStride(*sourceHeader);
  for (int64_t j = rows.begin; j < rows.end; ++j) {
    uint8_t* out = targetPixels + j * targetStride + columns.begin * 3;
    const uint8_t* in = sourcePixels + (j - y) * sourceStride + (columns.begin - x) * 3;
    for (int64_t i = columns.begin; i < columns.end; ++i, out += 3, in += 3) {
      if (keyed && key[0].holds(in[0]) && key[1].holds(in[1]) && key[2].holds(in[2])) continue;
      for (int k = 0; k < 3; ++k)
        out[k] = blend ? static_cast<uint8_t>(out[k] / 2 + in[k] / 2) : in[k];
    }
  }
  return 0;
}

}  // namespace pell
