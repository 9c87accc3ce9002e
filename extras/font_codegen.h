// The font code generator: prints a font picture as the source text of the two font tables
// (szCodeCrop and szAlphaList, the layout of extras/font_tables.h) on the console.
//
// The picture holds the glyphs side by side along its bottom edge in the font alphabet's
// order: glyph g in columns g*X to g*X+X-1 and rows 0 to Y-1 (row 0 the bottom row). A pixel
// is ink when its value is not 0 (a palette index other than 0; any colour but black).
// Glyphs are printed while their first column is below 800, so X = 8 gives all 95, X = 9
// gives 89 and X = 10 gives 80. A row byte holds columns 0-7 of a cell: for X > 8 the cell's
// further columns still take room in the picture but are not read. Pixels beyond the
// picture's edges read as background.
#pragma once
#include <cstdint>
#include "pell/platform/export.h"

PELL_PUBLIC_API_BEGIN


namespace pell {

constexpr int32_t kAlphaCodePrinted = 0;
constexpr int32_t kAlphaCodeNoPicture = 2;

// Reads the picture with readImageFile and prints the tables: 0. When the picture cannot be
// read, prints "Error:EscGpCreateAlphaCodeFromBitmap rc=2" and "Cannot open source image
// file." and gives 2.
int32_t EscGpCreateAlphaCodeFromBitmap(const char* fileName, uint16_t X, uint16_t Y);

}  // namespace pell

PELL_PUBLIC_API_END
