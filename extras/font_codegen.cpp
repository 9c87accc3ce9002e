#include "pell/extras/font_codegen.h"

#include "pell/extras/bitmap_font.h"
#include "pell/services/console.h"
#include "pell/toolkit/image_read.h"
#include "pell/toolkit/pixel_context.h"

namespace pell {

namespace {

// The printed table stops before a glyph that would start this far to the right.
constexpr uint32_t kColumnLimit = 800;
constexpr int kBlankGlyph = 3;

int alphabetPosition(int code) {
  // Only the 95 characters count: the terminator must not match code 0.
  for (unsigned p = 0; p < kFontAlphabetLength; ++p) {
    if (static_cast<unsigned char>(fontAlphabet[p]) == code) return static_cast<int>(p);
  }
  return kBlankGlyph;
}

void printCodeTable() {
  printFormatted("CHAR szCodeCrop[257]={\n");
  printFormatted("/* Inline alpha font to code cropper */ \n");
  for (int code = 0; code < 256; ++code) printFormatted("0x%02X,", alphabetPosition(code));
  printFormatted("/* end of af to cc */ 0x00 };\n\n");
}

uint32_t inkAt(const PixelContext* context, uint64_t x, uint64_t y) {
  // A picture smaller than the strip that the glyph loop reads is background beyond its edge.
  if (x >= context->header->width() || y >= context->header->height()) return 0;
  return getPixel(context, Point{static_cast<int32_t>(x), static_cast<int32_t>(y)});
}

// Columns 0-7 of the glyph cell; wider cells keep their further columns unread.
unsigned glyphRowByte(const PixelContext* context, uint64_t firstColumn, uint16_t X,
                      uint16_t row) {
  unsigned bits = 0;
  for (unsigned j = 0; j < X && j < 8; ++j) {
    if (inkAt(context, firstColumn + j, row) != 0) bits |= 1u << j;
  }
  return bits;
}

void printGlyphList(const PixelContext* context, uint16_t X, uint16_t Y) {
  printFormatted("CHAR szAlphaList[]={\n");
  printFormatted("/* Inline alpha font (X,Y) */ %d,%d,\n", int{X}, int{Y});
  for (unsigned g = 0; g < kFontAlphabetLength; ++g) {
    uint64_t firstColumn = uint64_t{g} * X;
    if (firstColumn >= kColumnLimit) break;
    printFormatted("/* %c */ ", int{fontAlphabet[g]});
    for (uint16_t row = 0; row < Y; ++row)
      printFormatted("0x%02X,", glyphRowByte(context, firstColumn, X, row));
    printFormatted("\n");
  }
  printFormatted("/* end of alpha list */ 0x00 };\n");
  printFormatted("/* Generate complite */\n");
}

// 2, with nothing printed, when no context can be had over the picture.
int32_t printAlphaCode(const ImageHeader* header, PixelBuffer* pixels, uint16_t X, uint16_t Y) {
  PixelContextOwner context(createPixelContext(pixels, header));
  if (!context) return kAlphaCodeNoPicture;
  printCodeTable();
  printGlyphList(context.get(), X, Y);
  return kAlphaCodePrinted;
}

}  // namespace

int32_t EscGpCreateAlphaCodeFromBitmap(const char* fileName, uint16_t X, uint16_t Y) {
  ImageHeader header{};
  PixelBufferOwner pixels(fileName != nullptr ? readImageFile(fileName, &header) : nullptr);
  int32_t result = pixels ? printAlphaCode(&header, pixels.get(), X, Y) : kAlphaCodeNoPicture;
  if (result != kAlphaCodePrinted)
    printFormatted("Error:EscGpCreateAlphaCodeFromBitmap rc=2\nCannot open source image file.\n");
  return result;
}

}  // namespace pell
