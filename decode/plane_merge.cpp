/*
 * Turns a buffer of four bit planes into a 4-bit bitmap, and tells from a file's size and name how
 * such a buffer is laid out. The low byte of the kind decides where palette and planes lie. The
 * merge does not check the buffer's length, so a caller must first compare it with the length
 * computed here for the same kind.
 */
#include "pell/decode/plane_merge.h"

#include <cstring>
#include <string>

#include "pell/decode/plane_spread.h"
#include "pell/services/path_split.h"

namespace pell {

const PaletteEntry kDefaultPalette[16] = {
    {0, 0, 0, 0},     {16, 0, 0, 0},    {0, 16, 0, 0},     {16, 16, 0, 0},
    {0, 0, 16, 0},    {16, 0, 16, 0},   {0, 16, 16, 0},    {16, 16, 16, 0},
    {0, 0, 0, 0},     {128, 0, 0, 0},   {0, 128, 0, 0},    {128, 128, 0, 0},
    {0, 0, 128, 0},   {128, 0, 128, 0}, {0, 128, 128, 0},  {128, 128, 128, 0}};

namespace {

void installPalette(const uint8_t* planes, uint8_t layout, PaletteScale scale, ImageHeader* header) {
  for (int i = 0; i < 16; ++i) header->setPaletteEntry(i, kDefaultPalette[i]);
  if (layout == 0) return;
  for (int i = 0; i < 16; ++i) {
    const uint8_t* e = planes + 3 * i;
    auto level = [scale](uint8_t v) { return scalePaletteLevel(v, scale); };
    // Entries are reordered to blue, green, red: stored bytes 1, 2, 3 at times 16 become 16, 48,
    // 32 in layout 1 and 48, 16, 32 in the others.
    PaletteEntry entry = layout == 1 ? PaletteEntry{level(e[0]), level(e[2]), level(e[1]), 0}
                                     : PaletteEntry{level(e[2]), level(e[0]), level(e[1]), 0};
    header->setPaletteEntry(i, entry);
  }
}

}  // namespace

uint32_t planeBufferLength(SourceKind kind) {
  switch (kind & 0xFF) {
    case 0: return 4 * kPlaneLength;
    // The last plane needs no padding behind it: 48 + 3 * 32768 + 32000 = 130352 bytes.
    case 8: return kPlanePaletteLength + 3 * kDecodedPlaneStride + kPlaneLength;
    default: return kPlanePaletteLength + 4 * kPlaneLength;
  }
}

PixelBuffer* mergePlanes(const uint8_t* planes, SourceKind kind, ImageHeader* header,
                         PaletteScale scale) {
  PixelBufferOwner owner(allocatePixelBuffer(header, kScreenWidth, kScreenLines, 4));
  if (!owner) return nullptr;
  PixelBuffer* pixels = owner.get();
  uint8_t layout = static_cast<uint8_t>(kind);
  installPalette(planes, layout, scale, header);

  const uint8_t* plane0 = layout == 0 ? planes : planes + kPlanePaletteLength;
  uint32_t stride = layout == 8 ? kDecodedPlaneStride : kPlaneLength;
  const uint8_t* plane1 = plane0 + stride;
  const uint8_t* plane2 = plane1 + stride;
  const uint8_t* plane3 = plane2 + stride;
  // One byte from each plane makes eight pixels, or four bitmap bytes, hence 128000 / 4 = 32000
  // positions.
  uint32_t positions = header->imageSize() / 4;
  for (uint32_t j = 0; j < positions; ++j) {
    putU32le(pixels + 4 * j, spreadPlaneBytes(plane0[j], plane1[j], plane2[j], plane3[j]));
  }
  // The planes start with the top line, the bitmap with the bottom one. The owner still holds the
  // bitmap here, so a failed flip frees it.
  if (flipRows(pixels, header) != 0) return nullptr;
  return owner.release();
}

uint32_t flipRows(PixelBuffer* pixels, const ImageHeader* header) {
  uint32_t bits = header->bitsPerPixel();
  if (bits != 4 && bits != 8 && bits != 24) return 0;
  uint32_t height = header->height();
  if (height < 2) return 0;
  std::size_t length = rowStride(*header);
  BlockOwner temporary(static_cast<uint8_t*>(allocateBlock(length)));
  if (!temporary) return 1;
  // Rows are swapped in pairs from the ends inwards; of 5 rows, 0 and 4 then 1 and 3 change places
  // and row 2 stays.
  for (uint32_t i = 0; i < height / 2; ++i) {
    uint8_t* low = pixels + std::size_t{i} * length;
    uint8_t* high = pixels + std::size_t{height - 1 - i} * length;
    std::memcpy(temporary.get(), high, length);
    std::memcpy(high, low, length);
    std::memcpy(low, temporary.get(), length);
  }
  return 0;
}

SourceKind detectSourceKind(const uint8_t*, uint32_t byteCount, const char* name) {
  if (byteCount < 4 * kPlaneLength) return 0;
  SourceKind kind = kSourceKindBase;
  if (byteCount != kPlanePaletteLength + 4 * kPlaneLength && byteCount != kDecodedPlanesLength)
    return kind;
  if (name == nullptr) return 2;
  std::string upper = name;  // any length: the whole name is searched
  toUpperAscii(upper.data());
  // The first match wins and may stand anywhere in the name: "A.CGX.BLK" is taken as ".BLK".
  if (upper.find(".BLK") != std::string::npos) return kind + 1;
  if (upper.find(".CGX") != std::string::npos) return kind + 8;
  if (upper.find(".CGD") != std::string::npos) return kind + 4;
  return kind + 2;
}

}  // namespace pell
