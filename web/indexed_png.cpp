// Indexed PNG, written without libpng.
//
// File: the 8-byte signature, then chunks of length (4, big-endian), type (4), data, CRC-32
// of type and data:
//   IHDR  width (4), height (4), bit depth 1/4/8, colour type 3, compression 0, filter 0,
//         interlace 0
//   PLTE  2^bits entries of red, green, blue
//   IDAT  a zlib stream (header 78 01, deflate data, Adler-32 big-endian) of the rows, top
//         row first, each a filter byte 0 and the packed indexes
//   oFFs  for a picture placed away from the screen's corner: x (4), y (4), unit 0 (pixels)
//   IEND  empty
// These are the chunks libpng writes for a palette picture, so the two files differ only in
// how the rows are compressed.
//
// Deflate: one final block of fixed codes (BFINAL 1, BTYPE 01). Literal/length symbols
// 0-143 take 8 bits from 0x30, 144-255 9 bits from 0x190, 256-279 7 bits from 0, 280-287
// 8 bits from 0xC0; a distance code is 5 bits. Codes go out most significant bit first,
// extra bits least significant first. Matches come from a greedy search of hash chains
// over the last 32768 bytes: the runs and repeated rows of an indexed picture are what it
// has to catch.
#include "pell/web/indexed_png.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "pell/toolkit/image_header.h"
#include "pell/toolkit/image_procs/standard_form.h"

namespace pell {

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint8_t kColourTypePalette = 3;

constexpr uint32_t kWindow = 32768;
constexpr uint32_t kMinMatch = 3;
constexpr uint32_t kMaxMatch = 258;
constexpr uint32_t kHashBits = 15;
constexpr uint32_t kMaxChain = 64;  // candidates tried per position
constexpr uint32_t kEndOfBlock = 256;

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                      15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                      67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistanceBase[30] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

class BitSink {
 public:
  explicit BitSink(std::vector<uint8_t>& out) : out_(out) {}

  void put(uint32_t value, unsigned count) {
    pending_ |= value << filled_;
    filled_ += count;
    while (filled_ >= 8) {
      out_.push_back(static_cast<uint8_t>(pending_));
      pending_ >>= 8;
      filled_ -= 8;
    }
  }
  void putCode(uint32_t code, unsigned length) {
    uint32_t reversed = 0;
    for (unsigned i = 0; i < length; ++i) reversed |= ((code >> i) & 1) << (length - 1 - i);
    put(reversed, length);
  }
  void finish() {
    if (filled_ > 0) out_.push_back(static_cast<uint8_t>(pending_));
    pending_ = 0;
    filled_ = 0;
  }

 private:
  std::vector<uint8_t>& out_;
  uint32_t pending_ = 0;
  unsigned filled_ = 0;
};

void putSymbol(BitSink& sink, uint32_t symbol) {
  if (symbol < 144)
    sink.putCode(0x30 + symbol, 8);
  else if (symbol < 256)
    sink.putCode(0x190 + symbol - 144, 9);
  else if (symbol < 280)
    sink.putCode(symbol - 256, 7);
  else
    sink.putCode(0xC0 + symbol - 280, 8);
}

void putMatch(BitSink& sink, uint32_t length, uint32_t distance) {
  unsigned l = 28;
  while (kLengthBase[l] > length) --l;
  putSymbol(sink, 257 + l);
  sink.put(length - kLengthBase[l], kLengthExtra[l]);
  unsigned d = 29;
  while (kDistanceBase[d] > distance) --d;
  sink.putCode(d, 5);
  sink.put(distance - kDistanceBase[d], kDistanceExtra[d]);
}

class MatchFinder {
 public:
  explicit MatchFinder(const std::vector<uint8_t>& data)
      : data_(data), head_(std::size_t{1} << kHashBits, -1), previous_(kWindow, -1) {}

  // Only positions before `at` have been inserted, so a chain within the window never
  // meets a slot that a newer position has taken over.
  void insert(std::size_t at) {
    if (at + kMinMatch > data_.size()) return;
    uint32_t h = hashAt(at);
    previous_[at % kWindow] = head_[h];
    head_[h] = static_cast<int32_t>(at);
  }

  // The longest match for the bytes at `at` (length 0 when there is none of kMinMatch).
  std::pair<uint32_t, uint32_t> longest(std::size_t at) const {
    uint32_t bestLength = 0, bestDistance = 0;
    if (at + kMinMatch > data_.size()) return {0, 0};
    const std::size_t limit = std::min<std::size_t>(kMaxMatch, data_.size() - at);
    const uint8_t* here = data_.data() + at;
    int32_t candidate = head_[hashAt(at)];
    for (uint32_t tries = 0; candidate >= 0 && at - candidate <= kWindow && tries < kMaxChain;
         ++tries) {
      const uint8_t* there = data_.data() + candidate;
      uint32_t length = 0;
      while (length < limit && there[length] == here[length]) ++length;
      if (length > bestLength) {
        bestLength = length;
        bestDistance = static_cast<uint32_t>(at - candidate);
        if (length == limit) break;
      }
      candidate = previous_[candidate % kWindow];
    }
    return {bestLength >= kMinMatch ? bestLength : 0, bestDistance};
  }

