// IPF, this project's own lossless picture file (docs/ipf-format.md). Little-endian:
//   0 magic 'I' 'P' 'F' 0x1A   4 version 1 (2)   6 header length 32 (2)
//   8 width (4)   12 height (4)   16 bits per pixel 1, 4, 8 or 24 (2)
//   18 palette entries n (2): 0 for 24 bits, at most 2^bits otherwise
//   20 row length ceil(width * bits / 8) (4)   24 pixel data offset 32 + 4n (4)
//   28 pixel data length height * row length (4)
//   32 palette: n entries of blue, green, red, 0
//   then the rows, top row first, unpadded; unused bits at a row's end are 0
// Every redundant field is checked against the others when reading, and the file must
// hold all of the pixel data; bytes after it are ignored.
#include <cstring>
#include <new>

#include "pell/toolkit/image_header.h"
#include "pell/toolkit/image_procs/image_procs.h"
#include "pell/toolkit/image_procs/standard_form.h"

namespace pell {

namespace {

constexpr uint8_t kIpfMagic[4] = {'I', 'P', 'F', 0x1A};
constexpr uint16_t kIpfVersion = 1;
constexpr std::size_t kIpfHeaderLength = 32;
constexpr uint64_t kIpfDepths = depthsWrittenBy(kIpfProc);

struct IpfLayout {
  uint32_t width, height, bits, entries;
  std::size_t rowLength;
};

Failure parseIpf(const uint8_t* file, std::size_t size, IpfLayout* layout) {
  auto damaged = [](const char* what) { return failureOf(FailureReason::kDamaged, what); };
  if (size < 4 || std::memcmp(file, kIpfMagic, 4) != 0) return failureOf(FailureReason::kNotThisFormat);
  if (size < kIpfHeaderLength) return failureOf(FailureReason::kEndsEarly, "the IPF header is cut short");
  if (readU16le(file + 4) != kIpfVersion || readU16le(file + 6) != kIpfHeaderLength)
    return failureOf(FailureReason::kFormNotSupported, "IPF versions other than 1 are not read");
  layout->width = readU32le(file + 8);
  layout->height = readU32le(file + 12);
  layout->bits = readU16le(file + 16);
  layout->entries = readU16le(file + 18);
  if (layout->bits > 24 || (kIpfDepths & depthBit(layout->bits)) == 0)
    return damaged("an IPF depth other than 1, 4, 8 or 24 bits");
  uint32_t maxEntries = layout->bits == 24 ? 0 : 1u << layout->bits;
  if (layout->entries > maxEntries) return damaged("an IPF palette larger than its depth allows");
  if (Failure f = judgeClaimedSize(layout->width, layout->height, layout->bits)) return f;
  layout->rowLength = rowBytesFor(layout->width, layout->bits);
  uint64_t dataOffset = kIpfHeaderLength + 4 * uint64_t{layout->entries};
  uint64_t dataLength = uint64_t{layout->height} * layout->rowLength;
  if (readU32le(file + 20) != layout->rowLength || readU32le(file + 24) != dataOffset ||
      readU32le(file + 28) != dataLength)
    return damaged("the IPF header's fields disagree");
  if (dataOffset + dataLength > size)
    return failureOf(FailureReason::kEndsEarly, "the IPF pixel data is cut short");
  return {};
}

Failure readIpf(const uint8_t* file, std::size_t size, const char*,
                uint8_t headerBytes[kStandardHeaderLength], std::vector<uint8_t>& rows) {
  IpfLayout layout;
  if (Failure failure = parseIpf(file, size, &layout)) return failure;
  uint32_t outBits = layout.bits == 1 ? 4 : layout.bits;
  if (Failure f = judgeClaimedSize(layout.width, layout.height, outBits)) return f;
  ImageHeader header;
  startStandardHeader(&header, layout.width, layout.height, static_cast<uint16_t>(outBits));
  const uint8_t* palette = file + kIpfHeaderLength;
  for (uint32_t i = 0; i < layout.entries; ++i)
    header.setPaletteEntry(i, {palette[4 * i], palette[4 * i + 1], palette[4 * i + 2], 0});

  std::size_t stride = rowStride(header);
  try {
    rows.assign(layout.height * stride, 0);
  } catch (const std::bad_alloc&) {
    return failureOf(FailureReason::kNoMemory);
  }
  const uint8_t* data = palette + 4 * std::size_t{layout.entries};
  for (std::size_t y = 0; y < layout.height && layout.rowLength > 0; ++y) {
    const uint8_t* in = data + y * layout.rowLength;
    uint8_t* out = rows.data() + (layout.height - 1 - y) * stride;
    if (layout.bits == 1) {
      expandRow1To4(in, out, layout.width);
    } else {
      std::memcpy(out, in, layout.rowLength);
    }
  }
  std::memcpy(headerBytes, header.bytes, kImageHeaderLength);
  return {};
}

// Clears the bits after the last pixel of a packed row, so that a file never carries
// whatever lay in the pad of the caller's last byte.
void clearUnusedBits(uint8_t* row, uint32_t width, uint32_t bits) {
  uint32_t used = (width * bits) % 8;
  if (used != 0) row[(width * bits) / 8] &= static_cast<uint8_t>(0xFF00 >> used);
}

Failure writeIpf(const uint8_t headerBytes[kStandardHeaderLength], const uint8_t* rows,
                 std::size_t rowBytes, const char*, std::vector<uint8_t>& file) {
  ImageHeader header;
  std::memcpy(header.bytes, headerBytes, kImageHeaderLength);
  if (Failure failure = checkStandardInput(header, rowBytes, kIpfDepths,
                                           "IPF holds 1-, 4-, 8- and 24-bit pictures"))
    return failure;
  uint32_t width = header.width(), height = header.height(), bits = header.bitsPerPixel();
  uint32_t entries = bits == 24 ? 0 : 1u << bits;
  std::size_t rowLength = rowBytesFor(width, bits);
  std::size_t dataOffset = kIpfHeaderLength + 4 * std::size_t{entries};
  std::size_t dataLength = height * rowLength;
  try {
    file.assign(dataOffset + dataLength, 0);
  } catch (const std::bad_alloc&) {
    return failureOf(FailureReason::kNoMemory);
  }
  uint8_t* p = file.data();
  std::memcpy(p, kIpfMagic, 4);
  putU16le(p + 4, kIpfVersion);
  putU16le(p + 6, kIpfHeaderLength);
  putU32le(p + 8, width);
  putU32le(p + 12, height);
  putU16le(p + 16, static_cast<uint16_t>(bits));
  putU16le(p + 18, static_cast<uint16_t>(entries));
  putU32le(p + 20, static_cast<uint32_t>(rowLength));
  putU32le(p + 24, static_cast<uint32_t>(dataOffset));
  putU32le(p + 28, static_cast<uint32_t>(dataLength));
  for (uint32_t i = 0; i < entries; ++i) {
    PaletteEntry e = header.paletteEntry(i);
    uint8_t* entry = p + kIpfHeaderLength + 4 * i;
    entry[0] = e.blue;
    entry[1] = e.green;
    entry[2] = e.red;
  }
  std::size_t stride = rowStride(header);
  for (std::size_t y = 0; y < height && rowLength > 0; ++y) {
    uint8_t* out = p + dataOffset + y * rowLength;
    std::memcpy(out, rows + (height - 1 - y) * stride, rowLength);
    clearUnusedBits(out, width, bits);
  }
  return {};
}

bool identifyIpf(const uint8_t* head, std::size_t headLength, uint64_t, const char*) {
  return headLength >= 4 && std::memcmp(head, kIpfMagic, 4) == 0;
}

}  // namespace

const ImageProcedure& ipfProcedure() {
  static const ImageProcedure procedure{kIpfProc, kMediaTypeImage,
                                        kCanReadTranslated | kCanWriteTranslated, identifyIpf,
                                        readIpf, writeIpf, nullptr};
  return procedure;
}

}  // namespace pell
