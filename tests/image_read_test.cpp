// readImageFile over every image procedure: writer-to-reader round trips at odd sizes,
// bitmap files in every header form, the two message boxes, and files that are cut short.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pell/decode/image_procedures.h"
#include "pell/platform/message_box.h"
#include "pell/services/path_split.h"
#include "pell/toolkit/image_procs/image_procs.h"
#include "pell/toolkit/image_read.h"
#include "pell/toolkit/image_write.h"
#include "picture_fixture.h"
#include "test_support.h"

namespace pell::test {
namespace {

// A box is recorded as title, a colon and a space, then text, so both expected strings are in that
// joined form and a change to either part of the message breaks the match.
const std::string kNotInterpreted =
    "Open Image File: Image file could not be interpreted by any permanently or temporarily "
    "installed IO procedures.";
const std::string kNoTranslation =
    "Open Image File: No IMAGE IO Procedures exist which can translate the data in the image "
    "file specified.";

// Each test gets its own temporary directory and its own list of message boxes; read and write are
// the two halves of a round trip through files in that directory.
class ImageRead : public ::testing::Test {
 protected:
  void SetUp() override {
    installImageProcedures();
    // The sink captures this, so it must be cleared in TearDown before the fixture and its boxes
    // are destroyed.
    setMessageBoxSink([this](const char* title, const char* text) {
      boxes.push_back(std::string(title) + ": " + text);
    });
  }
  void TearDown() override {
    setMessageBoxSink({});
    // Lifts the allocation limit here too, so a test that stops early cannot leave later tests
    // without memory.
    setBlockGrantLimit(-1);
  }
  Picture read(const std::string& path) {
    Picture p;
    // The picture takes ownership of the returned buffer; null pixels are how a refused file shows
    // up in the tests.
    p.pixels.reset(readImageFile(path.c_str(), &p.header));
    return p;
  }
  // The extension in name picks the procedure that writes the file. A failed write is reported but
  // the path is still returned, so the caller goes on to read whatever is there.
  std::string write(const Picture& picture, const std::string& name) {
    std::string path = dir.file(name);
    EXPECT_EQ(writeImageFile(picture.pixels.get(), &picture.header, path.c_str(),
                             ioProcCodeForName(path.c_str())),
              0u);
    return path;
  }
  std::vector<std::string> boxes;
  TempDir dir;
};

// Pixels of `back` against `original`: colours everywhere (within a JPEG's error when
// `near`), indexes where both are indexed; outside the original (a raw plane screen) 0.
void expectSamePicture(const Picture& original, const Picture& back, bool near) {
  std::vector<uint32_t> want, got;
  int indexMismatches = 0, outsideNotZero = 0;
  // The loops run over the size of back, so pixels of the original beyond it are not visited; a
  // caller that cares about the size has to check it separately, as the round-trip test does.
  for (uint32_t top = 0; top < back.height(); ++top) {
    for (uint32_t x = 0; x < back.width(); ++x) {
      // A 47x33 picture read back as a 640x400 screen leaves columns 47 to 639 and rows 33 to 399
      // outside the original; they have no counterpart, so they are counted apart and kept out of
      // the colour lists.
      if (x >= original.width() || top >= original.height()) {
        outsideNotZero += indexAtTop(back, x, top) != 0;
        continue;
      }
      want.push_back(colourAtTop(original, x, top));
      got.push_back(colourAtTop(back, x, top));
      // Index values can be compared across depths, so a 1-bit original that returns as 4 bits is
      // still checked; a 24-bit side has no indexes and is judged by colour alone.
      if (original.bits() <= 8 && back.bits() <= 8)
        indexMismatches += indexAtTop(original, x, top) != indexAtTop(back, x, top);
    }
  }
  EXPECT_EQ(outsideNotZero, 0);
  EXPECT_EQ(indexMismatches, 0);
  if (near) {
    ColourError error = compareColours(got, want);
    EXPECT_LE(error.mean, 3.0);
    EXPECT_LE(error.largest, 40);
  } else {
    EXPECT_TRUE(got == want) << "colours differ";
  }
}

struct RoundTrip {
  const char* name;
  uint32_t bits, width, height;
  // The depth the reader delivers, which can differ from the depth written: 1-bit bitmaps and IPFs
  // come back as 4 bits, GIFs as 8 and JPEGs as 24.
  uint32_t bitsBack;
  bool near;
};

// A width of 47 makes rows end unevenly: 6 bytes padded to 8 at 1 bit, a spare half byte at 4
// bits, 47 bytes padded to 48 at 8 bits and 141 padded to 144 at 24 bits. Rows with a zero width
// or height check that an empty picture is still a picture.
const RoundTrip kRoundTrips[] = {
    {"a.bmp", 1, 47, 33, 4, false},   {"a.bmp", 4, 47, 33, 4, false},
    {"a.bmp", 8, 47, 33, 8, false},   {"a.bmp", 24, 47, 33, 24, false},
    {"a.bmp", 8, 5, 0, 8, false},     {"a.bmp", 4, 0, 7, 4, false},
    {"a.gif", 1, 47, 33, 8, false},
    {"a.gif", 4, 47, 33, 8, false},   {"a.gif", 8, 47, 33, 8, false},
    {"a.gif", 4, 1, 1, 8, false},     {"a.jpg", 4, 47, 33, 24, true},
    {"a.jpeg", 8, 47, 33, 24, true},  {"a.jpg", 24, 47, 33, 24, true},
    {"a.ipf", 1, 47, 33, 4, false},   {"a.ipf", 4, 47, 33, 4, false},
    {"a.ipq", 8, 47, 33, 8, false},   {"a.ipf", 24, 47, 33, 24, false},
    {"a.ipf", 24, 0, 5, 24, false},   {"a.rgb", 4, 47, 33, 4, false},
    {"a.cgd", 4, 47, 33, 4, false},   {"a.cgx", 4, 47, 33, 4, false},
    {"a.blk", 4, 47, 33, 4, false},   {"a.blk", 4, 640, 400, 4, false},
};

TEST_F(ImageRead, EveryWriterRoundTripsThroughTheReader) {
  for (const RoundTrip& c : kRoundTrips) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.bits) + " bits " +
                 std::to_string(c.width) + "x" + std::to_string(c.height));
    // JPEG is lossy and does worst on noise, so its rows use the smooth pattern; the exact formats
    // get noise, where a misplaced pixel is likely to show.
    Picture original = makePicture(c.width, c.height, c.bits, c.near ? Pattern::kSmooth : Pattern::kNoise);
    Picture back = read(write(original, c.name));
    // An empty picture must also give a non-null buffer, although its image size is 0, because
    // null means the read failed.
    ASSERT_NE(back.pixels, nullptr);
    bool screen = ioProcCodeForName(c.name) == kRawPlanesProc;
    EXPECT_EQ(back.width(), screen ? 640 : c.width);
    EXPECT_EQ(back.height(), screen ? 400 : c.height);
    EXPECT_EQ(back.bits(), c.bitsBack);
    // The size counts padded rows: 47x33 at 8 bits is 33 * 48 = 1584 bytes.
    EXPECT_EQ(back.header.imageSize(), back.height() * rowStride(back.header));
    expectSamePicture(original, back, c.near);
  }
  // Boxes add up over the whole table, so this one check shows that no row's read raised a
  // message.
  EXPECT_EQ(boxes, std::vector<std::string>{});
}

