// pelltool text: draws a text with the built-in font onto a picture and writes the result.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "converter/path_split.h"
#include "extras/bitmap_font.h"
#include "extras/font_tables.h"
#include "toolkit/image_read.h"
#include "toolkit/image_write.h"
#include "toolkit/pixel_context.h"
#include "tools/pelltool/command.h"

namespace pell::tool {

namespace {

constexpr const char* kName = "text";

// Decimal, or hexadecimal after "0x"; an optional minus sign when `allowNegative`.
bool parseNumber(const char* text, bool allowNegative, long long low, long long high,
                 long long* value) {
  const char* digits = text;
  bool negative = allowNegative && *digits == '-';
  if (negative) ++digits;
  int base = 10;
  if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits += 2;
  }
  if (std::strchr("0123456789abcdefABCDEF", *digits) == nullptr || *digits == '\0') return false;
  char* end = nullptr;
  errno = 0;
  long long number = std::strtoll(digits, &end, base);
  if (errno != 0 || *end != '\0') return false;
  if (negative) number = -number;
  if (number < low || number > high) return false;
  *value = number;
  return true;
}

// The pixel value that the context writes: a palette index as it is, 0xRRGGBB turned into
// the context's packing of a blue, green, red pixel.
uint32_t pixelValueFor(uint32_t bitsPerPixel, uint32_t colour) {
  if (bitsPerPixel <= 8) return colour;
  return (colour & 0xFF) << 16 | (colour & 0xFF00) | (colour >> 16 & 0xFF);
}

struct TextRequest {
  const char* input;
  const char* output;
  long long left;
  long long top;
  long long colour;
  const char* text;
};

int drawAndWrite(const TextRequest& request, IoProcCode outputCode) {
  ImageHeader header{};
  PixelBuffer* pixels = readImageFile(request.input, &header);
  if (pixels == nullptr) {
    std::fprintf(stderr, "pelltool %s: cannot read the picture '%s'\n", kName, request.input);
    return kToolFailed;
  }
  uint32_t bits = header.bitsPerPixel();
  long long maxColour = bits == 4 ? 15 : bits == 8 ? 255 : 0xFFFFFF;
  int status = kToolOk;
  PixelContext* context = nullptr;
  if (bits != 4 && bits != 8 && bits != 24) {
    std::fprintf(stderr, "pelltool %s: '%s' has %u bits per pixel; 4, 8 or 24 are drawn on\n",
                 kName, request.input, bits);
    status = kToolFailed;
  } else if (request.colour > maxColour) {
    status = usageError(kName, "COLOUR is beyond the picture's palette");
  } else if ((context = createPixelContext(pixels, &header)) == nullptr) {
    std::fprintf(stderr, "pelltool %s: out of memory\n", kName);
    status = kToolFailed;
  } else {
    // The user counts rows from the top; the pen stands on the cell's bottom row, counted
    // from the bottom of the picture.
    long long penY = static_cast<long long>(header.height()) - request.top - szAlphaList[1];
    if (penY < INT32_MIN) penY = INT32_MIN;
    if (penY > INT32_MAX) penY = INT32_MAX;
    setPen(context, Point{static_cast<int32_t>(request.left), static_cast<int32_t>(penY)});
    setColour(context, pixelValueFor(bits, static_cast<uint32_t>(request.colour)));
    drawText(context, request.text);
    releasePixelContext(context);
    if (writeImageFile(pixels, &header, request.output, outputCode) != 0) {
      // Not every format takes every depth (GIF holds palette pictures only).
      std::fprintf(stderr, "pelltool %s: cannot write '%s' from a %u-bit picture\n", kName,
                   request.output, bits);
      status = kToolFailed;
    }
  }
  freeBlock(pixels);
  return status;
}

int runText(int argc, char** argv) {
  if (argc != 7) return usageError(kName, "expected INPUT OUTPUT X Y COLOUR TEXT");
  TextRequest request{argv[1], argv[2], 0, 0, 0, argv[6]};
  if (!parseNumber(argv[3], true, INT32_MIN, INT32_MAX, &request.left) ||
      !parseNumber(argv[4], true, INT32_MIN, INT32_MAX, &request.top))
    return usageError(kName, "X and Y must be whole numbers");
  if (!parseNumber(argv[5], false, 0, 0xFFFFFF, &request.colour))
    return usageError(kName, "COLOUR must be a palette index or 0xRRGGBB");
  IoProcCode outputCode = ioProcCodeForName(request.output);
  if (outputCode == 0)
    return usageError(kName, "OUTPUT must end in .bmp, .jpg, .jpeg, .gif, .ipf, .ipq, .rgb, "
                             ".cgd, .cgx or .blk");
  return drawAndWrite(request, outputCode);
}

const CommandRegistrar registrar{Command{
    kName, "INPUT OUTPUT X Y COLOUR TEXT",
    "draw TEXT in the built-in font, top-left at X,Y; COLOUR: palette index or 0xRRGGBB",
    runText}};

}  // namespace

}  // namespace pell::tool
