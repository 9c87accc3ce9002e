// Text drawing with the built-in 8 x 14 bitmap font (tables in extras/font_tables.h).
//
// The pen of the PixelContext is the bottom-left corner of the next glyph cell: penX its left
// column, penY its bottom row counted from the first stored (bottom) row. Only a glyph's ink
// is written, in the context's current colour, so the background shows through.
#pragma once
#include <cstdint>

#include "pell/toolkit/pixel_context.h"
#include "pell/platform/export.h"

PELL_PUBLIC_API_BEGIN

namespace pell {

// The 95 printable characters in the order of the font's glyphs: punctuation with the
// digits, then A to Z, then a to z. Glyph g draws fontAlphabet[g].
constexpr char fontAlphabet[] =
    ",./ ;:]@[1234567890-^\\!\"#$%&'()=~|`{+*}<>?_"
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
    "abcdefghijklmnopqrstuvwxyz";
constexpr unsigned kFontAlphabetLength = 95;
static_assert(sizeof fontAlphabet == kFontAlphabetLength + 1);

// Draws the character's glyph at the pen and moves penX on by the glyph width (8); codes
// outside the alphabet draw the blank glyph. Ink that falls outside the bitmap is dropped.
// 0; 1 with nothing drawn when the context is missing.
uint32_t drawGlyph(PixelContext* context, uint8_t character);

// Draws the characters of a zero-terminated text one after the other on the pen's row; no
// line breaking. 0; 1 with nothing drawn when the text or the context is missing.
uint32_t drawText(PixelContext* context, const char* text);

// The text's width in pixels: its length times the glyph width (8); 1 for a null text. The
// context is not consulted. A width beyond 32 bits is given as UINT32_MAX.
uint32_t textWidth(const PixelContext* context, const char* text);

}  // namespace pell

PELL_PUBLIC_API_END
