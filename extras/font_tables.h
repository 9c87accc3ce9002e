// The built-in 8 x 14 font as the font code generator prints it for extras/font/font8x14.bmp.
//
// szCodeCrop, 257 bytes: the glyph number for each character code 0-255 (3, the blank glyph
//   of the space, for every code outside the font alphabet), then a closing 0.
// szAlphaList, 1333 bytes: glyph width 8, glyph height 14, then 95 glyphs of 14 row bytes in
//   the font alphabet's order, then a closing 0. Row byte j is row j counted from the bottom
//   of the cell; bit k (value 1 << k) is column k counted from the left.
#pragma once
#include "pell/platform/export.h"

PELL_PUBLIC_API_BEGIN

namespace pell {

// The generator prints plain "CHAR name[]={...}" definitions; the alias carries the const so
// that the pasted text defines read-only tables. Unsigned, since rows such as 0xFE must fit.
using CHAR = const unsigned char;

constexpr unsigned kCodeCropLength = 257;
constexpr unsigned kAlphaListLength = 1333;

extern CHAR szCodeCrop[kCodeCropLength];
extern CHAR szAlphaList[kAlphaListLength];

}  // namespace pell

PELL_PUBLIC_API_END
