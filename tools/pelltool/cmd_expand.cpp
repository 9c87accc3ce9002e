// pelltool expand: a 4- or 8-bit palette picture turned into a 24-bit one.
#include <string>

#include "pell/toolkit/pixel_utils.h"
#include "pelltool/command.h"
#include "pelltool/picture_args.h"

namespace pell::tool {

namespace {

constexpr const char* kName = "expand";

int runExpand(int argc, char** argv) {
  if (argc != 3) return usageError(kName, "an input and an output file are needed");
  const char* input = argv[1];
  const char* output = argv[2];
  std::string problem;
  uint32_t format = outputFormatFor(output, &problem);
  if (format == 0) return usageError(kName, problem.c_str());

  ImageHeader header{};
  PixelBuffer* pixels = readPicture(input, &header, &problem);
  if (pixels == nullptr) return toolFailure(kName, problem);
  uint32_t depth = header.bitsPerPixel();
  ImageHeader expandedHeader{};
  PixelBuffer* expanded = expandTo24Bits(pixels, &header, &expandedHeader);
  freeBlock(pixels);
  if (expanded == nullptr) {
    if (depth != 4 && depth != 8)
      return toolFailure(kName, joinText({"'", input, "' has ", std::to_string(depth),
                                          " bits per pixel; only 4- and 8-bit pictures expand"}));
    return toolFailure(kName, "not enough memory");
  }
  uint32_t failed = writePicture(output, format, expanded, &expandedHeader, &problem);
  freeBlock(expanded);
  return failed != 0 ? toolFailure(kName, problem) : kToolOk;
}

const CommandRegistrar registrar({kName, "INPUT OUTPUT",
                                  "turn a 4- or 8-bit palette picture into a 24-bit one",
                                  runExpand});

}  // namespace

}  // namespace pell::tool
