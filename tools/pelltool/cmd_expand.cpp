// pelltool expand: a 4- or 8-bit palette picture turned into a 24-bit one.
#include <string>

#include "pell/toolkit/pixel_utils.h"
#include "pelltool/command.h"
#include "pelltool/picture_args.h"

namespace pell::tool {

namespace {

// Decodes the input, has the toolkit build a second, 24-bit picture from it, and writes that one
// in the format chosen by the output's name. The name is settled before the input is read, so a
// bad extension is reported as a usage error without any decoding.
constexpr const char* kName = "expand";

int runExpand(const Arguments& arguments) {
  const auto& words = arguments.operands();
  if (words.size() != 2) return usageError(kName, "an input and an output file are needed");
  const char* input = words[0].c_str();
  const char* output = words[1].c_str();
  std::string problem;
  uint32_t format = outputFormatFor(output, &problem);
  if (format == 0) return usageError(kName, problem);

  ImageHeader header{};
  PixelBufferOwner pixels(readPicture(input, &header, &problem));
  if (!pixels) return toolFailure(kName, problem);
  uint32_t depth = header.bitsPerPixel();
  ImageHeader expandedHeader{};
  PixelBufferOwner expanded(expandTo24Bits(pixels.get(), &header, &expandedHeader));
  // From here only the expanded copy is needed, so the source pixels are given up before the
  // writer runs.
  pixels.reset();
  if (!expanded) {
    // One null result covers two causes, and the source depth tells them apart: a 24-bit input
    // gets the first message, an 8-bit one the second.
    if (depth != 4 && depth != 8)
      return toolFailure(kName, joinText({"'", input, "' has ", std::to_string(depth),
                                          " bits per pixel; only 4- and 8-bit pictures expand"}));
    return toolFailure(kName, "not enough memory");
  }
  if (writePicture(output, format, expanded.get(), &expandedHeader, &problem) != 0)
    return toolFailure(kName, problem);
  return kToolOk;
}

const CommandRegistrar registrar({
    .name = kName,
    .operands = "INPUT OUTPUT",
    .summary = "turn a 4- or 8-bit palette picture into a 24-bit one",
    .details = kPictureFormatsHelp,
    .run = runExpand,
});

}  // namespace

}  // namespace pell::tool
