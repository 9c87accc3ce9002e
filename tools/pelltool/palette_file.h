// Palettes that pelltool encode can impose: the 16 colours of a TQF16 file, or those of a GIMP
// palette (.gpl), each brought to its nearest level.
#pragma once
#include <string>

#include "pell/toolkit/colours/levels.h"

namespace pell::tool {

// Reads the palette of a ".tqf" file or a ".gpl" file (chosen by the name's extension, any
// case). False with `problem` set when the file cannot be read, is neither, or a GIMP palette
// holds more than 16 colours or a line that is no colour.
bool readPaletteFile(const std::string& name, bool fullRange, LevelPalette* palette, std::string* problem);

// The colour lines of a GIMP palette's text: "R G B [name]" with values 0-255, after the
// "GIMP Palette" line, with "Name:", "Columns:", comments and blank lines skipped.
bool parseGimpPalette(const std::string& text, bool fullRange, LevelPalette* palette, std::string* problem);

}  // namespace pell::tool
