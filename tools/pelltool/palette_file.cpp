/*
 * Reads a palette of up to 16 colours from a TQF16 file's header or from a GIMP palette.
 * readPaletteFile chooses the kind by the name's extension and has loadText fetch the content;
 * then parseGimpPalette goes through the lines, or the levels are picked straight out of the
 * header bytes. A failure returns false with the reason in *problem, and the parser's reasons get
 * the file's name put in front, since it sees only text. The palette can be partly filled after a
 * failure, so use it only when the result is true.
 */
#include "pelltool/palette_file.h"

#include <fcntl.h>

#include <cstring>
#include <vector>
#include <sstream>

#include "pell/decode/tqf16/format.h"
#include "pell/decode/tqf16_decoder.h"
#include "pell/platform/folders.h"
#include "pell/services/path_split.h"

namespace pell::tool {

namespace {

constexpr uint32_t kLargestPaletteFile = 1u << 20;

// The extension must be passed in capitals with its dot, as only the name's tail is converted. A
// name that is nothing but the extension, such as ".tqf", does not count.
bool hasExtension(const std::string& name, const char* extension) {
  const std::size_t length = std::strlen(extension);
  if (name.size() <= length) return false;
  std::string tail = name.substr(name.size() - length);
  toUpperAscii(tail.data());
  return tail == extension;
}

// The palette file's text: of a GIMP palette the whole (1 MiB at most, a larger one refused
// unread), of a TQF16 file the header alone, whatever follows it.
bool loadText(const std::string& name, bool tqf16, std::string* text, std::string* problem) {
  Failure failure;
  const EntryKind kind = queryEntryKind(name.c_str(), true, &failure);
  // The comma expression stores the message and then yields false, so each refusal fits in one
  // return.
  if (kind == EntryKind::kMissing) return *problem = "cannot read the palette " + name + ": " + failure.text, false;
  if (kind != EntryKind::kFile) return *problem = "cannot read the palette " + name + ": not a file", false;
  std::vector<uint8_t> bytes;
  failure = tqf16 ? loadFileHeadAt(AT_FDCWD, name.c_str(), kTqf16HeaderLength, &bytes)
                  : loadFileAt(AT_FDCWD, name.c_str(), kLargestPaletteFile, &bytes);
  // This must come before the general test, which would swallow the size limit's own message.
  if (failure.reason == FailureReason::kTooLarge) return *problem = "the palette " + name + " is larger than 1 MiB", false;
  if (failure) return *problem = "cannot read the palette " + name, false;
  text->assign(bytes.begin(), bytes.end());
  return true;
}

}  // namespace

bool parseGimpPalette(const std::string& text, bool fullRange, LevelPalette* palette, std::string* problem) {
  std::istringstream lines(text);
  std::string line;
  *palette = {};
  bool headed = false;
  // The number counts every line, headings and comments included, so that a message names the line
  // an editor shows.
  for (int number = 1; std::getline(lines, line); ++number) {
    // getline removes only the '\n'; without this the first line of a file with CR LF endings
    // would not match.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!headed) {
      if (line != "GIMP Palette") return *problem = "not a GIMP palette (no \"GIMP Palette\" line first)", false;
      headed = true;
      continue;
    }
    // A comment may be indented, but "Name:" and "Columns:" are recognised only at the very start
    // of a line.
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#' || line.rfind("Name:", 0) == 0 ||
        line.rfind("Columns:", 0) == 0)
      continue;
    std::istringstream fields(line);
    int red = -1, green = -1, blue = -1;
    // Whatever follows the three numbers is ignored, so "255 128 0 Orange" is read as a colour;
    // 256 or a missing number is refused.
    if (!(fields >> red >> green >> blue) || red < 0 || red > 255 || green < 0 || green > 255 || blue < 0 ||
        blue > 255)
      return *problem = "line " + std::to_string(number) + " of the GIMP palette is no colour", false;
    // The test stands before the store, so a seventeenth colour is refused without being written.
    if (palette->count == 16) return *problem = "the GIMP palette has more than 16 colours", false;
    palette->colours[palette->count++] = {nearestLevel(static_cast<uint32_t>(red), fullRange),
                                          nearestLevel(static_cast<uint32_t>(green), fullRange),
                                          nearestLevel(static_cast<uint32_t>(blue), fullRange)};
  }
  // An empty text also ends here, as the loop never runs for it.
  if (palette->count == 0) return *problem = "the GIMP palette has no colours", false;
  return true;
}

bool readPaletteFile(const std::string& name, bool fullRange, LevelPalette* palette, std::string* problem) {
  const bool tqf16 = hasExtension(name, ".TQF"), gimp = hasExtension(name, ".GPL");
  if (!tqf16 && !gimp) return *problem = "a palette comes from a TQF16 file (.tqf) or a GIMP palette (.gpl)", false;
  std::string text;
  if (!loadText(name, tqf16, &text, problem)) return false;
  if (gimp) {
    if (parseGimpPalette(text, fullRange, palette, problem)) return true;
    *problem = name + ": " + *problem;
    return false;
  }
  // A file shorter than the header is stopped here, before the loop below indexes into it.
  if (text.size() < kTqf16HeaderLength) return *problem = name + ": " + kTqf16HeaderCut.text, false;
  // Only the low four bits of each level show.
  *palette = {};
  palette->count = 16;
  const auto* file = reinterpret_cast<const uint8_t*>(text.data());
  for (uint32_t i = 0; i < kTqf16PaletteEntries; ++i) {
    // A stored byte of 0x3A gives level 10. The levels are taken as they stand, so fullRange has
    // no effect on a TQF16 palette.
    auto level = [&](uint32_t which) { return static_cast<uint8_t>(file[tqf16PaletteByte(i, which)] & 0x0F); };
    palette->colours[i] = {level(kTqf16RedByte), level(kTqf16GreenByte), level(kTqf16BlueByte)};
  }
  return true;
}

}  // namespace pell::tool
