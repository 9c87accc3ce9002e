#include "pelltool/palette_file.h"

#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string_view>
#include <vector>

#include "pell/decode/tqf16/format.h"
#include "pell/decode/tqf16/inspect.h"
#include "pell/decode/tqf16_decoder.h"
#include "pell/platform/folders.h"
#include "pell/platform/file_descriptor.h"
#include "pell/toolkit/colours/rgb_image.h"
#include "pell/toolkit/image_header.h"
#include "pelltool/picture_args.h"

namespace pell::tool {

namespace {

constexpr uint32_t kLargestPaletteFile = 1u << 20;

bool begins(const std::vector<uint8_t>& bytes, std::string_view text) {
  return bytes.size() >= text.size() && std::memcmp(bytes.data(), text.data(), text.size()) == 0;
}

void addColour(LevelPalette* palette, uint32_t red, uint32_t green, uint32_t blue, bool fullRange) {
  palette->colours[palette->count++] = {nearestLevel(red, fullRange), nearestLevel(green, fullRange),
                                        nearestLevel(blue, fullRange)};
}

// "JASC-PAL", "0100", the count, then a line "R G B" per colour.
bool parseJascPalette(const std::string& text, bool fullRange, LevelPalette* palette, std::string* problem) {
  std::istringstream lines(text);
  std::string line;
  *palette = {};
  int count = -1;
  for (int number = 1; std::getline(lines, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (number <= 2) continue;
    std::istringstream fields(line);
    if (number == 3) {
      if (!(fields >> count) || count < 1) return *problem = "the JASC palette's third line is no count", false;
      if (count > 16) return *problem = "the JASC palette has more than 16 colours", false;
      continue;
    }
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    int red = -1, green = -1, blue = -1;
    if (!(fields >> red >> green >> blue) || red < 0 || red > 255 || green < 0 || green > 255 || blue < 0 || blue > 255)
      return *problem = "line " + std::to_string(number) + " of the JASC palette is no colour", false;
    if (static_cast<int>(palette->count) == count) break;
    addColour(palette, static_cast<uint32_t>(red), static_cast<uint32_t>(green), static_cast<uint32_t>(blue), fullRange);
  }
  if (static_cast<int>(palette->count) != count) return *problem = "the JASC palette ends before its colours", false;
  return true;
}

// 256 entries of red, green, blue; in 772 bytes the count of colours used follows.
bool parseAdobeTable(const std::vector<uint8_t>& bytes, bool fullRange, LevelPalette* palette, std::string* problem) {
  *palette = {};
  uint32_t count = bytes.size() == 772 ? uint32_t{bytes[768]} << 8 | bytes[769] : 256;
  if (count == 0 || count > 256) count = 256;
  // A table of 256 without a count holds the colours used and then black: the trailing
  // blacks are not colours.
  while (bytes.size() == 768 && count > 1 && bytes[3 * (count - 1)] == 0 && bytes[3 * (count - 1) + 1] == 0 && bytes[3 * (count - 1) + 2] == 0)
    --count;
  if (count > 16) return *problem = "the Adobe colour table has more than 16 colours", false;
  for (uint32_t i = 0; i < count; ++i) addColour(palette, bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2], fullRange);
  return true;
}

// The distinct colours of a picture of at most 16.
bool paletteOfPicture(PixelBuffer* pixels, const ImageHeader* header, bool fullRange, LevelPalette* palette,
                      std::string* problem) {
  RgbImageOwner image(rgbImageOf(pixels, header));
  if (!image) return *problem = "the picture cannot be read as colours", false;
  std::vector<uint32_t> seen;
  const RgbImage rgb = image.get();
  for (std::size_t i = 0; i < std::size_t{rgb.width} * rgb.height; ++i) {
    const uint8_t* p = rgb.pixels + 3 * i;
    const uint32_t colour = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
    if (std::find(seen.begin(), seen.end(), colour) != seen.end()) continue;
    if (seen.size() == 16) return *problem = "the picture has more than 16 colours", false;
    seen.push_back(colour);
  }
  *palette = {};
  for (uint32_t colour : seen) addColour(palette, colour >> 16, colour >> 8 & 0xFF, colour & 0xFF, fullRange);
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
  const std::string shown = namesStandardStream(name) ? std::string("standard input") : name;
  // What the file is comes from its bytes, so that a palette from a pipe or under any name is
  // read: its first MiB is all any palette needs, and a picture larger than that is read anew.
  std::vector<uint8_t> bytes;
  uint64_t length = 0;
  Failure failure = loadInput(name, kLargestPaletteFile, true, &bytes, &length);
  if (failure) return *problem = "cannot read the palette " + shown + ": " + failure.text, false;
  const std::string text(bytes.begin(), bytes.end());
  bool ok = false;
  if (begins(bytes, "GIMP Palette")) {
    ok = length <= kLargestPaletteFile ? parseGimpPalette(text, fullRange, palette, problem)
                                       : (*problem = "the GIMP palette is larger than 1 MiB", false);
  } else if (begins(bytes, "JASC-PAL")) {
    ok = parseJascPalette(text, fullRange, palette, problem);
  } else if (otherPictureFormat(bytes.data(), bytes.size()) != nullptr) {
    ImageHeader header{};
    PixelBufferOwner pixels;
    std::string why;
    if (bytes.size() < kLargestPaletteFile) {
      // The bytes held are the whole picture: it is read from them, as from a stream.
      FileDescriptor memory;
      int fd = memoryFileOf(bytes, &memory, &failure);
      if (fd >= 0) pixels.reset(readPictureFrom(fd, &header, &failure));
      if (!pixels) why = "cannot read the palette " + shown + " as a picture: " + failure.text;
    } else if (!namesStandardStream(name) && queryEntryKind(name.c_str(), true) == EntryKind::kFile) {
      pixels.reset(readPicture(name.c_str(), &header, &why));
    } else {
      why = "a picture as palette from a stream is at most 1 MiB";
    }
    if (!pixels) return *problem = why, false;
    ok = paletteOfPicture(pixels.get(), &header, fullRange, palette, problem);
  } else if ((bytes.size() == 768 || bytes.size() == 772) && !inspectTqf16(bytes.data(), bytes.size()).decodable) {
    // A TQF16 file of exactly an Adobe table's length is still the TQF16 file it decodes as.
    ok = parseAdobeTable(bytes, fullRange, palette, problem);
  } else if (bytes.size() >= kTqf16HeaderLength) {
    // The palette of a TQF16 header, as info and palette read it (only its header is taken,
    // whatever the rest holds); only the low four bits of each level show.
    const Tqf16Report report = inspectTqf16(bytes.data(), bytes.size());
    *palette = {};
    palette->count = 16;
    for (uint32_t i = 0; i < kTqf16PaletteEntries; ++i)
      palette->colours[i] = {static_cast<uint8_t>(report.levels[i][0] & 0x0F),
                             static_cast<uint8_t>(report.levels[i][1] & 0x0F),
                             static_cast<uint8_t>(report.levels[i][2] & 0x0F)};
    ok = true;
  } else {
    *problem = "not a palette: a GIMP, JASC or Adobe palette, a TQF16 file or a picture of at most 16 colours";
  }
  if (!ok) *problem = shown + ": " + *problem;
  return ok;
}

}  // namespace pell::tool
