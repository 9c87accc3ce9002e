// PNG layout: the 8-byte signature, then chunks of a 4-byte big-endian length, a 4-byte type,
// the data and a CRC-32 of type and data: IHDR (width, height, bit depth, colour type 3,
// compression 0, filter 0, interlace 0), PLTE (red, green, blue per entry), IDAT (a zlib
// stream of the rows, top row first, each behind its filter byte) and an empty IEND; before
// IDAT, oFFs (x, y, unit) for a picture placed away from the screen's corner.
#include "pell/toolkit/image_procs/png_indexed_writer.h"

#include "pell/toolkit/image_procs/standard_form.h"

#include <libdeflate.h>

#include <cstring>
#include <memory>
#include <new>

namespace pell {

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr int kLevel = 7;

struct CompressorFree {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// A compressor holds a few hundred kilobytes of tables: each thread keeps its own for the
// pictures it writes.
libdeflate_compressor* threadCompressor() {
  thread_local std::unique_ptr<libdeflate_compressor, CompressorFree> compressor(
      libdeflate_alloc_compressor(kLevel));
  return compressor.get();
}

void putU32be(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// Appends a chunk whose data is already in place behind room for its length and type.
void closeChunk(std::vector<uint8_t>& file, std::size_t start, const char* type) {
  uint32_t length = static_cast<uint32_t>(file.size() - start - 8);
  putU32be(file.data() + start, length);
  std::memcpy(file.data() + start + 4, type, 4);
  uint32_t crc = libdeflate_crc32(0, file.data() + start + 4, length + 4);
  file.resize(file.size() + 4);
  putU32be(file.data() + file.size() - 4, crc);
}

std::size_t openChunk(std::vector<uint8_t>& file) {
  std::size_t start = file.size();
  file.resize(start + 8);
  return start;
}

// Each row behind a 0 filter byte, top row first.
void filterRows(const ImageHeader& header, const uint8_t* rows, std::vector<uint8_t>& raw) {
  uint32_t height = header.height();
  std::size_t rowBytes = rowBytesFor(header.width(), header.bitsPerPixel());
  std::size_t stride = rowStride(header);
  raw.resize((rowBytes + 1) * height);
  uint8_t* out = raw.data();
  for (uint32_t y = 0; y < height; ++y, out += rowBytes + 1) {
    out[0] = 0;
    std::memcpy(out + 1, rows + std::size_t{height - 1 - y} * stride, rowBytes);
  }
}

bool appendImageData(const std::vector<uint8_t>& raw, std::vector<uint8_t>& file) {
  libdeflate_compressor* compressor = threadCompressor();
  if (compressor == nullptr) return false;
  std::size_t start = openChunk(file);
  std::size_t bound = libdeflate_zlib_compress_bound(compressor, raw.size());
  file.resize(file.size() + bound);
  std::size_t packed = libdeflate_zlib_compress(compressor, raw.data(), raw.size(), file.data() + start + 8, bound);
  if (packed == 0) return false;
  file.resize(start + 8 + packed);
  closeChunk(file, start, "IDAT");
  return true;
}

}  // namespace

Failure writeIndexedPngWithLibdeflate(const ImageHeader& header, const uint8_t* rows,
                                      std::vector<uint8_t>& file) {
  thread_local std::vector<uint8_t> raw;  // kept, so that a batch reuses its memory
  try {
    file.assign(kSignature, kSignature + sizeof kSignature);
    std::size_t start = openChunk(file);
    file.resize(file.size() + 13);
    uint8_t* ihdr = file.data() + start + 8;
    putU32be(ihdr, header.width());
    putU32be(ihdr + 4, header.height());
    ihdr[8] = static_cast<uint8_t>(header.bitsPerPixel());
    ihdr[9] = 3;  // indexed colour; compression, filter method and interlace are all 0
    ihdr[10] = ihdr[11] = ihdr[12] = 0;
    closeChunk(file, start, "IHDR");

    start = openChunk(file);
    for (std::size_t i = 0; i < (std::size_t{1} << header.bitsPerPixel()); ++i) {
      PaletteEntry e = header.paletteEntry(i);
      file.insert(file.end(), {e.red, e.green, e.blue});
    }
    closeChunk(file, start, "PLTE");

    if (uint8_t offset[kPngOffsetLength]; pngOffsetOf(header, offset)) {
      start = openChunk(file);
      file.insert(file.end(), offset, offset + kPngOffsetLength);
      closeChunk(file, start, "oFFs");
    }

    filterRows(header, rows, raw);
    if (!appendImageData(raw, file)) return failureOf(FailureReason::kNoMemory);
    closeChunk(file, openChunk(file), "IEND");
  } catch (const std::bad_alloc&) {
    return failureOf(FailureReason::kNoMemory);
  }
  return {};
}

}  // namespace pell
