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

int runFontgen(const Arguments& arguments) {
  const auto& words = arguments.operands();
  if (words.size() != 1 && words.size() != 3)
    return usageError(kName, "expected a picture, optionally with X and Y");
  uint16_t width = 8;
  uint16_t height = 14;
  if (words.size() == 3 &&
      (!parseGlyphSize(words[1].c_str(), &width) || !parseGlyphSize(words[2].c_str(), &height)))
    return usageError(kName, "X and Y must be whole numbers from 1 to 65535");
  // The generator prints its own error text on standard output, as it does for any caller.
  return EscGpCreateAlphaCodeFromBitmap(words[0].c_str(), width, height) == kAlphaCodePrinted
             ? kToolOk
             : kToolFailed;
}

const CommandRegistrar registrar({
    .name = kName,
    .operands = "PICTURE [X Y]",
    .summary = "print a font picture's glyphs as font table source",
    .details = "X and Y: the glyph cell in pixels, 1 to 65535 (default: 8 14).\n",
    .run = runFontgen,
});

}  // namespace

}  // namespace pell::tool
