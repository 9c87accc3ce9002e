// pelltool replace-colour: one palette entry, or every pixel of one grey level, given a new
// colour.
#include <string>

#include "pell/toolkit/pixel_utils.h"
#include "pelltool/command.h"
#include "pelltool/picture_args.h"

namespace pell::tool {

namespace {

constexpr const char* kName = "replace-colour";

int runReplaceColour(int argc, char** argv) {
  if (argc != 5) return usageError(kName, "an input, an output, a key and a colour are needed");
  const char* input = argv[1];
  const char* output = argv[2];
  uint32_t key = 0, colour = 0;
  if (!parseNumber(argv[3], 255, &key))
    return usageError(kName, "the key is a palette index or a grey level from 0 to 255");
  if (!parseColour(argv[4], &colour))
    return usageError(kName, "the colour is RRGGBB in hex, e.g. ff8000");
  std::string problem;
  uint32_t format = outputFormatFor(output, &problem);
  if (format == 0) return usageError(kName, problem.c_str());

  ImageHeader header{};
  PixelBuffer* pixels = readPicture(input, &header, &problem);
  if (pixels == nullptr) return toolFailure(kName, problem);
  uint32_t depth = header.bitsPerPixel();
  uint32_t result = 1;
  if (depth == 24 || ((depth == 4 || depth == 8) && key < (1u << depth)))
    result = replaceColour(pixels, &header, key, colour);
  if (result != 0) {
    freeBlock(pixels);
    if (depth == 4 || depth == 8) {
      std::string last = std::to_string((1u << depth) - 1);
      return usageError(kName,
                        joinText({"the picture's palette has the entries 0 to ", last}).c_str());
    }
    return toolFailure(kName, joinText({"'", input, "' has ", std::to_string(depth),
                                        " bits per pixel; colours are replaced at 4, 8 and 24"}));
  }
  uint32_t failed = writePicture(output, format, pixels, &header, &problem);
  freeBlock(pixels);
  return failed != 0 ? toolFailure(kName, problem) : kToolOk;
}

const CommandRegistrar registrar(
    {kName, "INPUT OUTPUT KEY RRGGBB",
     "new colour for palette entry KEY (4, 8 bits) or grey level KEY (24 bits)", runReplaceColour});

}  // namespace

}  // namespace pell::tool
