// Palettes that pelltool encode can impose, each colour brought to its nearest level: those of
// every palette `pelltool palette` writes (GIMP, JASC, Adobe), of a TQF16 file, or of a picture
// of at most 16 colours.
#pragma once
#include <string>

#include "pell/toolkit/colours/levels.h"

namespace pell::tool {

// Reads the palette of `name` (the input rule: "-" and streams too), known by its content,
// whatever its name. False with `problem` set when it cannot be read, is none of those, or
// holds more than 16 colours or a line that is no colour.
bool readPaletteFile(const std::string& name, bool fullRange, LevelPalette* palette, std::string* problem);

// The colour lines of a GIMP palette's text: "R G B [name]" with values 0-255, after the
// "GIMP Palette" line, with "Name:", "Columns:", comments and blank lines skipped.
bool parseGimpPalette(const std::string& text, bool fullRange, LevelPalette* palette, std::string* problem);

}  // namespace pell::tool
