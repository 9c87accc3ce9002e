#include "pell/decode/tqf16_decoder.h"

#include "pell/platform/le_bytes.h"

namespace pell {

namespace {

constexpr std::ptrdiff_t kLine = kByteColumns;

inline void fillRun(uint8_t* dst, uint32_t lines, uint8_t value) {
  for (; lines > 0; --lines, dst += kLine) *dst = value;
}

// Decodes the codes of one plane column, `lines` lines from `dst` down. All state stays in
// locals here, so the hot loop keeps it in registers. False when the stream ends inside it.
// A run may pass the end of its column: the lines below the picture are dropped.
bool decodePlaneColumn(uint8_t* dst, uint32_t plane, uint32_t lines, const uint8_t*& cursor,
                       const uint8_t* end, uint8_t& invertMask) {
  const uint8_t* p = cursor;
  uint8_t mask = invertMask;
  while (lines > 0) {
    if (p >= end) return false;
    uint8_t code = *p++;
    if (code >= 0x08) {
      *dst = code;
      dst += kLine;
      --lines;
      continue;
    }
    if (code == 0x06) {
      mask = 0xFF;
      continue;
    }
    // Every other code carries at least one more byte.
    if (p >= end) return false;
    uint32_t run = uint32_t{p[0]} + 1;
    switch (code) {
      case 0x07:
        *dst = *p++;
        run = 1;
        break;
      case 0x00:
        ++p;
        run = run < lines ? run : lines;
        for (uint32_t i = 0; i < run; ++i) dst[i * kLine] = dst[i * kLine - 1];
        break;
      case 0x01:
        if (end - p < 2) return false;
        run = run < lines ? run : lines;
        fillRun(dst, run, p[1]);
        p += 2;
        break;
      case 0x02: {
        if (end - p < 3) return false;
        run = 2 * run < lines ? 2 * run : lines;
        for (uint32_t i = 0; i < run; ++i) dst[i * kLine] = p[1 + (i & 1)];
        p += 3;
        break;
      }
      default: {  // 0x03 to 0x05: a copy of plane 0 to 2, which may be this plane or a later one
        ++p;
        run = run < lines ? run : lines;
        const uint8_t* src =
            dst + (static_cast<std::ptrdiff_t>(code - 0x03) - static_cast<std::ptrdiff_t>(plane)) *
                      static_cast<std::ptrdiff_t>(kDecodedPlaneStride);
        for (uint32_t i = 0; i < run; ++i) dst[i * kLine] = static_cast<uint8_t>(src[i * kLine] ^ mask);
        mask = 0;
        break;
      }
    }
    dst += run * kLine;
    lines -= run;
  }
  cursor = p;
  invertMask = mask;
  return true;
}

void copyPalette(const uint8_t* source, uint8_t* block) {
  // The file holds blue, red, green; the block keeps green, red, blue.
  for (int i = 0; i < 16; ++i) {
    const uint8_t* entry = source + 10 + 3 * i;
    block[3 * i + 2] = entry[0];
    block[3 * i + 1] = entry[1];
    block[3 * i + 0] = entry[2];
  }
}

}  // namespace

DecodedPlanes* decodeSource(const uint8_t* source, uint32_t byteCount, SourceKind* kind,
                            SourceRect* rect) {
  *kind = kDecodedSourceKind;
  if (source == nullptr || byteCount < kTqf16HeaderLength) return nullptr;
  uint32_t x0 = readU16le(source + 0), y0 = readU16le(source + 2);
  uint32_t x1 = readU16le(source + 4), y1 = readU16le(source + 6);
  if (x0 >= x1 || x1 > kByteColumns || y0 >= y1 || y1 > kScreenLines) return nullptr;

  DecodedPlanesOwner block(static_cast<DecodedPlanes*>(allocateBlock(kDecodedPlanesLength)));
  if (!block) return nullptr;
  copyPalette(source, block.get());
  if (rect != nullptr) {
    rect->left = static_cast<int32_t>(8 * x0);
    rect->rowEnd = static_cast<int32_t>(kScreenLines - y0);
    rect->right = static_cast<int32_t>(8 * x1);
    rect->rowBegin = static_cast<int32_t>(kScreenLines - y1);
  }

  const uint8_t* p = source + kTqf16HeaderLength;
  const uint8_t* end = source + byteCount;
  uint8_t invertMask = 0;
  for (uint32_t column = x0; column < x1; ++column) {
    for (uint32_t plane = 0; plane < 4; ++plane) {
      uint8_t* top = block.get() + kPlanePaletteLength + plane * kDecodedPlaneStride + y0 * kByteColumns + column;
      if (!decodePlaneColumn(top, plane, y1 - y0, p, end, invertMask)) return nullptr;
    }
  }
  return block.release();
}

}  // namespace pell