// A bitmap file of the given form holding `picture` (of the file's depth, or 24 bits for a
// 32-bit file, whose fourth bytes are 0xAB). Masked files put red in the first byte.
std::vector<uint8_t> encodeBitmap(const Picture& picture, uint32_t infoLength, uint32_t bits,
                                  bool topDown, bool masked) {
  uint32_t width = picture.width(), height = picture.height();
  // Rows are rounded up to whole 32-bit units: 7 pixels at 24 bits are 168 bits, which gives 6
  // units or 24 bytes.
  std::size_t stride = (width * bits + 31) / 32 * 4;
  // The 12-byte header goes with three-byte palette entries; the longer ones use four bytes, the
  // last left zero.
  std::size_t entries = bits <= 8 ? 1u << bits : 0, entryLength = infoLength == 12 ? 3 : 4;
  // Only a 40-byte header has its masks appended after it, which moves the palette and pixels on
  // by 12 bytes; the longer masked headers contain them.
  std::size_t paletteOffset = 14 + infoLength + (masked && infoLength == 40 ? 12 : 0);
  std::size_t dataOffset = paletteOffset + entries * entryLength;
  // The buffer starts zeroed, so row padding and header fields not set below are 0; a zero colour
  // count means a full palette for the depth.
  std::vector<uint8_t> file(dataOffset + height * stride);
  uint8_t* p = file.data();
  p[0] = 'B', p[1] = 'M';
  putU32le(p + 2, static_cast<uint32_t>(file.size()));
  putU32le(p + 10, static_cast<uint32_t>(dataOffset));
  putU32le(p + 14, infoLength);
  // The 12-byte header stores width and height in 16 bits each, so its plane count and depth sit
  // earlier than in the others.
  if (infoLength == 12) {
    putU16le(p + 18, uint16_t(width)), putU16le(p + 20, uint16_t(height));
    putU16le(p + 22, 1), putU16le(p + 24, uint16_t(bits));
  } else {
    // A negative height marks a file whose first row is the top one.
    putI32le(p + 18, int32_t(width)), putI32le(p + 22, topDown ? -int32_t(height) : int32_t(height));
    putU16le(p + 26, 1), putU16le(p + 28, uint16_t(bits)), putU32le(p + 30, masked ? 3 : 0);
  }
  if (masked) {
    // Both arms arrive at offset 54: just past a 40-byte header, or inside a 108- or 124-byte one.
    uint8_t* masks = infoLength == 40 ? p + 54 : p + 14 + 40;
    putU32le(masks, 0x000000FF), putU32le(masks + 4, 0x0000FF00), putU32le(masks + 8, 0x00FF0000);
  }
  for (std::size_t i = 0; i < entries; ++i) {
    PaletteEntry e = picture.header.paletteEntry(i);
    uint8_t* entry = p + paletteOffset + i * entryLength;
    entry[0] = e.blue, entry[1] = e.green, entry[2] = e.red;
  }
  for (uint32_t r = 0; r < height; ++r) {
    // Here r counts rows in the file and top counts rows in the picture; with 5 rows bottom-up,
    // file row 0 takes picture row 4.
    uint32_t top = topDown ? r : height - 1 - r;
    uint8_t* row = p + dataOffset + r * stride;
    if (bits != 32) {
      std::memcpy(row, picture.row(top), rowBytesFor(width, bits));
      continue;
    }
    for (uint32_t x = 0; x < width; ++x) {
      uint32_t rgb = colourAtTop(picture, x, top);
      uint8_t red = uint8_t(rgb >> 16), green = uint8_t(rgb >> 8), blue = uint8_t(rgb);
      uint8_t* px = row + 4 * x;
      // The fourth byte is deliberately not zero, so a reader that let it into the colour or the
      // next pixel would fail the comparison.
      px[0] = masked ? red : blue, px[1] = green, px[2] = masked ? blue : red, px[3] = 0xAB;
    }
  }
  return file;
}

