// A picture's place on its screen (PicturePlace) through the writers and readers that can
// hold it: PNG's oFFs chunk from all three PNG writers, our GIF application block; what
// another reader sees of those files; and the places that are no place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "pell/decode/image_procedures.h"
#include "pell/toolkit/image_procs/image_procs.h"
#include "pell/toolkit/image_procs/png_indexed_writer.h"
#include "pell/toolkit/image_procs/png_proc.h"
#include "pell/toolkit/image_procs/standard_form.h"
#include "pell/web/indexed_png.h"
#include "picture_rows.h"
#include "png_chunks.h"
#include "test_support.h"

namespace pell {
namespace {

using Picture = test::PictureRows;

Picture placedPicture(uint32_t width, uint32_t height, uint16_t bits, const PicturePlace& place) {
  Picture p;
  startStandardHeader(&p.header, width, height, bits);
  for (std::size_t i = 0; i < 16; ++i)
    p.header.setPaletteEntry(i, {uint8_t(16 * i), uint8_t(255 - 16 * i), uint8_t(7 * i), 0});
  p.rows.resize(p.header.imageSize());
  for (std::size_t i = 0; i < p.rows.size(); ++i) p.rows[i] = static_cast<uint8_t>(i * 37 + i / 7);
  setPicturePlace(&p.header, place);
  return p;
}

std::vector<uint16_t> fieldsOf(const PicturePlace& p) {
  return {p.screenWidth, p.screenHeight, p.left, p.top, p.width, p.height};
}

bool holds(const std::vector<uint8_t>& file, const char* text) {
  return std::search(file.begin(), file.end(), text, text + std::strlen(text)) != file.end();
}

using Writer = Failure (*)(const Picture&, std::vector<uint8_t>&);

TEST(PicturePlace, PngAndGifWritersRecordItAndTheirReadersTakeItBack) {
  struct Case {
    const char* name;
    uint16_t bits;
    Writer write;
    const ImageProcedure& reader;
    bool screenKept;  // the format tells the screen's size too
  };
  const Case cases[] = {
      {"PNG, palette", 4, [](const Picture& p, std::vector<uint8_t>& f) { return writeIndexedPngWithLibdeflate(p.header, p.rows.data(), f); },
       pngProcedure(), false},
      {"PNG through libpng, 24 bits", 24, [](const Picture& p, std::vector<uint8_t>& f) { return writePngThroughLibpng(p.header, p.rows.data(), f); },
       pngProcedure(), false},
      {"the page's PNG", 4,
       [](const Picture& p, std::vector<uint8_t>& f) {
         return writeIndexedPngWithFixedCodes(p.header.bytes, p.rows.data(), p.rows.size(), "p.png", f);
       },
       pngProcedure(), false},
      {"GIF", 4, [](const Picture& p, std::vector<uint8_t>& f) { return gifProcedure().write(p.header.bytes, p.rows.data(), p.rows.size(), "p.gif", f); },
       gifProcedure(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PicturePlace place{640, 400, 160, 80, 21, 9};
    Picture in = placedPicture(21, 9, c.bits, place);
    std::vector<uint8_t> file;
    ASSERT_FALSE(c.write(in, file).failed());
    Picture back = test::readBackWith(c.reader, file, "p");
    ASSERT_EQ(back.header.width(), 21u);
    ASSERT_EQ(back.header.height(), 9u);
    PicturePlace got{};
    ASSERT_TRUE(picturePlace(back.header, &got));
    const PicturePlace want{uint16_t(c.screenKept ? 640 : 0), uint16_t(c.screenKept ? 400 : 0), 160, 80, 21, 9};
    EXPECT_EQ(fieldsOf(got), fieldsOf(want));

    // At the screen's corner, where a picture without a place goes, there is nothing to record.
    Picture corner = placedPicture(21, 9, c.bits, {640, 400, 0, 0, 21, 9});
    ASSERT_FALSE(c.write(corner, file).failed());
    EXPECT_FALSE(holds(file, "oFFs"));
    EXPECT_FALSE(holds(file, "PELLTOOLPLC"));
  }
}

// Another program sees a PNG's offset and takes the GIF for the picture alone: every viewer
// shows a GIF's whole logical screen, so the screen stays the picture's own size.
TEST(PicturePlace, AnotherReaderSeesThePngOffsetAndTheGifAsThePictureAlone) {
  installImageProcedures();
  test::TempDir dir;
  Picture in = placedPicture(24, 10, 4, {640, 400, 160, 80, 24, 10});
  for (const auto& [name, expected] : {std::pair<std::string, std::string>{"p.png", "24x10+160+80"}, {"p.gif", "24x10+0+0"}}) {
    std::vector<uint8_t> file;
    const ImageProcedure& procedure = name == "p.png" ? pngProcedure() : gifProcedure();
    ASSERT_FALSE(procedure.write(in.header.bytes, in.rows.data(), in.rows.size(), name.c_str(), file).failed());
    test::writeBytes(dir.file(name), file);
    test::RunResult r = test::runProgram("/usr/bin/identify", {"-format", "%g", dir.file(name)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, expected) << name;
  }
}

TEST(PicturePlace, APlaceThatFitsNeitherThePictureNorItsScreenIsNone) {
  struct Case {
    uint32_t width, height;
    PicturePlace place;
    bool kept;
  };
  const Case cases[] = {
      {21, 9, {640, 400, 160, 80, 21, 9}, true},   // the picture alone
      {640, 400, {640, 400, 160, 80, 21, 9}, true},  // the screen with the picture in it
      {21, 9, {0, 0, 160, 80, 21, 9}, true},       // a screen not known
      {42, 18, {640, 400, 160, 80, 21, 9}, false},  // scaled since it was placed
      {640, 400, {640, 400, 630, 80, 21, 9}, false},  // past the screen's edge
      {21, 9, {640, 400, 160, 80, 0, 9}, false},
  };
  for (const Case& c : cases) {
    ImageHeader header{};
    startStandardHeader(&header, c.width, c.height, 4);
    setPicturePlace(&header, c.place);
    PicturePlace got{};
    EXPECT_EQ(picturePlace(header, &got), c.kept) << c.width << "x" << c.height << " left " << c.place.left;
  }
  // A header that never had one: the prefix is zero.
  ImageHeader plain{};
  startStandardHeader(&plain, 21, 9, 4);
  PicturePlace got{};
  EXPECT_FALSE(picturePlace(plain, &got));
}

// oFFs in micrometres, or a negative one, is no place on a screen.
TEST(PicturePlace, APngOffsetOtherThanPixelsOnTheScreenIsNone) {
  Picture in = placedPicture(8, 2, 4, {0, 0, 16, 4, 8, 2});
  std::vector<uint8_t> file;
  ASSERT_FALSE(writeIndexedPngWithLibdeflate(in.header, in.rows.data(), file).failed());
  const auto at = std::search(file.begin(), file.end(), "oFFs", "oFFs" + 4) - file.begin();
  ASSERT_LT(static_cast<std::size_t>(at), file.size());
  struct Case {
    const char* what;
    uint8_t data[9];
  };
  const Case cases[] = {{"micrometres", {0, 0, 0, 16, 0, 0, 0, 4, 1}}, {"negative", {0xFF, 0xFF, 0xFF, 0xF0, 0, 0, 0, 4, 0}}};
  for (const Case& c : cases) {
    std::vector<uint8_t> changed = file;
    std::memcpy(changed.data() + at + 4, c.data, 9);
    const uint32_t crc = test::pngCrc32(changed.data() + at, 13);
    for (int i = 0; i < 4; ++i) changed[at + 13 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    Picture back = test::readBackWith(pngProcedure(), changed, "p.png");
    PicturePlace got{};
    EXPECT_FALSE(picturePlace(back.header, &got)) << c.what;
  }
}

}  // namespace
}  // namespace pell
