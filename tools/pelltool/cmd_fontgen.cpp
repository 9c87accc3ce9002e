// pelltool fontgen: prints a font picture as the source text of the font tables.
#include "pell/extras/font_codegen.h"
#include "pelltool/command.h"
#include "pelltool/picture_args.h"

namespace pell::tool {

namespace {

constexpr const char* kName = "fontgen";

// A glyph size: 1 to 65535, decimal.
bool parseGlyphSize(const char* text, uint16_t* value) {
  uint32_t number = 0;
  if (!parseNumber(text, 65535, &number) || number == 0) return false;
  *value = static_cast<uint16_t>(number);
  return true;
}

int runFontgen(int argc, char** argv) {
  if (argc != 2 && argc != 4) return usageError(kName, "expected a picture, optionally with X and Y");
  uint16_t width = 8;
  uint16_t height = 14;
  if (argc == 4 && (!parseGlyphSize(argv[2], &width) || !parseGlyphSize(argv[3], &height)))
    return usageError(kName, "X and Y must be whole numbers from 1 to 65535");
  // The generator prints its own error text on standard output, as it does for any caller.
  return EscGpCreateAlphaCodeFromBitmap(argv[1], width, height) == kAlphaCodePrinted ? kToolOk
                                                                                      : kToolFailed;
}

const CommandRegistrar registrar{Command{
    kName, "PICTURE [X Y]",
    "print a font picture's glyphs (X by Y pixels, default 8 by 14) as font table source",
    runFontgen}};

}  // namespace

}  // namespace pell::tool