TEST_F(ImageRead, BitmapFilesOfEveryHeaderDepthAndRowOrder) {
  for (uint32_t infoLength : {12u, 40u, 64u, 108u, 124u}) {
    for (uint32_t bits : {1u, 4u, 8u, 24u, 32u}) {
      for (int form = 0; form < 3; ++form) {
        bool topDown = form == 1, masked = form == 2;
        // The 12-byte header has neither a signed height nor a compression field, and masks are
        // tried only at 32 bits in the 40-, 108- and 124-byte headers. That leaves 48 files: 5
        // with the 12-byte header, 10 with the 64-byte one and 11 with each of the other three.
        if ((topDown && infoLength == 12) || (masked && (bits != 32 || infoLength == 12 || infoLength == 64)))
          continue;
        SCOPED_TRACE(std::to_string(infoLength) + "-byte header, " + std::to_string(bits) + " bits" +
                     (topDown ? ", top-down" : "") + (masked ? ", masked" : ""));
        Picture original = makePicture(7, 5, bits == 32 ? 24 : bits, Pattern::kNoise, bits);
        std::string path = dir.file("v.bmp");
        writeBytes(path, encodeBitmap(original, infoLength, bits, topDown, masked));
        Picture back = read(path);
        ASSERT_NE(back.pixels, nullptr);
        // 1 bit is widened to 4 and 32 bits lose their fourth byte; the other depths arrive
        // unchanged.
        EXPECT_EQ(back.bits(), bits == 1 ? 4u : bits == 32 ? 24u : bits);
        expectSamePicture(original, back, false);
      }
    }
  }
  EXPECT_EQ(boxes, std::vector<std::string>{});
}

