// pelltool replace-colour: one palette entry, or every pixel of one grey level, given a new
// colour.
#include <string>

#include "pell/toolkit/pixel_utils.h"
#include "pelltool/command.h"
#include "pelltool/picture_args.h"

namespace pell::tool {

namespace {

constexpr const char* kName = "replace-colour";

int runReplaceColour(const Arguments& arguments) {
  const auto& words = arguments.operands();
  if (words.size() != 4) return usageError(kName, "an input, an output, a key and a colour are needed");
  const char* input = words[0].c_str();
  const char* output = words[1].c_str();
  uint32_t key = 0, colour = 0;
  if (!parseNumber(words[2].c_str(), 255, &key))
    return usageError(kName, "the key is a palette index or a grey level from 0 to 255");
  if (!parseColour(words[3].c_str(), &colour))
    return usageError(kName, std::string("the colour is ") + kColourForms);
  std::string problem;
  uint32_t format = outputFormatFor(output, &problem);
  if (format == 0) return usageError(kName, problem);

  ImageHeader header{};
  PixelBufferOwner pixels(readPicture(input, &header, &problem));
  if (!pixels) return toolFailure(kName, problem);
  uint32_t depth = header.bitsPerPixel();
  uint32_t result = 1;
  if (depth == 24 || ((depth == 4 || depth == 8) && key < (1u << depth)))
    result = replaceColour(pixels.get(), &header, key, colour);
  if (result != 0) {
    if (depth == 4 || depth == 8) {
      std::string last = std::to_string((1u << depth) - 1);
      return usageError(kName, joinText({"the picture's palette has the entries 0 to ", last}));
    }
    return toolFailure(kName, joinText({"'", input, "' has ", std::to_string(depth),
                                        " bits per pixel; colours are replaced at 4, 8 and 24"}));
  }
  if (writePicture(output, format, pixels.get(), &header, &problem) != 0)
    return toolFailure(kName, problem);
  return kToolOk;
}

const CommandRegistrar registrar({
    .name = kName,
    .operands = "INPUT OUTPUT KEY COLOUR",
    .summary = "new colour for palette entry KEY (4, 8 bits) or grey level KEY (24 bits)",
    .details = "KEY: a palette index (0-15 or 0-255) or, at 24 bits, a grey level 0-255.\n"
               "COLOUR: the new colour, RRGGBB in hex (with or without '#' or '0x'), #RGB, or a\n"
               "colour name of the web's style sheets (red, navy, rebeccapurple, ...).\n"
               "INPUT may be '-' (standard input) and OUTPUT '-' (a PNG picture on standard output).\n",
    .run = runReplaceColour,
});

}  // namespace

}  // namespace pell::tool
