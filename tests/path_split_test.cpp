/*
 * Checks how a file name is taken apart and how its last extension picks an image format and the
 * four-character code of the procedure for it. splitPath and toUpperAscii are tested on their own;
 * the lookups are then tested on names, on the converter's pair of arrays and on the table of
 * formats, where a filter decides which program is offered a row. The tests work on strings in
 * memory and share no state, so their order is free.
 */
#include <gtest/gtest.h>

#include <string>

#include "pell/services/image_formats.h"
#include "pell/services/path_split.h"

namespace pell {
namespace {

struct SplitCase {
  const char* path;
  const char* drive;
  const char* directory;
  const char* base;
  const char* extension;
};

// The directory ends after the last slash or backslash, and the extension starts at the last dot
// after that: the dot of DIR.X\FILE lies in the directory, so the extension is empty. In every row
// the four parts joined give the path back.
TEST(SplitPath, TakesNamesApart) {
  const SplitCase cases[] = {
      {"C:\\IMG\\SAMPLE.TQF", "C:", "\\IMG\\", "SAMPLE", ".TQF"},
      {"pics/sample.tqf", "", "pics/", "sample", ".tqf"},
      {"A.B.TQF", "", "", "A.B", ".TQF"},
      {"DIR.X\\FILE", "", "DIR.X\\", "FILE", ""},
      {".TQF", "", "", "", ".TQF"},
      {"NAME.", "", "", "NAME", "."},
      {"C:NAME.BMP", "C:", "", "NAME", ".BMP"},
      {"1:X.GIF", "1:", "", "X", ".GIF"},
      {"", "", "", "", ""},
      {"a/b\\c.d/e", "", "a/b\\c.d/", "e", ""},
  };
  for (const auto& c : cases) {
    char drive[260], directory[260], base[260], extension[260];
    splitPath(c.path, drive, directory, base, extension);
    EXPECT_STREQ(drive, c.drive) << c.path;
    EXPECT_STREQ(directory, c.directory) << c.path;
    EXPECT_STREQ(base, c.base) << c.path;
    EXPECT_STREQ(extension, c.extension) << c.path;
  }
}

TEST(SplitPath, CutsPartsTo255AndSkipsNullPlaces) {
  // The 300 characters are cut to 255; with the terminating zero that fits the 260 bytes.
  std::string path = "dir/" + std::string(300, 'b') + ".x";
  char base[260];
  splitPath(path.c_str(), nullptr, nullptr, base, nullptr);
  EXPECT_EQ(std::string(base), std::string(255, 'b'));
}

TEST(ToUpperAscii, ChangesOnlyAToZ) {
  // The backquote and the opening brace are the neighbours of a and z in ASCII, and the last two
  // bytes are negative where char is signed.
  char text[] = "abz AZ 09 {`} \xe4\xff";
  EXPECT_EQ(toUpperAscii(text), text);
  EXPECT_STREQ(text, "ABZ AZ 09 {`} \xe4\xff");
}

TEST(IoProcCodeForName, MapsTheLastExtension) {
  const struct {
    const char* name;
    const char* code;  // null: no procedure
  } cases[] = {
      {"PUTOUT.jpeg", "JPEG"}, {"PUTOUT.Jpeg", "JPEG"}, {"PUTOUT.JPEG", "JPEG"},
      {"PUTOUT.JPE", nullptr}, {"OUT", nullptr},         {"OUT.", nullptr},
      {"DIR.BMP\\OUT", nullptr}, {"DIR.BMP/OUT", nullptr}, {"X.BMP.GIF", "GIFC"},
      {"pics/photo.bmp", "OS13"}, {"a.jpg", "JPEG"},      {"a.rgb", "RGB "},
      {"a.cgd", "RGB "},         {"a.CGX", "RGB "},       {"a.blk", "RGB "},
      {"a.ipf", "IPF "},         {"a.IPQ", "IPF "},       {"a.\xe2mp", nullptr},
      {"a.png", nullptr},
  };
  for (const auto& c : cases) {
    IoProcCode expected = c.code ? makeIoProcCode(c.code[0], c.code[1], c.code[2], c.code[3]) : 0;
    EXPECT_EQ(ioProcCodeForName(c.name), expected) << c.name;
  }
  EXPECT_EQ(ioProcCodeForName(nullptr), 0u);
  // The first character lies in the lowest byte: O is 0x4F, S is 0x53, 1 is 0x31 and 3 is 0x33.
  EXPECT_EQ(makeIoProcCode('O', 'S', '1', '3'), 0x3331534Fu);
}

// The converter's two parallel arrays are the ten rows, in order, with their end rows; the
// one table adds PNG for pelltool alone.
TEST(ImageFormats, TheConverterTableAndPelltoolsRows) {
  const char* extensions[] = {".BMP", ".JPG", ".JPEG", ".GIF", ".RGB", ".CGD", ".CGX", ".BLK", ".IPF", ".IPQ"};
  const char* codes[] = {"OS13", "JPEG", "JPEG", "GIFC", "RGB ", "RGB ", "RGB ", "RGB ", "IPF ", "IPF "};
  for (int row = 0; row < 10; ++row) {
    EXPECT_STREQ(kOutputExtensions[row], extensions[row]);
    EXPECT_STREQ(kOutputProcCodes[row], codes[row]);
  }
  EXPECT_EQ(kOutputExtensions[10], nullptr);
  EXPECT_EQ(kOutputProcCodes[10], nullptr);

  EXPECT_EQ(imageFormatForName("x/pic.png", kOfferedByPellcvt), nullptr);
  const ImageFormat* png = imageFormatForName("x/pic.Png", kOfferedByPelltool);
  ASSERT_NE(png, nullptr);
  EXPECT_EQ(procCodeOf(*png), makeIoProcCode('P', 'N', 'G', ' '));
  // Pointers are compared: both lookups have to find the same row, whatever the case and with or
  // without the dot.
  EXPECT_EQ(imageFormatForExtension("jpeg", kOfferedByPelltool), imageFormatForName("a.JPEG", kOfferedByBoth));
  EXPECT_EQ(imageFormatForName("a.tga", kOfferedByBoth), nullptr);
  EXPECT_EQ(imageFormatForName("dir.png/a", kOfferedByBoth), nullptr);
  EXPECT_EQ(depthsWrittenBy(makeIoProcCode('R', 'G', 'B', ' ')), depthBit(4));
  EXPECT_EQ(depthsWrittenBy(makeIoProcCode('G', 'I', 'F', 'C')), depthBit(1) | depthBit(4) | depthBit(8));
  EXPECT_EQ(depthsWrittenBy(makeIoProcCode('D', 'O', 'S', ' ')), 0u);
}

}  // namespace
}  // namespace pell
