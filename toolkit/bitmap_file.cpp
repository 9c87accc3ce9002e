#include "pell/toolkit/bitmap_file.h"

#include <cstring>

#include "pell/platform/files.h"
#include "pell/services/whole_file.h"

namespace pell {

namespace {

constexpr std::size_t kInfoBlockFileOffset = kBitmapFileHeaderLength;
constexpr uint32_t kWrittenInfoLength = 64;

uint64_t paletteLengthFor(uint32_t bitsPerPixel) {
  return bitsPerPixel <= 8 ? uint64_t{4} << bitsPerPixel : 0;
}

// The fields that a written information block always carries, set on the work copy.
void prepareInfoBlock(ImageHeader& copy, uint32_t imageSize) {
  copy.setInfoLength(kWrittenInfoLength);
  copy.setCompression(0);
  copy.setImageSize(imageSize);
  // xResolution, yResolution, coloursUsed, coloursImportant, resolutionUnits, reserved.
  std::memset(copy.bytes + 52, 0, 20);
}

}  // namespace

uint32_t writeBitmapFile(const char* name, const PixelBuffer* pixels, const ImageHeader* header) {
  if (name == nullptr || header == nullptr) return 1;
  ImageHeader copy;
  std::memcpy(copy.bytes, header->bytes, kImageHeaderLength);

  uint32_t bits = copy.bitsPerPixel();
  uint64_t dataLength = uint64_t{copy.height()} * rowStrideFor(copy.width(), bits);
  uint64_t paletteLength = paletteLengthFor(bits);
  uint64_t dataOffset = kBitmapFileHeaderLength + kBitmapInfoLength + paletteLength;
  uint64_t fileSize = dataOffset + dataLength;
  // The sizes travel in 32-bit fields; a bitmap they cannot describe is not written.
  if (fileSize > UINT32_MAX) return 1;
  if (pixels == nullptr && dataLength > 0) return 1;
  prepareInfoBlock(copy, static_cast<uint32_t>(dataLength));

  uint8_t fileHeader[kBitmapFileHeaderLength] = {'B', 'M'};
  putU32le(fileHeader + 2, static_cast<uint32_t>(fileSize));
  putU32le(fileHeader + 10, static_cast<uint32_t>(dataOffset));

  AtomicFile file;
  if (file.open(name) != 0) return 1;
  uint32_t failed = file.write(fileHeader, sizeof fileHeader);
  failed |= file.write(copy.bitmapInfo(), kBitmapInfoLength);
  if (paletteLength > 0) failed |= file.write(copy.palette(), paletteLength);
  if (dataLength > 0) failed |= file.write(pixels, dataLength);
  if (failed != 0) return 1;  // the temporary file goes with `file`
  return file.commit(AtomicFile::Durability::replaceOnly);  // replaced whole, not flushed
}

uint8_t* loadBitmapInfo(const char* name, ImageHeader* header) {
  if (header == nullptr) return nullptr;
  uint32_t byteCount = 0;
  uint8_t* block = loadWholeFile(name, &byteCount);
  if (block == nullptr) return nullptr;
  // Neither the signature nor the length is tested: a short file reads as zeros from the
  // slack behind its content.
  std::memcpy(header->bitmapInfo(), block + kInfoBlockFileOffset, kBitmapInfoLength);
  return block;
}

}  // namespace pell
