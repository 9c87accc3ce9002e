// The marker walk behind measureJpegScans. A stream is: FF D8, then segments FF xx with a
// 2-byte big-endian length that counts itself (FF D0-D7, FF 01 and FF D8 have none; FF may
// repeat as fill), up to FF D9. Offsets below count from just after the length. A frame
// header (FF C0-CF but C4, C8 and CC) gives the height at 1, the width at 3 (2 bytes each),
// the component count at 5 and three bytes per component from 6: its id, its sampling
// factors (horizontal in the high four bits) and its table. A scan header (FF DA) names its
// components (count at 0, then two bytes each, the id first); the scan's coded data follows
// up to the next FF that is neither FF 00 nor a restart FF D0-D7.
#include "pell/toolkit/image_procs/jpeg_scans.h"

#include <algorithm>

namespace pell {

namespace {

struct Frame {
  bool seen = false;
  uint64_t blocksOf[256] = {};  // by component id
  uint64_t blocks = 0;
};

uint32_t readU16be(const uint8_t* p) { return uint32_t{p[0]} << 8 | p[1]; }

bool isFrameHeader(uint8_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

uint64_t blocksAlong(uint64_t samples, uint32_t factor, uint32_t largest) {
  uint64_t scaled = (samples * factor + largest - 1) / largest;
  return (scaled + 7) / 8;
}

void readFrame(const uint8_t* segment, std::size_t length, Frame* frame) {
  if (frame->seen || length < 6) return;
  uint64_t height = readU16be(segment + 1), width = readU16be(segment + 3);
  std::size_t count = segment[5];
  if (length < 6 + 3 * count) return;
  uint32_t largestH = 1, largestV = 1;
  for (std::size_t i = 0; i < count; ++i) {
    largestH = std::max<uint32_t>(largestH, segment[7 + 3 * i] >> 4);
    largestV = std::max<uint32_t>(largestV, segment[7 + 3 * i] & 0x0F);
  }
  frame->seen = true;
  for (std::size_t i = 0; i < count; ++i) {
    uint8_t id = segment[6 + 3 * i], factors = segment[7 + 3 * i];
    uint64_t blocks = blocksAlong(width, factors >> 4, largestH) *
                      blocksAlong(height, factors & 0x0F, largestV);
    frame->blocksOf[id] = blocks;
    frame->blocks += blocks;
  }
}

uint64_t scanVisits(const uint8_t* segment, std::size_t length, const Frame& frame) {
  if (length < 1) return 0;
  std::size_t count = std::min<std::size_t>(segment[0], (length - 1) / 2);
  uint64_t visits = 0;
  for (std::size_t i = 0; i < count; ++i) visits += frame.blocksOf[segment[1 + 2 * i]];
  return visits;
}

// The offset of the marker after a scan's coded data that starts at `at`.
std::size_t skipCodedData(const uint8_t* file, std::size_t size, std::size_t at) {
  for (; at + 1 < size; ++at) {
    if (file[at] != 0xFF) continue;
    uint8_t next = file[at + 1];
    if (next != 0x00 && next != 0xFF && !(next >= 0xD0 && next <= 0xD7)) return at;
  }
  return size;
}

}  // namespace

JpegScanWork measureJpegScans(const uint8_t* file, std::size_t size) {
  JpegScanWork work;
  Frame frame;
  std::size_t at = 2;
  while (at + 1 < size) {
    if (file[at] != 0xFF || file[at + 1] == 0xFF) {  // stray bytes and fill, as a decoder skips them
      ++at;
      continue;
    }
    uint8_t marker = file[at + 1];
    at += 2;
    if (marker == 0xD9) break;
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;
    if (at + 2 > size) break;
    std::size_t length = readU16be(file + at);
    if (length < 2 || length > size - at) break;
    const uint8_t* segment = file + at + 2;
    if (isFrameHeader(marker)) readFrame(segment, length - 2, &frame);
    at += length;
    if (marker == 0xDA) {
      work.visits += scanVisits(segment, length - 2, frame);
      at = skipCodedData(file, size, at);
    }
  }
  work.blocks = frame.blocks;
  return work;
}

}  // namespace pell
