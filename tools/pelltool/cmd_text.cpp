// pelltool text: draws a text with the built-in font onto a picture and writes the result.
#include <cerrno>
#include <cstdlib>
#include <string>

#include "pell/extras/bitmap_font.h"
#include "pell/extras/font_tables.h"
#include "pell/toolkit/pixel_context.h"
#include "pelltool/command.h"
#include "pelltool/picture_args.h"

namespace pell::tool {

namespace {

constexpr const char* kName = "text";

// A whole decimal number that fits 32 signed bits, with an optional minus sign.
bool parsePosition(const char* text, int32_t* value) {
  const char* digits = text[0] == '-' ? text + 1 : text;
  if (*digits < '0' || *digits > '9') return false;
  char* end = nullptr;
  errno = 0;
  long long number = std::strtoll(text, &end, 10);
  if (errno != 0 || *end != '\0' || number < INT32_MIN || number > INT32_MAX) return false;
  *value = static_cast<int32_t>(number);
  return true;
}

// The pixel value that the context writes for the COLOUR argument: a palette index on 4- and
// 8-bit pictures; RRGGBB on 24-bit ones, turned into the context's blue, green, red packing.
bool pixelValueFor(const char* text, uint32_t bitsPerPixel, uint32_t* value) {
  if (bitsPerPixel <= 8) return parseNumber(text, (1u << bitsPerPixel) - 1, value);
  uint32_t rgb = 0;
  if (!parseColour(text, &rgb)) return false;
  *value = (rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF);
  return true;
}

struct TextRequest {
  const char* input;
  const char* output;
  uint32_t outputFormat;
  int32_t left;
  int32_t top;
  const char* colour;
  const char* text;
};

// Draws with the cell's top-left corner at the requested place: the user counts rows from
// the top, the pen stands on the cell's bottom row counted from the bottom of the picture.
int drawOnto(const TextRequest& request, PixelBuffer* pixels, ImageHeader* header) {
  uint32_t bits = header->bitsPerPixel();
  if (bits != 4 && bits != 8 && bits != 24)
    return toolFailure(kName, joinText({"'", request.input, "' has ", std::to_string(bits),
                                        " bits per pixel; text goes on 4-, 8- and 24-bit pictures"}));
  uint32_t value = 0;
  if (!pixelValueFor(request.colour, bits, &value))
    return usageError(kName, bits == 24 ? "COLOUR on a 24-bit picture is RRGGBB in hex"
                                        : "COLOUR on a palette picture is an index into it");
  PixelContextOwner context(createPixelContext(pixels, header));
  if (!context) return toolFailure(kName, "out of memory");
  long long penY = static_cast<long long>(header->height()) - request.top - szAlphaList[1];
  if (penY < INT32_MIN) penY = INT32_MIN;
  if (penY > INT32_MAX) penY = INT32_MAX;
  setPen(context.get(), Point{request.left, static_cast<int32_t>(penY)});
  setColour(context.get(), value);
  drawText(context.get(), request.text);
  return kToolOk;
}

int runText(const Arguments& arguments) {
  const auto& words = arguments.operands();
  if (words.size() != 6) return usageError(kName, "expected INPUT OUTPUT X Y COLOUR TEXT");
  TextRequest request{words[0].c_str(), words[1].c_str(), 0, 0, 0, words[4].c_str(), words[5].c_str()};
  if (!parsePosition(words[2].c_str(), &request.left) || !parsePosition(words[3].c_str(), &request.top))
    return usageError(kName, "X and Y are whole numbers of pixels");
  std::string problem;
  request.outputFormat = outputFormatFor(request.output, &problem);
  if (request.outputFormat == 0) return usageError(kName, problem);

  ImageHeader header{};
  PixelBufferOwner pixels(readPicture(request.input, &header, &problem));
  if (!pixels) return toolFailure(kName, problem);
  int status = drawOnto(request, pixels.get(), &header);
  if (status == kToolOk &&
      writePicture(request.output, request.outputFormat, pixels.get(), &header, &problem) != 0)
    status = toolFailure(kName, problem);
  return status;
}

const CommandRegistrar registrar({
    .name = kName,
    .operands = "INPUT OUTPUT X Y COLOUR TEXT",
    .summary = "draw TEXT in the built-in font with its top-left corner at X,Y",
    .details = "X, Y: pixels from the picture's top-left corner; negative numbers are taken.\n"
               "COLOUR: a palette index on 4- and 8-bit pictures, RRGGBB in hex on 24-bit ones.\n"
               "The output's format follows its extension, in any letter case:\n  {formats}\n",
    .negativeNumbersAreOperands = true,
    .run = runText,
});

}  // namespace

}  // namespace pell::tool