// Files that another library (Pillow) wrote, in forms our writers never make: an interlaced
// GIF, a progressive subsampled JPEG, a grey JPEG, its bitmaps. We see what Pillow sees.
TEST_F(ImageRead, FilesOfAnotherWriterReadAsThatLibraryReadsThem) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    uint32_t bits;
    bool near;
  } cases[] = {
      {"interlaced.gif", {"P", "interlace=1"}, 8, false},
      {"progressive.jpg", {"RGB", "progressive=1", "subsampling=2", "quality=80"}, 24, true},
      {"grey.jpg", {"L"}, 24, true},
      {"mono.bmp", {"1"}, 4, false},
      {"palette.bmp", {"P"}, 8, false},
      {"colour.bmp", {"RGB"}, 24, false},
      {"alpha.bmp", {"RGBA"}, 24, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.file(c.name);
    std::vector<std::string> arguments{std::string(PELL_TEST_TOOLS) + "/write_image.py", path};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    // The script must run and succeed; without a working Python and Pillow the test fails instead
    // of being skipped.
    ASSERT_EQ(runProgram("/usr/bin/python3", arguments).exitCode, 0);
    // The reference is Pillow's own decoding of the file, not the picture it was made from, so
    // encoding loss does not count and JPEGs can be held to 2 levels instead of 40.
    ForeignImage theirs = readWithPillow(path);
    ASSERT_TRUE(theirs.ok) << theirs.error;
    Picture ours = read(path);
    ASSERT_NE(ours.pixels, nullptr);
    ASSERT_EQ(ours.width(), uint32_t(theirs.width));
    ASSERT_EQ(ours.height(), uint32_t(theirs.height));
    EXPECT_EQ(ours.bits(), c.bits);
    // Filled top row first and left to right, the order of toRgb, since the two lists are compared
    // position by position.
    std::vector<uint32_t> got;
    for (uint32_t top = 0; top < ours.height(); ++top)
      for (uint32_t x = 0; x < ours.width(); ++x) got.push_back(colourAtTop(ours, x, top));
    ColourError error = compareColours(got, toRgb(theirs));
    EXPECT_LE(error.largest, c.near ? 2 : 0) << "mean " << error.mean;
  }
}

