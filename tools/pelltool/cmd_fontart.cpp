// pelltool fontart: turns the glyph art text of a font (extras/font/font8x14.txt) into the
// font picture that the font code generator reads.
//
// The art holds 95 glyphs in the font alphabet's order. Each is a line "glyph XX" (the
// character code in hex; anything after it is a reminder for the reader) and then 14 rows of
// 8 characters, the top row first: '#' ink, '.' background. Blank lines and lines starting
// with "//" are skipped between glyphs. The picture is 760 x 14 pixels, 4 bits per pixel,
// ink palette index 1 (white) on index 0 (black), glyph g in columns 8g to 8g+7.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pell/extras/bitmap_font.h"
#include "pell/toolkit/pixel_context.h"
#include "pelltool/command.h"
#include "pelltool/picture_args.h"

namespace pell::tool {

namespace {

constexpr const char* kName = "fontart";
constexpr int kGlyphWidth = 8;
constexpr int kGlyphHeight = 14;
constexpr std::uintmax_t kMaxArtBytes = 1 << 20;

struct ArtReader {
  std::vector<std::string> lines;
  std::size_t next = 0;
  std::string error;

  bool fail(std::size_t line, const std::string& message) {
    error = "line " + std::to_string(line + 1) + ": " + message;
    return false;
  }
};

// Reads one glyph's header and rows into its 8 x 14 cell of `ink` (top row first).
bool readGlyph(ArtReader& art, unsigned glyph, std::vector<uint8_t>& ink) {
  while (art.next < art.lines.size() &&
         (art.lines[art.next].empty() || art.lines[art.next].rfind("//", 0) == 0))
    ++art.next;
  if (art.next >= art.lines.size())
    return art.fail(art.next, "the art ends after " + std::to_string(glyph) + " glyphs of 95");
  const std::string& head = art.lines[art.next];
  unsigned code = 0;
  if (std::sscanf(head.c_str(), "glyph %2x", &code) != 1)
    return art.fail(art.next, "expected \"glyph XX\" with the character code in hex");
  unsigned expected = static_cast<unsigned char>(fontAlphabet[glyph]);
  if (code != expected) {
    char message[96];
    std::snprintf(message, sizeof message, "glyph %u must be 0x%02X, not 0x%02X", glyph, expected,
                  code);
    return art.fail(art.next, message);
  }
  for (int row = 0; row < kGlyphHeight; ++row) {
    std::size_t at = art.next + 1 + row;
    if (at >= art.lines.size()) return art.fail(at, "the glyph has fewer than 14 rows");
    const std::string& text = art.lines[at];
    if (text.size() != kGlyphWidth || text.find_first_not_of(".#") != std::string::npos)
      return art.fail(at, "a row is 8 characters of '.' and '#'");
    for (int column = 0; column < kGlyphWidth; ++column)
      ink[(glyph * kGlyphHeight + row) * kGlyphWidth + column] = text[column] == '#';
  }
  art.next += 1 + kGlyphHeight;
  return true;
}

bool loadArt(const char* name, std::vector<uint8_t>& ink, std::string& error) {
  // Only a plain file: a pipe would hold the open, a folder reads as nothing. 95 glyphs of
  // 15 short lines fit easily in the size allowed.
  std::error_code failed;
  std::filesystem::file_status status = std::filesystem::status(name, failed);
  if (failed || !std::filesystem::is_regular_file(status)) {
    error = "cannot read the art file";
    return false;
  }
  if (std::filesystem::file_size(name, failed) > kMaxArtBytes || failed) {
    error = "the art file is larger than a font's art can be";
    return false;
  }
  std::ifstream in(name);
  if (!in) {
    error = "cannot read the art file";
    return false;
  }
  ArtReader art;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    art.lines.push_back(line);
  }
  ink.assign(std::size_t{kFontAlphabetLength} * kGlyphHeight * kGlyphWidth, 0);
  for (unsigned glyph = 0; glyph < kFontAlphabetLength; ++glyph) {
    if (!readGlyph(art, glyph, ink)) {
      error = art.error;
      return false;
    }
  }
  while (art.next < art.lines.size() &&
         (art.lines[art.next].empty() || art.lines[art.next].rfind("//", 0) == 0))
    ++art.next;
  if (art.next < art.lines.size()) {
    art.fail(art.next, "text after the 95th glyph");
    error = art.error;
    return false;
  }
  return true;
}

// The strip of glyphs along the picture's bottom edge; the art's top row is cell row 13.
uint32_t writeFontPicture(const std::vector<uint8_t>& ink, const char* output, uint32_t code,
                          std::string* problem) {
  ImageHeader header{};
  PixelBufferOwner pixels(
      allocatePixelBuffer(&header, kFontAlphabetLength * kGlyphWidth, kGlyphHeight, 4));
  if (!pixels) {
    *problem = "out of memory";
    return 1;
  }
  header.setPaletteEntry(1, PaletteEntry{0xFF, 0xFF, 0xFF, 0});
  PixelContextOwner context(createPixelContext(pixels.get(), &header));
  if (!context) {
    *problem = "out of memory";
    return 1;
  }
  setColour(context.get(), 1);
  for (unsigned glyph = 0; glyph < kFontAlphabetLength; ++glyph) {
    for (int row = 0; row < kGlyphHeight; ++row) {
      for (int column = 0; column < kGlyphWidth; ++column) {
        if (ink[(glyph * kGlyphHeight + row) * kGlyphWidth + column] == 0) continue;
        putPixel(context.get(), Point{static_cast<int32_t>(glyph * kGlyphWidth + column),
                                      kGlyphHeight - 1 - row});
      }
    }
  }
  context.reset();
  return writePicture(output, code, pixels.get(), &header, problem);
}

int runFontart(const Arguments& arguments) {
  const auto& words = arguments.operands();
  if (words.size() != 2) return usageError(kName, "expected ART OUTPUT");
  const char* art = words[0].c_str();
  const char* output = words[1].c_str();
  std::string problem;
  uint32_t code = outputFormatFor(output, &problem);
  if (code == 0) return usageError(kName, problem);
  std::vector<uint8_t> ink;
  if (!loadArt(art, ink, problem)) return toolFailure(kName, joinText({art, ": ", problem}));
  if (writeFontPicture(ink, output, code, &problem) != 0) return toolFailure(kName, problem);
  return kToolOk;
}

const CommandRegistrar registrar({
    .name = kName,
    .operands = "ART OUTPUT",
    .summary = "turn a font's glyph art text into its font picture",
    .details = "ART: 95 glyphs, each a line \"glyph XX\" and 14 rows of 8 '.' or '#'.\n"
               "The output's format follows its extension, in any letter case:\n  {formats}\n",
    .run = runFontart,
});

}  // namespace

}  // namespace pell::tool
