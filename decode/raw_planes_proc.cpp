// Raw plane files: a 640 x 400 screen as four bit planes, with or without a palette in
// front, in the layouts of plane_merge.h. The file has no signature; its byte count and its
// name (by detectSourceKind's rule) tell the layout.
//
// Written from 4-bit pictures up to 640 x 400, placed at the top-left of the screen; the
// rest of the screen is colour 0. The name picks the layout: ".BLK" 1 (128048 bytes),
// ".CGX" 8 (131120 bytes: planes 32768 bytes apart, each followed by 768 zero bytes),
// ".CGD" 4 and any other name 2 (128048 bytes). Palette levels are the high four bits of
// each colour.
//
// Read from files of 128000, 128048 or 131120 bytes through detectSourceKind and
// mergePlanes; a file shorter than the layout its name selects is refused.
#include "pell/decode/raw_planes_proc.h"

#include <array>
#include <cstring>
#include <new>

#include "pell/decode/plane_merge.h"
#include "pell/toolkit/image_header.h"
#include "pell/toolkit/image_procs/image_procs.h"
#include "pell/toolkit/image_procs/standard_form.h"

namespace pell {

namespace {

constexpr uint32_t kPaletteFileLength = kPlanePaletteLength + 4 * kPlaneLength;  // 128048

bool rawPlaneFileSize(uint64_t size) {
  return size == 4 * kPlaneLength || size == kPaletteFileLength || size == kDecodedPlanesLength;
}

// The layout a file of that size and name is read in; 0 when it cannot be read.
SourceKind readableKind(uint64_t size, const char* name) {
  if (!rawPlaneFileSize(size)) return 0;
  SourceKind kind = detectSourceKind(nullptr, static_cast<uint32_t>(size), name);
  return kind != 0 && size >= planeBufferLength(kind) ? kind : 0;
}

bool identifyRawPlanes(const uint8_t*, std::size_t, uint64_t fileSize, const char* name) {
  return readableKind(fileSize, name) != 0;
}

Failure readRawPlanes(const uint8_t* file, std::size_t size, const char* name,
                      uint8_t headerBytes[kStandardHeaderLength], std::vector<uint8_t>& rows) {
  SourceKind kind = readableKind(size, name);
  if (kind == 0) return failureOf(FailureReason::kNotThisFormat);
  ImageHeader header{};
  PixelBufferOwner pixels(mergePlanes(file, kind, &header));
  if (!pixels) return failureOf(FailureReason::kNoMemory);
  try {
    rows.assign(pixels.get(), pixels.get() + header.imageSize());
  } catch (const std::bad_alloc&) {
    return failureOf(FailureReason::kNoMemory);
  }
  std::memcpy(headerBytes, header.bytes, kImageHeaderLength);
  return {};
}

void putPalette(const ImageHeader& header, uint8_t layout, uint8_t* out) {
  for (int i = 0; i < 16; ++i) {
    PaletteEntry e = header.paletteEntry(i);
    uint8_t blue = e.blue >> 4, green = e.green >> 4, red = e.red >> 4;
    uint8_t* entry = out + 3 * i;
    entry[0] = layout == 1 ? blue : green;
    entry[1] = red;
    entry[2] = layout == 1 ? green : blue;
  }
}

// For a byte of two 4-bit pixels, bit k of each pixel in byte k of the word: the left pixel
// in bit 1, the right one in bit 0. Four such words, shifted into place, give the four plane
// bytes of eight pixels at once.
constexpr std::array<uint32_t, 256> makeSplitTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t b = 0; b < 256; ++b) {
    for (uint32_t k = 0; k < 4; ++k) {
      uint32_t left = (b >> (4 + k)) & 1, right = (b >> k) & 1;
      table[b] |= (left << 1 | right) << (8 * k);
    }
  }
  return table;
}
constexpr std::array<uint32_t, 256> kSplit = makeSplitTable();

// One picture row into the four planes' bytes of one screen line. The last group may reach
// past the width into the row's pad (the stride leaves room); those pixels are masked off.
void splitRow(const uint8_t* row, uint32_t width, uint8_t* line, std::size_t planeStride) {
  for (uint32_t x = 0; x < width; x += 8) {
    const uint8_t* in = row + x / 2;
    uint32_t word = kSplit[in[0]] << 6 | kSplit[in[1]] << 4 | kSplit[in[2]] << 2 | kSplit[in[3]];
    uint32_t kept = width - x >= 8 ? 0xFF : (0xFF00u >> (width - x)) & 0xFF;
    for (uint32_t k = 0; k < 4; ++k)
      line[k * planeStride + x / 8] = static_cast<uint8_t>((word >> (8 * k)) & kept);
  }
}

// Screen line y is picture row y from the top, which the bottom-up rows hold last.
void putPlanes(const ImageHeader& header, const uint8_t* rows, uint8_t* plane0,
               std::size_t planeStride) {
  uint32_t width = header.width(), height = header.height();
  std::size_t stride = rowStride(header);
  for (uint32_t y = 0; y < height; ++y)
    splitRow(rows + (height - 1 - y) * stride, width, plane0 + std::size_t{y} * kByteColumns, planeStride);
}

Failure writeRawPlanes(const uint8_t headerBytes[kStandardHeaderLength], const uint8_t* rows,
                       std::size_t rowBytes, const char* name, std::vector<uint8_t>& file) {
  ImageHeader header;
  std::memcpy(header.bytes, headerBytes, kImageHeaderLength);
  constexpr const char* kScreenOnly = "raw plane files hold 4-bit pictures of up to 640 x 400";
  if (Failure failure =
          checkStandardInput(header, rowBytes, depthsWrittenBy(kRawPlanesProc), kScreenOnly))
    return failure;
  if (header.width() > kScreenWidth || header.height() > kScreenLines)
    return failureOf(FailureReason::kBadArgument, kScreenOnly);
  auto layout = static_cast<uint8_t>(detectSourceKind(nullptr, kPaletteFileLength, name));
  std::size_t planeStride = layout == 8 ? kDecodedPlaneStride : kPlaneLength;
  try {
    file.assign(kPlanePaletteLength + 4 * planeStride, 0);
  } catch (const std::bad_alloc&) {
    return failureOf(FailureReason::kNoMemory);
  }
  putPalette(header, layout, file.data());
  putPlanes(header, rows, file.data() + kPlanePaletteLength, planeStride);
  return {};
}

}  // namespace

const ImageProcedure& rawPlanesProcedure() {
  static const ImageProcedure procedure{kRawPlanesProc, kMediaTypeImage,
                                        kCanReadTranslated | kCanWriteTranslated,
                                        identifyRawPlanes, readRawPlanes, writeRawPlanes, nullptr};
  return procedure;
}

}  // namespace pell