TEST_F(ImageRead, FilesThatAreNoReadableImageShowTheirMessageAndKeepTheHeader) {
  std::string text = dir.file("notes.txt");
  writeBytes(text, std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o', '\n'});
  // A procedure that knows its files but cannot read them translated, and one that is
  // not an image procedure.
  auto identifyTag = [](const uint8_t* head, std::size_t length, uint64_t, const char*) {
    // The length is tested first because a file may hold fewer than four bytes.
    return length >= 4 && std::memcmp(head, "WOXO", 4) == 0;
  };
  auto identifyOther = [](const uint8_t* head, std::size_t length, uint64_t, const char*) {
    return length >= 4 && std::memcmp(head, "SNDX", 4) == 0;
  };
  // The handlers after the identify function are null, so the reader has to turn this procedure
  // down on its flags without calling them.
  installImageProcedure({makeIoProcCode('W', 'O', 'X', 'O'), kMediaTypeImage, kCanWriteTranslated,
                         identifyTag, nullptr, nullptr, nullptr});
  installImageProcedure({makeIoProcCode('S', 'N', 'D', 'X'), 2, kCanReadTranslated,
                         identifyOther, nullptr, nullptr, nullptr});
  writeBytes(dir.file("x.wox"), {'W', 'O', 'X', 'O', 0});
  writeBytes(dir.file("x.snd"), {'S', 'N', 'D', 'X', 0});

  struct Case {
    std::string path;
    // The exact boxes expected: none when the file cannot be opened, one text when no procedure
    // recognises it, and another when one does but cannot be used to read it.
    std::vector<std::string> boxes;
  } cases[] = {
      {dir.file("missing.bmp"), {}},
      {text, {kNotInterpreted}},
      {dir.file("x.wox"), {kNoTranslation}},
      {dir.file("x.snd"), {kNoTranslation}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    boxes.clear();
    Picture p;
    // Filling the header with a known byte makes an untouched width read as 0x5A5A5A5A, so a
    // failed read that wrote there would be caught.
    std::memset(p.header.bytes, 0x5A, sizeof p.header.bytes);
    p.pixels.reset(readImageFile(c.path.c_str(), &p.header));
    EXPECT_EQ(p.pixels.get(), nullptr);
    EXPECT_EQ(boxes, c.boxes);
    EXPECT_EQ(p.header.width(), 0x5A5A5A5Au);
  }
  // TearDown does not remove these procedures, so it is done here; the checks above are all
  // non-fatal, so a failed one does not skip it.
  removeImageProcedure(makeIoProcCode('W', 'O', 'X', 'O'));
  removeImageProcedure(makeIoProcCode('S', 'N', 'D', 'X'));
}

// Each format cut short is refused; a bitmap whose last row is cut arrives with the row's
// missing bytes left zero.
TEST_F(ImageRead, FilesCutShortGiveNothingButALastRowInPartCounts) {
  Picture eightBit = makePicture(47, 33, 8, Pattern::kNoise);
  Picture smooth = makePicture(47, 33, 24, Pattern::kSmooth);
  struct Case {
    const char* name;
    // Null stands for the 640x400 screen made below.
    const Picture* picture;
    std::size_t keep;  // bytes kept; 0: half the file
  } cases[] = {
      {"rows_end_early.bmp", &eightBit, 14 + 12 + 768 + 48 * 10},
      {"header_cut.bmp", &eightBit, 20},
      {"cut.jpg", &smooth, 0},
      {"cut.gif", &eightBit, 0},
      {"cut.ipf", &eightBit, 32 + 1024 + 47 * 33 - 1},
      {"short.cgx", nullptr, 128048},
  };
  Picture screen = makePicture(640, 400, 4, Pattern::kNoise);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = write(c.picture != nullptr ? *c.picture : screen, c.name);
    std::vector<uint8_t> bytes = readBytes(path);
    bytes.resize(c.keep != 0 ? c.keep : bytes.size() / 2);
    writeBytes(path, bytes);
    EXPECT_EQ(read(path).pixels.get(), nullptr);
  }

  std::string path = write(eightBit, "last_row_in_part.bmp");
  std::vector<uint8_t> bytes = readBytes(path);
  bytes.resize(bytes.size() - 3);  // the top row's pad byte and its last two pixels
  writeBytes(path, bytes);
  Picture back = read(path);
  ASSERT_NE(back.pixels, nullptr);
  // The file is stored bottom-up, so its end is the top row: 48 bytes less 3 leaves pixels 0 to 44
  // intact.
  EXPECT_EQ(std::memcmp(back.row(0), eightBit.row(0), 45), 0);
  EXPECT_EQ(back.row(0)[45], 0);
  EXPECT_EQ(back.row(0)[46], 0);
  // The buffer is bottom-up as well, so the 32 whole rows fill its first 1536 bytes and the
  // damaged top row comes after them.
  EXPECT_EQ(std::memcmp(back.pixels.get(), eightBit.pixels.get(), 32 * 48), 0);
}

TEST_F(ImageRead, NoPixelBufferClosesAndGivesNothing) {
  std::string path = write(makePicture(47, 33, 4, Pattern::kNoise), "a.bmp");
  // Set only after the file is written, so that the limit bears on the read alone.
  setBlockGrantLimit(0);
  EXPECT_EQ(read(path).pixels.get(), nullptr);
  setBlockGrantLimit(-1);
  // The same file reads once the limit is lifted, which shows that the refused memory was what
  // made the first read fail.
  EXPECT_NE(read(path).pixels.get(), nullptr);
}

}  // namespace
}  // namespace pell::test
