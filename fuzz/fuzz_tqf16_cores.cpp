// Every core held to the plain one: the same bytes decoded, and the decoded strips merged into
// pixels, on each core this processor runs and on the plain core. The first difference, in
// the outcome or in a byte, aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pell/decode/cores.h"
#include "pell/decode/strip_merge.h"
#include "pell/decode/tqf16_decoder.h"
#include "pell/decode/tqf16_strips.h"
#include "pell/platform/memory.h"

namespace {

using namespace pell;

struct Decoded {
  bool complete = false;
  std::vector<uint8_t> planes;  // decodeSource's block
  std::vector<uint8_t> pixels;  // the strips merged, 4 bits a pixel, as decodeStrips handed them
  uint32_t strips = 0;
};

struct MergeInto {
  std::vector<uint8_t>* pixels;
  uint32_t x0;
  Core core;
  uint32_t* strips;
};

Decoded decodeOn(Core core, const std::vector<uint8_t>& file) {
  Decoded d;
  SourceKind kind = 0;
  DecodedPlanes* block =
      decodeSourceWithCore(file.data(), static_cast<uint32_t>(file.size()), &kind, nullptr, core);
  d.complete = block != nullptr;
  if (block != nullptr) {
    d.planes.assign(block, block + kDecodedPlanesLength);
    freeBlock(block);
  }
  Tqf16Rect rect;
  if (!readTqf16Rect(file.data(), static_cast<uint32_t>(file.size()), &rect)) return d;
  const uint32_t lines = rect.y1 - rect.y0;
  d.pixels.assign(std::size_t{4} * kByteColumns * lines, 0);
  MergeInto into{&d.pixels, rect.x0, core, &d.strips};
  // The stream alone, in a buffer of its own length, so that any read past it shows.
  std::vector<uint8_t> stream(file.begin() + kTqf16HeaderLength, file.end());
  bool whole = !decodeStrips(
      stream.data(), stream.size(), rect, file[tqf16PaletteByte(15, kTqf16BlueByte)],
      [](void* context, const PlaneStrip& strip) {
        auto& to = *static_cast<MergeInto*>(context);
        MergeTarget target{to.pixels->data(), 4 * std::size_t{kByteColumns}, strip.lines - 1, to.x0};
        mergeStripLines(strip, target, 0, strip.lines, to.core);
        ++*to.strips;
      },
      &into, core);
  if (whole != d.complete) {
    std::fprintf(stderr, "decodeStrips and decodeSource disagree on the %s core\n", coreName(core));
    std::abort();
  }
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kTqf16HeaderLength || size > 1 << 20) return 0;
  std::vector<uint8_t> file(data, data + size);
  const Decoded plain = decodeOn(Core::plain, file);
  for (Core core : allCores()) {
    if (core == Core::plain || !coreAvailable(core)) continue;
    Decoded other = decodeOn(core, file);
    const char* differs = other.complete != plain.complete ? "the outcome"
                          : other.planes != plain.planes   ? "the decoded planes"
                          : other.strips != plain.strips   ? "the strips handed on"
                          : other.pixels != plain.pixels   ? "the merged pixels"
                                                           : nullptr;
    if (differs != nullptr) {
      std::fprintf(stderr, "the %s core differs from the plain one in %s\n", coreName(core), differs);
      std::abort();
    }
  }
  return 0;
}