 private:
  uint32_t hashAt(std::size_t at) const {
    const uint8_t* p = data_.data() + at;
    return ((uint32_t{p[0]} << 10) ^ (uint32_t{p[1]} << 5) ^ p[2]) & ((1u << kHashBits) - 1);
  }

  const std::vector<uint8_t>& data_;
  std::vector<int32_t> head_;
  std::vector<int32_t> previous_;
};

void deflateFixed(const std::vector<uint8_t>& data, std::vector<uint8_t>& out) {
  BitSink sink(out);
  sink.put(1, 1);  // the final block
  sink.put(1, 2);  // fixed codes
  MatchFinder finder(data);
  std::size_t at = 0;
  while (at < data.size()) {
    auto [length, distance] = finder.longest(at);
    if (length == 0) {
      putSymbol(sink, data[at]);
      finder.insert(at++);
      continue;
    }
    putMatch(sink, length, distance);
    for (uint32_t k = 0; k < length; ++k) finder.insert(at++);
  }
  putSymbol(sink, kEndOfBlock);
  sink.finish();
}

uint32_t adler32(const std::vector<uint8_t>& data) {
  uint32_t a = 1, b = 0;
  for (uint8_t byte : data) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

uint32_t crc32(const uint8_t* data, std::size_t length) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < length; ++i) c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

void putU32be(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void putChunk(std::vector<uint8_t>& file, const char type[4], const std::vector<uint8_t>& data) {
  putU32be(file, static_cast<uint32_t>(data.size()));
  std::size_t typeAt = file.size();
  file.insert(file.end(), type, type + 4);
  file.insert(file.end(), data.begin(), data.end());
  putU32be(file, crc32(file.data() + typeAt, 4 + data.size()));
}

// The rows top first, each behind its filter byte 0 (no filter, as libpng chooses for
// palette pictures).
std::vector<uint8_t> scanlines(const ImageHeader& header, const uint8_t* rows) {
  const uint32_t width = header.width(), height = header.height(), bits = header.bitsPerPixel();
  const uint64_t length = rowBytesFor(width, bits), stride = rowStrideFor(width, bits);
  std::vector<uint8_t> lines;
  lines.reserve(height * (length + 1));
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = rows + (height - 1 - y) * stride;
    lines.push_back(0);
    lines.insert(lines.end(), row, row + length);
  }
  return lines;
}

}  // namespace

Failure writeIndexedPngWithFixedCodes(const uint8_t headerBytes[kStandardHeaderLength],
                                      const uint8_t* rows, std::size_t rowBytes, const char*, std::vector<uint8_t>& file) {
  ImageHeader header;
  std::memcpy(header.bytes, headerBytes, kImageHeaderLength);
  if (Failure failure =
          checkStandardInput(header, rowBytes, depthBit(1) | depthBit(4) | depthBit(8),
                             "indexed PNG is written from 1-, 4- and 8-bit pictures"))
    return failure;
  if (header.width() == 0 || header.height() == 0)
    return failureOf(FailureReason::kBadArgument, "PNG has no empty picture");
  const uint32_t bits = header.bitsPerPixel();

  std::vector<uint8_t> ihdr;
  putU32be(ihdr, header.width());
  putU32be(ihdr, header.height());
  ihdr.insert(ihdr.end(), {static_cast<uint8_t>(bits), kColourTypePalette, 0, 0, 0});

  std::vector<uint8_t> plte;
  for (std::size_t i = 0; i < (std::size_t{1} << bits); ++i) {
    PaletteEntry e = header.paletteEntry(i);
    plte.insert(plte.end(), {e.red, e.green, e.blue});
  }

  std::vector<uint8_t> lines = scanlines(header, rows);
  std::vector<uint8_t> idat = {0x78, 0x01};  // deflate, 32 KiB window, no dictionary
  deflateFixed(lines, idat);
  putU32be(idat, adler32(lines));

  file.assign(kSignature, kSignature + sizeof kSignature);
  putChunk(file, "IHDR", ihdr);
  putChunk(file, "PLTE", plte);
  if (uint8_t offset[kPngOffsetLength]; pngOffsetOf(header, offset))
    putChunk(file, "oFFs", std::vector<uint8_t>(offset, offset + kPngOffsetLength));
  putChunk(file, "IDAT", idat);
  putChunk(file, "IEND", {});
  return {};
}

}  // namespace pell
