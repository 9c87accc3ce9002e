// Bitmap files.
//
// Written in the oldest form of the format:
//   0 "BM"  2 file size (4)  6 0 (2)  8 0 (2)  10 offset of the pixel data (4)
//   14 core information header, 12 bytes: size 12 (4), width (2), height (2), planes 1 (2),
//      bits per pixel (2)
//   26 palette for 1, 4 and 8 bits: 2^bits entries of blue, green, red
//   then the rows, bottom row first, each padded to a multiple of 4 bytes
//
// Read in every common form. The information header at 14 starts with its own size:
//   12   the core header above; 3-byte palette entries, 2^bits of them
//   40, 64, 108, 124   width (4, signed) at 18, height (4, signed; negative: top row first)
//        at 22, bits per pixel (2) at 28, compression (4) at 30, colours used (4, 0 = all)
//        at 46; 4-byte palette entries (blue, green, red, unused)
// Depths 1, 2, 4 and 8 are palette indexes, 16 (5 bits each of blue, green, red from the
// low end), 24 (blue, green, red) and 32 (the same and a byte unused) are colours.
// Compression 0 is plain rows; 1 and 2 are RLE8 and RLE4 (bitmap_rle.cpp); 3 gives 16-,
// 24- and 32-bit pixels with red, green and blue masks (any run of bits; a field of n bits
// becomes v * 255 / (2^n - 1), rounded down), held right after a 40-byte header or inside
// the 108- and 124-byte ones at 54; 6 is the same with a fourth (alpha) mask after a
// 40-byte header. With the 64-byte header 3 and 4 mean Huffman and 24-bit RLE coding. The
// palette follows the information header and any masks. Alpha is dropped, except while reads
// flatten transparency (image_read.h): then a masked bitmap's alpha field, unless it is 0 in
// every pixel (as writers that leave it unused give), blends each pixel over that colour.
#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "pell/toolkit/image_header.h"
#include "pell/toolkit/image_procs/bitmap_layout.h"
#include "pell/toolkit/image_procs/image_procs.h"
#include "pell/toolkit/image_read.h"
#include "pell/toolkit/image_procs/standard_form.h"

