// For the documentation: the size of each TQF16 file's picture written four ways. The plainest
// valid stream (every byte a literal, or an escaped one below 0x08), the test encoder with
// fills and literals only, the test encoder at its defaults (it weighs every run length of
// every code one by one, so it too finds the shortest stream), and the library's writer.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "pell/decode/tqf16/format.h"
#include "pell/decode/tqf16/writer.h"
#include "pell/decode/tqf16_decoder.h"
#include "support/tqf16_encoder.h"

namespace ts = pell::testsupport;

int main(int argc, char** argv) {
  std::printf("file\tplainest\tfills_and_literals\ttest_encoder\twriter\n");
  for (int a = 1; a < argc; ++a) {
    std::ifstream in(argv[a], std::ios::binary);
    std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    pell::SourceKind kind = 0;
    pell::DecodedPlanesOwner block(pell::decodeSource(file.data(), static_cast<uint32_t>(file.size()), &kind, nullptr));
    if (!block) {
      std::fprintf(stderr, "%s: not a TQF16 file\n", argv[a]);
      return 1;
    }
    const pell::Tqf16Rect rect = pell::tqf16RectAsStored(file.data());
    ts::Tqf16Picture picture;
    picture.header.x0 = static_cast<uint16_t>(rect.x0), picture.header.y0 = static_cast<uint16_t>(rect.y0);
    picture.header.x1 = static_cast<uint16_t>(rect.x1), picture.header.y1 = static_cast<uint16_t>(rect.y1);
    for (int i = 0; i < 16; ++i) {  // the block keeps green, red, blue
      picture.header.palette[3 * i + pell::kTqf16GreenByte] = block.get()[3 * i + 0];
      picture.header.palette[3 * i + pell::kTqf16RedByte] = block.get()[3 * i + 1];
      picture.header.palette[3 * i + pell::kTqf16BlueByte] = block.get()[3 * i + 2];
    }
    std::size_t plainest = pell::kTqf16HeaderLength;
    for (unsigned k = 0; k < 4; ++k) {
      const uint8_t* plane = block.get() + pell::kPlanePaletteLength + k * pell::kDecodedPlaneStride;
      std::copy(plane, plane + pell::kPlaneLength, picture.planes[k].begin());
      for (unsigned y = rect.y0; y < rect.y1; ++y)
        for (unsigned c = rect.x0; c < rect.x1; ++c) {
          const uint8_t value = plane[y * pell::kByteColumns + c];
          plainest += pell::tqf16CodeLength(value < pell::kFirstLiteral ? uint8_t{pell::kCodeEscape} : value);
        }
    }
    ts::Tqf16EncodeOptions simple;
    simple.useCopyLeft = simple.usePairs = simple.usePlaneCopies = simple.useInvertedCopies = false;
    uint32_t written = 0;
    pell::BlockOwner writer(pell::writeTqf16Planes(block.get(), rect, &written));
    std::printf("%s\t%zu\t%zu\t%zu\t%u\n", argv[a], plainest, ts::encodeTqf16(picture, simple).size(),
                ts::encodeTqf16(picture).size(), written);
  }
  return 0;
}
