// The image procedures of the toolkit, each a codec over memory in the standard form.
#pragma once

#include "pell/platform/image_io.h"
#include "pell/platform/export.h"

PELL_PUBLIC_API_BEGIN

namespace pell {

constexpr IoProcCode kBitmapProc = makeIoProcCode('O', 'S', '1', '3');
constexpr IoProcCode kJpegProc = makeIoProcCode('J', 'P', 'E', 'G');
constexpr IoProcCode kGifProc = makeIoProcCode('G', 'I', 'F', 'C');
constexpr IoProcCode kIpfProc = makeIoProcCode('I', 'P', 'F', ' ');
constexpr IoProcCode kRawPlanesProc = makeIoProcCode('R', 'G', 'B', ' ');

const ImageProcedure& bitmapProcedure();
const ImageProcedure& jpegProcedure();
const ImageProcedure& gifProcedure();
const ImageProcedure& ipfProcedure();

// Installs the toolkit's procedures: bitmap, JPEG, GIF and IPF. Each recognises its files
// by their first bytes, so they go in before any procedure that knows its files only by
// size and name.
void installToolkitImageProcedures();

}  // namespace pell

PELL_PUBLIC_API_END