namespace pell {

namespace {

constexpr std::size_t kFileHeaderLength = 14;
constexpr std::size_t kCoreInfoLength = 12;
constexpr std::size_t kWindowsInfoLength = 40;
constexpr std::size_t kOs2InfoLength = 64;
constexpr std::size_t kMaskedInfoOffset = 40;  // masks inside the 108- and 124-byte headers
constexpr uint32_t kPlainRows = 0;
constexpr uint32_t kMaskedFields = 3;
constexpr uint32_t kMaskedFieldsWithAlpha = 6;

bool knownInfoLength(uint32_t length) {
  return length == kCoreInfoLength || length == kWindowsInfoLength ||
         length == kOs2InfoLength || length == 108 || length == 124;
}

bool knownDepth(uint32_t bits) {
  return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 ||
         bits == 32;
}

Failure notRead(const char* form) { return failureOf(FailureReason::kFormNotSupported, form); }
Failure damaged(const char* what) { return failureOf(FailureReason::kDamaged, what); }
Failure endsEarly(const char* what) { return failureOf(FailureReason::kEndsEarly, what); }

bool isRle(uint32_t compression) { return compression == kBitmapRle8 || compression == kBitmapRle4; }
bool isMasked(uint32_t compression) {
  return compression == kMaskedFields || compression == kMaskedFieldsWithAlpha;
}

// The compression against the header and the depth.
Failure judgeCompression(const BitmapLayout& layout) {
  uint32_t compression = layout.compression, bits = layout.bits;
  if (layout.infoLength == kOs2InfoLength && compression == 3)
    return notRead("Huffman-coded bitmaps are not read");
  if (layout.infoLength == kOs2InfoLength && compression == 4)
    return notRead("24-bit RLE bitmaps are not read");
  if (compression == 4 || compression == 5)
    return notRead("bitmaps that hold a JPEG or PNG picture are not read");
  if (compression == kMaskedFieldsWithAlpha && layout.infoLength != kWindowsInfoLength)
    return damaged("alpha bit fields outside a 40-byte header");
  if (compression == kPlainRows) return {};
  if (isRle(compression)) {
    if (bits != (compression == kBitmapRle8 ? 8u : 4u))
      return damaged("RLE compression that does not match the depth");
    return {};
  }
  if (isMasked(compression)) {
    if (bits != 16 && bits != 24 && bits != 32) return damaged("bit fields on palette indexes");
    return {};
  }
  return damaged("a bitmap compression that does not exist");
}

// The information header alone tells whether we can read the file; `info` holds at least
// `infoLength` bytes.
Failure readInfoHeader(const uint8_t* info, uint32_t infoLength, BitmapLayout* layout) {
  layout->infoLength = infoLength;
  if (infoLength == kCoreInfoLength) {
    layout->width = readU16le(info + 4);
    layout->height = readU16le(info + 6);
    layout->bits = readU16le(info + 10);
    layout->entryLength = 3;
  } else {
    int64_t width = readI32le(info + 4);
    int64_t height = readI32le(info + 8);
    if (width < 0) return damaged("a bitmap of negative width");
    layout->topDown = height < 0;
    height = height < 0 ? -height : height;
    if (width > kMaxImageSide || height > kMaxImageSide)
      return failureOf(FailureReason::kTooLarge, "a bitmap wider or taller than 65535 pixels");
    layout->width = static_cast<uint32_t>(width);
    layout->height = static_cast<uint32_t>(height);
    layout->bits = readU16le(info + 14);
    layout->compression = readU32le(info + 16);
    layout->entryLength = 4;
  }
  if (Failure failure = judgeCompression(*layout)) return failure;
  if (!knownDepth(layout->bits)) return damaged("a bitmap depth that does not exist");
  return {};
}

// A mask of one run of bits within the pixel; 0 gives a colour that is always 0.
Failure readField(uint32_t mask, uint32_t bits, ColourField* field) {
  *field = {};
  if (mask == 0) return {};
  uint32_t shift = static_cast<uint32_t>(std::countr_zero(mask));
  uint32_t width = static_cast<uint32_t>(std::countr_one(mask >> shift));
  if (shift + width < 32 && (mask >> (shift + width)) != 0) return damaged("a bit field that is not one run of bits");
  if (bits < 32 && (mask >> bits) != 0) return damaged("a bit field outside the pixel");
  *field = {mask, shift, width};
  return {};
}

// Where blue, green and red stand: the masks given (red first in the file), or the depth's
// own layout when there are none or all three are 0.
Failure readFields(const uint8_t* masks, BitmapLayout* layout) {
  uint32_t given[3] = {0, 0, 0};  // blue, green, red
  if (masks != nullptr)
    for (int colour = 0; colour < 3; ++colour) given[2 - colour] = readU32le(masks + 4 * colour);
  if ((given[0] | given[1] | given[2]) == 0) {
    bool fiveBits = layout->bits == 16;
    given[0] = fiveBits ? 0x001F : 0x0000FF;
    given[1] = fiveBits ? 0x03E0 : 0x00FF00;
    given[2] = fiveBits ? 0x7C00 : 0xFF0000;
  }
  for (int colour = 0; colour < 3; ++colour)
    if (Failure failure = readField(given[colour], layout->bits, &layout->fields[colour])) return failure;
  layout->masked = true;
  return {};
}

// The masks of a masked bitmap, after a 40-byte header (where they push the palette back)
// or inside a longer one; none for other depths above 8 bits.
Failure readMasks(const uint8_t* file, std::size_t size, const uint8_t* info, BitmapLayout* layout) {
  if (layout->bits <= 8) return {};
  if (!isMasked(layout->compression)) return layout->bits == 24 ? Failure{} : readFields(nullptr, layout);
  const uint8_t* masks = info + kMaskedInfoOffset;
  if (layout->infoLength == kWindowsInfoLength) {
    std::size_t length = layout->compression == kMaskedFieldsWithAlpha ? 16 : 12;
    if (size < layout->paletteOffset + length) return endsEarly("the bitmap's bit fields are cut short");
    masks = file + layout->paletteOffset;
    layout->paletteOffset += length;
  }
  if (Failure failure = readFields(masks, layout)) return failure;
  // The alpha mask follows the three colour ones where the header has room for it.
  const bool alphaGiven = layout->infoLength == kWindowsInfoLength ? layout->compression == kMaskedFieldsWithAlpha
                                                                    : layout->infoLength >= 108;
  if (const int32_t colour = flatteningColour(); colour >= 0 && alphaGiven) {
    ColourField alpha;
    if (!readField(readU32le(masks + 12), layout->bits, &alpha)) {
      layout->alpha = alpha;
      layout->flattenOnto = static_cast<uint32_t>(colour);
    }
  }
  return {};
}

Failure readPaletteLayout(const uint8_t* info, std::size_t size, BitmapLayout* layout) {
  if (layout->bits > 8) return {};
  std::size_t entries = std::size_t{1} << layout->bits;
  uint32_t used = layout->infoLength == kCoreInfoLength ? 0 : readU32le(info + 32);
  if (used != 0 && used < entries) entries = used;
  // Writers that leave out unused entries put the pixel data right behind the rest.
  if (layout->dataOffset > layout->paletteOffset)
    entries = std::min(entries, (layout->dataOffset - layout->paletteOffset) / layout->entryLength);
  if (layout->paletteOffset + entries * layout->entryLength > size)
    return endsEarly("the bitmap's palette is cut short");
  layout->paletteEntries = entries;
  return {};
}

Failure parseBitmap(const uint8_t* file, std::size_t size, BitmapLayout* layout) {
  if (size < 2 || file[0] != 'B' || file[1] != 'M') return failureOf(FailureReason::kNotThisFormat);
  if (size < kFileHeaderLength + 4) return endsEarly("the bitmap header is cut short");
  uint32_t infoLength = readU32le(file + kFileHeaderLength);
  if (!knownInfoLength(infoLength))
    return notRead("bitmap information headers other than 12, 40, 64, 108 and 124 bytes are not read");
  if (size < kFileHeaderLength + infoLength) return endsEarly("the bitmap header is cut short");
  const uint8_t* info = file + kFileHeaderLength;
  if (Failure failure = readInfoHeader(info, infoLength, layout)) return failure;
  layout->paletteOffset = kFileHeaderLength + infoLength;
  if (Failure failure = readMasks(file, size, info, layout)) return failure;
  layout->dataOffset = readU32le(file + 10);
  if (layout->dataOffset < kFileHeaderLength + infoLength)
    return damaged("the bitmap's pixel data would start inside its header");
  if (layout->dataOffset > size) return endsEarly("the bitmap ends before its pixel data");
  return readPaletteLayout(info, size, layout);
}

// 1- and 2-bit indexes arrive as 4 bits, colours of 16 and 32 bits as 24.
uint32_t standardDepthFor(uint32_t bits) {
  return bits <= 2 ? 4 : bits == 16 || bits == 32 ? 24 : bits;
}

void expandRow2To4(const uint8_t* in, uint8_t* out, uint32_t width) {
  for (uint32_t x = 0; x < width; ++x) {
    uint8_t index = (in[x >> 2] >> (6 - 2 * (x & 3))) & 3;
    out[x >> 1] |= static_cast<uint8_t>((x & 1) ? index : index << 4);
  }
}

// v * 255 / (2^n - 1), rounded down, for a field of n bits.
uint8_t scaleField(uint32_t pixel, const ColourField& field) {
  if (field.width == 0) return 0;
  uint64_t value = (pixel & field.mask) >> field.shift;
  if (field.width == 8) return static_cast<uint8_t>(value);
  uint64_t largest = (uint64_t{1} << field.width) - 1;
  return static_cast<uint8_t>(value * 255 / largest);
}

void convertMaskedRow(const BitmapLayout& layout, const uint8_t* in, uint8_t* out) {
  std::size_t pixelBytes = layout.bits / 8;
  for (uint32_t x = 0; x < layout.width; ++x) {
    const uint8_t* p = in + pixelBytes * x;
    uint32_t pixel = p[0] | uint32_t{p[1]} << 8;
    if (pixelBytes > 2) pixel |= uint32_t{p[2]} << 16;
    if (pixelBytes > 3) pixel |= uint32_t{p[3]} << 24;
    for (int c = 0; c < 3; ++c) out[3 * std::size_t{x} + c] = scaleField(pixel, layout.fields[c]);
    if (layout.alpha.width == 0) continue;
    const uint32_t a = scaleField(pixel, layout.alpha);
    for (int c = 0; c < 3; ++c) {
      const uint32_t under = layout.flattenOnto >> (8 * c) & 0xFF;  // blue, green, red
      uint8_t& v = out[3 * std::size_t{x} + c];
      v = static_cast<uint8_t>((v * a + under * (255 - a) + 127) / 255);
    }
  }
}

// True when some pixel's alpha field is not 0.
bool anyAlpha(const uint8_t* data, std::size_t rows, std::size_t inStride, const BitmapLayout& layout) {
  const std::size_t pixelBytes = layout.bits / 8;
  for (std::size_t r = 0; r < rows; ++r)
    for (uint32_t x = 0; x < layout.width; ++x) {
      const uint8_t* p = data + r * inStride + pixelBytes * x;
      uint32_t pixel = p[0] | uint32_t{p[1]} << 8;
      if (pixelBytes > 2) pixel |= uint32_t{p[2]} << 16;
      if (pixelBytes > 3) pixel |= uint32_t{p[3]} << 24;
      if ((pixel & layout.alpha.mask) != 0) return true;
    }
  return false;
}

// Rows of the same padded stride in and out (4, 8 and plain 24 bits) are copied whole.
void convertRow(const BitmapLayout& layout, const uint8_t* in, uint8_t* out,
                std::size_t inStride) {
  if (layout.bits == 1) {
    expandRow1To4(in, out, layout.width);
  } else if (layout.bits == 2) {
    expandRow2To4(in, out, layout.width);
  } else if (layout.masked) {
    convertMaskedRow(layout, in, out);
  } else {
    std::memcpy(out, in, inStride);
  }
}

// The rows present in the file, bottom row first. A bottom-up file cut short gives fewer
// rows, the last perhaps in part; a top-down file cut short is refused, since its missing
// rows are the first ones of the standard form.
Failure copyRows(const uint8_t* file, std::size_t size, const BitmapLayout& layout,
                 std::vector<uint8_t>& rows) {
  uint32_t outBits = standardDepthFor(layout.bits);
  std::size_t inStride = rowStrideFor(layout.width, layout.bits);
  std::size_t outStride = rowStrideFor(layout.width, outBits);
  if (inStride == 0) {  // no pixels in a row: nothing to deliver
    rows.clear();
    return {};
  }
  std::size_t available = size - layout.dataOffset;
  std::size_t fullRows = layout.height;
  std::size_t partial = 0;
  if (available / inStride < fullRows) {
    if (layout.topDown) return endsEarly("the top-down bitmap's rows are cut short");
    fullRows = available / inStride;
    partial = available % inStride;
  }
  rows.assign((fullRows + (partial > 0 ? 1 : 0)) * outStride, 0);
  const uint8_t* data = file + layout.dataOffset;
  BitmapLayout read = layout;
  if (read.alpha.width != 0 && !anyAlpha(data, fullRows, inStride, read)) read.alpha = {};
  for (std::size_t r = 0; r < fullRows; ++r) {
    std::size_t from = layout.topDown ? layout.height - 1 - r : r;
    convertRow(read, data + from * inStride, rows.data() + r * outStride, inStride);
  }
  if (partial > 0) {
    std::vector<uint8_t> tail(inStride, 0);
    std::memcpy(tail.data(), data + fullRows * inStride, partial);
    convertRow(read, tail.data(), rows.data() + fullRows * outStride, inStride);
    std::size_t delivered = (partial * outBits + layout.bits - 1) / layout.bits;
    rows.resize(fullRows * outStride + std::min(delivered, outStride));
  }
  return {};
}

// Run-length data can describe a picture far larger than itself (runs, moves, an early
// end); one that claims more than any real file holds is refused before its rows are
// reserved.
Failure decodeRleRows(const uint8_t* file, std::size_t size, const BitmapLayout& layout,
                      std::vector<uint8_t>& rows) {
  std::size_t length = size - layout.dataOffset;
  if (!plausibleForFileSize(layout.width, layout.height, length))
    return damaged("the RLE bitmap claims far more pixels than its data can hold");
  rows.assign(layout.height * rowStrideFor(layout.width, layout.bits), 0);
  return decodeBitmapRle(file + layout.dataOffset, length, layout, rows);
}

Failure readBitmap(const uint8_t* file, std::size_t size, const char*,
                   uint8_t headerBytes[kStandardHeaderLength], std::vector<uint8_t>& rows) {
  BitmapLayout layout;
  if (Failure failure = parseBitmap(file, size, &layout)) return failure;
  uint32_t outBits = standardDepthFor(layout.bits);
  if (!standardSizeAllowed(layout.width, layout.height, layout.bits)) return pictureTooLarge();
  if (Failure f = judgeClaimedSize(layout.width, layout.height, outBits)) return f;
  ImageHeader header;
  startStandardHeader(&header, layout.width, layout.height, static_cast<uint16_t>(outBits));
  for (std::size_t i = 0; i < layout.paletteEntries; ++i) {
    const uint8_t* e = file + layout.paletteOffset + i * layout.entryLength;
    header.setPaletteEntry(i, {e[0], e[1], e[2], 0});
  }
  try {
    Failure failure = isRle(layout.compression) ? decodeRleRows(file, size, layout, rows)
                                                : copyRows(file, size, layout, rows);
    if (failure) {
      rows.clear();
      return failure;
    }
  } catch (const std::bad_alloc&) {
    return failureOf(FailureReason::kNoMemory);
  }
  std::memcpy(headerBytes, header.bytes, kImageHeaderLength);
  return {};
}

// A bitmap by its signature and an information header of a length some writer uses (12 to
// 124 bytes); whether this form of it can be read is the reader's to say.
bool identifyBitmap(const uint8_t* head, std::size_t headLength, uint64_t, const char*) {
  if (headLength < kFileHeaderLength + 4 || head[0] != 'B' || head[1] != 'M') return false;
  uint32_t infoLength = readU32le(head + kFileHeaderLength);
  return infoLength >= kCoreInfoLength && infoLength <= 124;
}

// The file up to its rows: file header, core information header and palette. The rows
// follow as the standard form holds them: bottom row first, padded to 4 bytes.
Failure writeBitmapHead(const uint8_t headerBytes[kStandardHeaderLength], std::size_t rowBytes,
                        const char*, std::vector<uint8_t>& head) {
  ImageHeader header;
  std::memcpy(header.bytes, headerBytes, kImageHeaderLength);
  if (Failure failure = checkStandardInput(header, rowBytes, depthsWrittenBy(kBitmapProc),
                                           "bitmap files hold 1, 4, 8 or 24 bits"))
    return failure;
  uint32_t bits = header.bitsPerPixel();
  std::size_t paletteLength = bits <= 8 ? 3u << bits : 0;
  std::size_t dataOffset = kFileHeaderLength + kCoreInfoLength + paletteLength;
  try {
    head.assign(dataOffset, 0);
  } catch (const std::bad_alloc&) {
    return failureOf(FailureReason::kNoMemory);
  }
  uint8_t* p = head.data();
  p[0] = 'B';
  p[1] = 'M';
  putU32le(p + 2, static_cast<uint32_t>(dataOffset + rowBytes));
  putU32le(p + 10, static_cast<uint32_t>(dataOffset));
  putU32le(p + 14, kCoreInfoLength);
  putU16le(p + 18, static_cast<uint16_t>(header.width()));
  putU16le(p + 20, static_cast<uint16_t>(header.height()));
  putU16le(p + 22, 1);
  putU16le(p + 24, static_cast<uint16_t>(bits));
  uint8_t* palette = p + kFileHeaderLength + kCoreInfoLength;
  for (std::size_t i = 0; i < paletteLength / 3; ++i) {
    PaletteEntry e = header.paletteEntry(i);
    palette[3 * i + 0] = e.blue;
    palette[3 * i + 1] = e.green;
    palette[3 * i + 2] = e.red;
  }
  return {};
}

Failure writeBitmap(const uint8_t headerBytes[kStandardHeaderLength], const uint8_t* rows,
                    std::size_t rowBytes, const char* name, std::vector<uint8_t>& file) {
  if (Failure failure = writeBitmapHead(headerBytes, rowBytes, name, file)) return failure;
  try {
    file.insert(file.end(), rows, rows + rowBytes);
  } catch (const std::bad_alloc&) {
    return failureOf(FailureReason::kNoMemory);
  }
  return {};
}

}  // namespace

const ImageProcedure& bitmapProcedure() {
  static const ImageProcedure procedure{kBitmapProc, kMediaTypeImage,
                                        kCanReadTranslated | kCanWriteTranslated,
                                        identifyBitmap, readBitmap, writeBitmap, writeBitmapHead};
  return procedure;
}

}  // namespace pell
