// pelltool text: draws a text with the built-in font onto a picture and writes the result.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
// 8-bit pictures; a colour (parseColour) on 24-bit ones, turned into the context's blue, green, red packing.
bool pixelValueFor(const char* text, uint32_t bitsPerPixel, uint32_t* value) {
  if (bitsPerPixel <= 8) return parseNumber(text, (1u << bitsPerPixel) - 1, value);
  uint32_t rgb = 0;
  if (!parseColour(text, &rgb)) return false;
  *value = (rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF);
  return true;
}

// Empty when the font has a glyph for every character of `text`; otherwise which one it
// lacks, so that nothing is drawn as a silent blank.
std::string missingGlyph(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c != 0 && std::memchr(fontAlphabet, c, kFontAlphabetLength) != nullptr) continue;
    char shown[64];
    // Told as the user typed it: a UTF-8 character by its code point, another byte in hex.
    std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    uint32_t code = length == 4 ? c & 0x07u : length == 3 ? c & 0x0Fu : c & 0x1Fu;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0;
      if ((next & 0xC0) != 0x80) length = 0;
      code = code << 6 | (next & 0x3Fu);
    }
    if (length != 0)
      std::snprintf(shown, sizeof shown, "'%s' (U+%04X)", text.substr(i, length).c_str(), code);
    else if (c >= 0x20 && c < 0x7F)
      std::snprintf(shown, sizeof shown, "'%c'", c);
    else
      std::snprintf(shown, sizeof shown, "the byte 0x%02X", c);
    return std::string("the font has no glyph for ") + shown +
           "; it draws the printable ASCII characters (letters, digits, punctuation, space)";
  }
  return {};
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
    return usageError(kName, bits == 24 ? std::string("COLOUR on a 24-bit picture is ") + kColourForms
                                        : std::string("COLOUR on a palette picture is an index into it"));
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
  if (std::string missing = missingGlyph(words[5]); !missing.empty()) return usageError(kName, missing);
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
               "COLOUR: a palette index on 4- and 8-bit pictures; on 24-bit ones RRGGBB in hex,\n"
               "#RGB, or a colour name of the web's style sheets (red, navy, ...).\n"
               "TEXT: characters the font has; any other is refused with its reason.\n"
               "INPUT may be '-' (standard input) and OUTPUT '-' (a PNG picture on standard output).\n"
               "The output's format follows its extension, in any letter case:\n  {formats}\n",
    .negativeNumbersAreOperands = true,
    .run = runText,
});

}  // namespace

}  // namespace pell::tool
