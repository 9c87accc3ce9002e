// The one table of the image formats this build writes: a file name's extension, the image
// procedure that writes it, the depths that procedure takes, and which program offers it.
// pellcvt's output table is its first ten rows, in their order; pelltool offers every row,
// and so does the library's own road from a name to a format (imageProcCodeForName and
// writeImageFileForName in toolkit/image_write.h), which pelltool writes through.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "pell/platform/image_io.h"
#include "pell/platform/export.h"

PELL_PUBLIC_API_BEGIN

namespace pell {

constexpr uint64_t depthBit(unsigned bits) { return uint64_t{1} << bits; }

enum ProgramMask : uint8_t {
  kOfferedByPellcvt = 0x1,
  kOfferedByPelltool = 0x2,
  kOfferedByBoth = kOfferedByPellcvt | kOfferedByPelltool,
};

struct ImageFormat {
  const char* extension;  // upper case, with its dot
  const char* procCode;   // the procedure's four characters
  uint64_t depths;        // depthBit(n) for each depth in bits per pixel that it writes
  uint8_t programs;       // ProgramMask
};

constexpr uint64_t kPaletteAndTrueColour = depthBit(1) | depthBit(4) | depthBit(8) | depthBit(24);

inline constexpr ImageFormat kImageFormats[] = {
    {".BMP", "OS13", kPaletteAndTrueColour, kOfferedByBoth},
    {".JPG", "JPEG", kPaletteAndTrueColour, kOfferedByBoth},
    {".JPEG", "JPEG", kPaletteAndTrueColour, kOfferedByBoth},
    {".GIF", "GIFC", depthBit(1) | depthBit(4) | depthBit(8), kOfferedByBoth},
    {".RGB", "RGB ", depthBit(4), kOfferedByBoth},
    {".CGD", "RGB ", depthBit(4), kOfferedByBoth},
    {".CGX", "RGB ", depthBit(4), kOfferedByBoth},
    {".BLK", "RGB ", depthBit(4), kOfferedByBoth},
    {".IPF", "IPF ", kPaletteAndTrueColour, kOfferedByBoth},
    {".IPQ", "IPF ", kPaletteAndTrueColour, kOfferedByBoth},
    {".PNG", "PNG ", kPaletteAndTrueColour, kOfferedByPelltool},
};
constexpr std::size_t kImageFormatCount = sizeof kImageFormats / sizeof kImageFormats[0];

constexpr IoProcCode procCodeOf(const ImageFormat& format) {
  const char* c = format.procCode;
  return makeIoProcCode(c[0], c[1], c[2], c[3]);
}

// The depths that the procedure writes (the same for every row that names it), 0 for a
// procedure that writes nothing.
constexpr uint64_t depthsWrittenBy(IoProcCode code) {
  for (const ImageFormat& format : kImageFormats)
    if (procCodeOf(format) == code) return format.depths;
  return 0;
}

// The row for an extension, with or without its dot, compared without regard to the case of
// a to z, that `program` offers; null for none.
const ImageFormat* imageFormatForExtension(std::string_view extension, ProgramMask program);

// The row for the extension of the name's last component, as ioProcCodeForName finds it;
// null for none.
const ImageFormat* imageFormatForName(const char* name, ProgramMask program);

// The extensions that `program` offers, in the table's order, with their dots, upper case
// and separated by blanks (".BMP .JPG ... .PNG"), for messages and help.
std::string listImageExtensions(ProgramMask program);

}  // namespace pell

PELL_PUBLIC_API_END
