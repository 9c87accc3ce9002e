#include "decode/tqf16_decoder.h"

#include "platform/le_bytes.h"

namespace pell {

namespace {

struct PlaneColumnWriter {
  uint8_t* block;
  uint32_t plane;   // 0 to 3
  uint32_t column;  // byte column
  uint32_t line;    // next line to fill
  uint32_t endLine;
  uint8_t invertMask = 0;

  uint8_t* at(uint32_t y) const {
    return block + kPlanePaletteLength + plane * kDecodedPlaneStride + y * kByteColumns + column;
  }
  // A run may pass the end line of its column; the lines below the picture are dropped.
  uint32_t linesKept(uint32_t run) const {
    uint32_t left = endLine - line;
    return run < left ? run : left;
  }
};

// Carries out one code; false when the stream ends inside it.
bool runCode(PlaneColumnWriter& w, const uint8_t*& p, const uint8_t* end) {
  uint8_t code = *p++;
  auto need = [&](long bytes) { return end - p >= bytes; };
  switch (code) {
    case 0x00: {
      if (!need(1)) return false;
      uint32_t run = uint32_t{*p++} + 1;
      uint8_t* dst = w.at(w.line);
      for (uint32_t i = w.linesKept(run); i > 0; --i, dst += kByteColumns) dst[0] = dst[-1];
      w.line += run;
      return true;
    }
    case 0x01: {
      if (!need(2)) return false;
      uint32_t run = uint32_t{p[0]} + 1;
      uint8_t value = p[1];
      p += 2;
      uint8_t* dst = w.at(w.line);
      for (uint32_t i = w.linesKept(run); i > 0; --i, dst += kByteColumns) *dst = value;
      w.line += run;
      return true;
    }
    case 0x02: {
      if (!need(3)) return false;
      uint32_t run = 2 * (uint32_t{p[0]} + 1);
      uint8_t pair[2] = {p[1], p[2]};
      p += 3;
      uint8_t* dst = w.at(w.line);
      uint32_t kept = w.linesKept(run);
      for (uint32_t i = 0; i < kept; ++i, dst += kByteColumns) *dst = pair[i & 1];
      w.line += run;
      return true;
    }
    case 0x03:
    case 0x04:
    case 0x05: {
      if (!need(1)) return false;
      uint32_t run = uint32_t{*p++} + 1;
      uint8_t* dst = w.at(w.line);
      // The source plane may be the current one or a later one; there it still holds zero.
      const uint8_t* src = dst + (int(code - 0x03) - int(w.plane)) * int(kDecodedPlaneStride);
      uint8_t mask = w.invertMask;
      for (uint32_t i = w.linesKept(run); i > 0; --i, dst += kByteColumns, src += kByteColumns)
        *dst = static_cast<uint8_t>(*src ^ mask);
      w.invertMask = 0;
      w.line += run;
      return true;
    }
    case 0x06:
      w.invertMask = 0xFF;
      return true;
    case 0x07:
      if (!need(1)) return false;
      *w.at(w.line) = *p++;
      w.line += 1;
      return true;
    default:
      *w.at(w.line) = code;
      w.line += 1;
      return true;
  }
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

  auto* block = static_cast<DecodedPlanes*>(allocateBlock(kDecodedPlanesLength));
  if (block == nullptr) return nullptr;
  copyPalette(source, block);
  if (rect != nullptr) {
    rect->left = static_cast<int32_t>(8 * x0);
    rect->rowEnd = static_cast<int32_t>(kScreenLines - y0);
    rect->right = static_cast<int32_t>(8 * x1);
    rect->rowBegin = static_cast<int32_t>(kScreenLines - y1);
  }

  const uint8_t* p = source + kTqf16HeaderLength;
  const uint8_t* end = source + byteCount;
  PlaneColumnWriter writer{block, 0, x0, y0, y1};
  for (uint32_t column = x0; column < x1; ++column) {
    writer.column = column;
    for (uint32_t plane = 0; plane < 4; ++plane) {
      writer.plane = plane;
      writer.line = y0;
      while (writer.line < y1) {
        if (p >= end || !runCode(writer, p, end)) {
          freeBlock(block);
          return nullptr;
        }
      }
    }
  }
  return block;
}

}  // namespace pell
