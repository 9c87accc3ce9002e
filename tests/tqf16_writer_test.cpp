// The TQF16 writer: every file it writes decodes, through the project's decoder and through
// the tests' oracle, to exactly the planes it was given; and no shorter stream
// exists, which an exhaustive search over code sequences checks on small columns.
#include "pell/decode/tqf16/writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "pell/decode/plane_merge.h"
#include "pell/decode/tqf16_strips.h"  // with the writer's header: one Tqf16Rect
#include "pell/platform/memory.h"
#include "picture_fixture.h"
#include "support/tqf16_encoder.h"
#include "support/tqf16_oracle.h"
#include "test_support.h"

namespace pell {
namespace {

using testsupport::blockOffset;
using testsupport::kBlockBytes;

struct Rng {
  uint64_t state;
  uint32_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
  }
  uint32_t below(uint32_t n) { return next() % n; }
};

std::vector<uint8_t> writeFile(const std::vector<uint8_t>& planes, const Tqf16Rect& rect) {
  uint32_t byteCount = 0;
  uint8_t* file = writeTqf16Planes(planes.data(), rect, &byteCount);
  if (file == nullptr) return {};
  std::vector<uint8_t> bytes(file, file + byteCount);
  freeBlock(file);
  return bytes;
}

// The planes inside the rectangle, zero outside, and the palette as given.
std::vector<uint8_t> expectedBlock(const std::vector<uint8_t>& planes, const Tqf16Rect& r) {
  std::vector<uint8_t> block(kBlockBytes, 0);
  std::copy(planes.begin(), planes.begin() + 48, block.begin());
  for (unsigned k = 0; k < 4; ++k)
    for (unsigned y = r.y0; y < r.y1; ++y)
      for (unsigned c = r.x0; c < r.x1; ++c) block[blockOffset(k, y, c)] = planes[blockOffset(k, y, c)];
  return block;
}

// The oracle and every core give back exactly the planes; the oracle also says that the stream
// is used up by the last code and that no run passed the end of its column.
void expectExactRoundTrip(const std::vector<uint8_t>& file, const std::vector<uint8_t>& planes,
                          const Tqf16Rect& rect) {
  ASSERT_GE(file.size(), kTqf16HeaderLength);
  const std::vector<uint8_t> expected = expectedBlock(planes, rect);
  const auto reference = testsupport::referenceRead(file);
  ASSERT_TRUE(reference);
  EXPECT_EQ(reference->streamEnd, file.size());
  EXPECT_EQ(reference->linesClipped, 0u);
  EXPECT_TRUE(reference->block == expected);
  // Every core here: the writer's streams are dense in pairs and inverted copies.
  for (Core core : allCores()) {
    if (!coreAvailable(core)) continue;
    SourceKind kind = 0;
    SourceRect sourceRect{};
    uint8_t* decoded =
        decodeSourceWithCore(file.data(), static_cast<uint32_t>(file.size()), &kind, &sourceRect, core);
    ASSERT_NE(decoded, nullptr) << coreName(core);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), decoded));
    freeBlock(decoded);
    EXPECT_EQ(sourceRect.left, static_cast<int32_t>(8 * rect.x0));
    EXPECT_EQ(sourceRect.rowBegin, static_cast<int32_t>(400 - rect.y1));
  }
  EXPECT_EQ(file[8] | file[9], 0) << "the fifth word";
}

// ---- pictures ---------------------------------------------------------------------

std::vector<uint8_t> emptyPlanes(Rng& rng) {
  std::vector<uint8_t> planes(kBlockBytes, 0);
  for (int i = 0; i < 48; ++i) planes[i] = static_cast<uint8_t>(rng.below(16));
  return planes;
}

// Bytes that give every code its chance: a few values (some below 0x08, and the palette byte
// that 0x00 reads at byte column 0, line 0), repeats one and two lines down, the column to the
// left, and the lower planes straight and inverted.
void fillCodeFriendly(std::vector<uint8_t>& planes, const Tqf16Rect& r, Rng& rng) {
  const uint8_t values[] = {0x00, 0x03, 0x07, 0x08, 0xFF, 0xAA, 0x55, planes[47]};
  for (unsigned c = r.x0; c < r.x1; ++c)
    for (unsigned k = 0; k < 4; ++k)
      for (unsigned y = r.y0; y < r.y1; ++y) {
        uint8_t& b = planes[blockOffset(k, y, c)];
        const uint32_t pick = rng.below(9);
        if (pick == 1 && y > r.y0) b = planes[blockOffset(k, y - 1, c)];
        else if (pick == 2 && y > r.y0 + 1) b = planes[blockOffset(k, y - 2, c)];
        else if (pick == 3 && c > r.x0) b = planes[blockOffset(k, y, c - 1)];
        else if (pick >= 4 && pick <= 6 && k > 0)
          b = static_cast<uint8_t>(planes[blockOffset(rng.below(std::min(k, 3u)), y, c)] ^ (pick == 6 ? 0xFF : 0));
        else if (pick == 7) b = static_cast<uint8_t>(rng.next());
        else b = values[rng.below(8)];
      }
  // What 0x00 reads down byte column 0 of plane 0 from line 0: the palette byte, then zeros.
  if (r.x0 == 0 && r.y0 == 0 && rng.below(2) == 0) {
    planes[blockOffset(0, 0, 0)] = planes[47];
    for (unsigned y = 1; y < r.y1 && rng.below(3) != 0; ++y) planes[blockOffset(0, y, 0)] = 0;
  }
}

void setColour(std::vector<uint8_t>& planes, unsigned x, unsigned y, unsigned colour) {
  const uint8_t bit = static_cast<uint8_t>(0x80u >> (x % 8));
  for (unsigned k = 0; k < 4; ++k) {
    uint8_t& b = planes[blockOffset(k, y, x / 8)];
    b = static_cast<uint8_t>((colour >> k) & 1 ? b | bit : b & ~bit);
  }
}

// A full screen of areas that suit each code: flat (fills), line-alternating (pairs), the same
// in every byte column (copies from the left), two colours whose planes equal or mirror each
// other (plane copies), and noise (literals); also lines 300 long, past a run's limit.
std::vector<uint8_t> structuredPlanes(uint64_t seed) {
  Rng rng{seed};
  std::vector<uint8_t> planes = emptyPlanes(rng);
  for (unsigned y = 0; y < 400; ++y)
    for (unsigned x = 0; x < 640; ++x) setColour(planes, x, y, (x % 8) < 3 ? y % 16 : 5);
  static constexpr uint8_t kPairs[][2] = {{0, 3}, {1, 2}, {5, 10}, {6, 9}, {12, 15}, {4, 8}};
  for (int area = 0; area < 60; ++area) {
    const unsigned x = rng.below(600), y = rng.below(380), w = 8 + rng.below(120), h = 4 + rng.below(300);
    const unsigned kind = rng.below(5), a = rng.below(16), b = rng.below(16);
    const auto& pair = kPairs[rng.below(6)];
    for (unsigned yy = y; yy < std::min(y + h, 400u); ++yy)
      for (unsigned xx = x; xx < std::min(x + w, 640u); ++xx) {
        const unsigned colour = kind == 0 ? a
                                : kind == 1 ? (yy % 2 ? a : b)
                                : kind == 2 ? pair[rng.below(2)]
                                : kind == 3 ? rng.below(16)
                                            : ((xx + yy) % 2 ? a : b);
        setColour(planes, xx, yy, colour);
      }
  }
  return planes;
}

std::vector<uint8_t> noisePlanes(uint64_t seed) {
  Rng rng{seed};
  std::vector<uint8_t> planes = emptyPlanes(rng);
  for (unsigned k = 0; k < 4; ++k)
    for (unsigned i = 0; i < 32000; ++i) planes[blockOffset(k, 0, 0) + i] = static_cast<uint8_t>(rng.next());
  return planes;
}

// The same planes and rectangle for the test encoder, which weighs every run length one by one.
testsupport::Tqf16Picture asTestPicture(const std::vector<uint8_t>& planes, const Tqf16Rect& r) {
  testsupport::Tqf16Picture picture;
  picture.header.x0 = static_cast<uint16_t>(r.x0), picture.header.y0 = static_cast<uint16_t>(r.y0);
  picture.header.x1 = static_cast<uint16_t>(r.x1), picture.header.y1 = static_cast<uint16_t>(r.y1);
  for (int i = 0; i < 16; ++i)
    for (int j = 0; j < 3; ++j) picture.header.palette[3 * i + j] = planes[3 * i + 2 - j];
  for (unsigned k = 0; k < 4; ++k)
    std::copy_n(planes.begin() + static_cast<std::ptrdiff_t>(blockOffset(k, 0, 0)), 32000, picture.planes[k].begin());
  return picture;
}

TEST(Tqf16Writer, WritesExactlyThePlanesOfEveryRectangle) {
  struct Case {
    const char* name;
    std::vector<uint8_t> planes;
  };
  Rng rng{5};
  std::vector<uint8_t> zero(kBlockBytes, 0), flat = emptyPlanes(rng), friendly = emptyPlanes(rng);
  for (unsigned k = 0; k < 4; ++k) std::fill_n(flat.begin() + static_cast<std::ptrdiff_t>(blockOffset(k, 0, 0)), 32000, 0x03);
  fillCodeFriendly(friendly, {0, 0, 80, 400}, rng);
  const Case cases[] = {{"zero", zero},
                        {"flat 0x03", flat},
                        {"code-friendly", friendly},
                        {"structured", structuredPlanes(11)},
                        {"noise", noisePlanes(12)}};
  const Tqf16Rect rects[] = {{0, 0, 80, 400}, {0, 0, 1, 1}, {79, 399, 80, 400}, {10, 100, 20, 300},
                             {0, 37, 3, 399}, {77, 0, 80, 400}, {40, 0, 41, 400}};
  for (const Case& c : cases) {
    for (const Tqf16Rect& rect : rects) {
      SCOPED_TRACE(testing::Message() << c.name << " " << rect.x0 << "," << rect.y0 << "," << rect.x1 << "," << rect.y1);
      const std::vector<uint8_t> file = writeFile(c.planes, rect);
      expectExactRoundTrip(file, c.planes, rect);
      // The test encoder's search is slow but plain; it must not beat the writer, and the
      // writer finds the same optimum.
      if (rect.x1 - rect.x0 <= 10 || c.name == std::string("structured")) {
        EXPECT_EQ(file.size(), testsupport::encodeTqf16(asTestPicture(c.planes, rect)).size());
      }
    }
  }
  // Nothing of a zero picture but copies from the plane itself (plane 3 copies plane 0):
  // 256 lines and 144 lines, two bytes each.
  EXPECT_EQ(writeFile(zero, {0, 0, 80, 400}).size(), 58u + 80 * 4 * 4);
}

TEST(Tqf16Writer, RewritesDecodedFilesNoLonger) {
  const std::string samples = std::string(PELL_SOURCE_DIR) + "/samples/";
  const std::string conformance = test::dataPath("conformance/");
  for (const std::string& path : {samples + "sunset.tqf", samples + "badge.tqf", conformance + "full_screen.tqf",
                                 conformance + "plane_copies_and_mask.tqf",
                                 conformance + "copy_left_at_column_0_line_0.tqf",
                                 conformance + "runs_past_the_picture.tqf"}) {
    SCOPED_TRACE(path);
    const std::vector<uint8_t> original = test::readBytes(path);
    SourceKind kind = 0;
    uint8_t* decoded = decodeSource(original.data(), static_cast<uint32_t>(original.size()), &kind, nullptr);
    ASSERT_NE(decoded, nullptr);
    const std::vector<uint8_t> planes(decoded, decoded + kBlockBytes);
    freeBlock(decoded);
    const Tqf16Rect rect{readU16le(&original[0]), readU16le(&original[2]), readU16le(&original[4]),
                         readU16le(&original[6])};
    const std::vector<uint8_t> file = writeFile(planes, rect);
    expectExactRoundTrip(file, planes, rect);
    EXPECT_LE(file.size(), original.size());
  }
}

TEST(Tqf16Writer, RefusesRectanglesOffTheScreenAndCopesWithoutMemory) {
  const std::vector<uint8_t> planes(kBlockBytes, 0);
  const Tqf16Rect bad[] = {{0, 0, 0, 1}, {5, 0, 4, 1}, {0, 7, 1, 7}, {79, 0, 81, 1}, {0, 399, 1, 401}};
  for (const Tqf16Rect& rect : bad) {
    uint32_t byteCount = 99;
    EXPECT_EQ(writeTqf16Planes(planes.data(), rect, &byteCount), nullptr);
    EXPECT_EQ(byteCount, 0u);
  }
  setBlockGrantLimit(0);
  uint32_t byteCount = 99;
  uint8_t* file = writeTqf16Planes(planes.data(), {0, 0, 2, 2}, &byteCount);
  setBlockGrantLimit(-1);
  EXPECT_EQ(file, nullptr);
  EXPECT_EQ(byteCount, 0u);
}

// ---- pictures in ------------------------------------------------------------------

TEST(Tqf16WritePicture, DecodesToThePictureAtItsPlace) {
  struct Case {
    uint32_t width, height, column, line;
    bool fullRange;
  };
  const Case cases[] = {{48, 33, 3, 10, false}, {640, 400, 0, 0, true}, {8, 1, 79, 399, false}, {16, 400, 0, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.column << "," << c.line);
    test::Picture picture = test::makePicture(c.width, c.height, 4, test::Pattern::kNoise, c.width + c.line);
    ASSERT_NE(picture.pixels.get(), nullptr);
    for (int i = 0; i < 16; ++i) {
      PaletteEntry e = picture.header.paletteEntry(i);
      auto spread = [&](uint8_t v) { return static_cast<uint8_t>(c.fullRange ? v / 16 * 17 : v); };
      picture.header.setPaletteEntry(i, {spread(e.blue), spread(e.green), spread(e.red), 0});
    }
    uint32_t byteCount = 0;
    uint8_t* file = writeTqf16Picture(picture.pixels.get(), &picture.header, c.column, c.line, &byteCount);
    ASSERT_NE(file, nullptr);
    const std::vector<uint8_t> bytes(file, file + byteCount);
    freeBlock(file);
    const auto reference = testsupport::referenceRead(bytes);
    ASSERT_TRUE(reference);
    EXPECT_EQ(reference->streamEnd, bytes.size());
    for (int i = 0; i < 16; ++i) {
      PaletteEntry e = picture.header.paletteEntry(i);
      EXPECT_EQ(reference->block[3 * i + 1], paletteLevelOf(e.red)) << "colour " << i;
      EXPECT_EQ(reference->block[3 * i + 0], paletteLevelOf(e.green)) << "colour " << i;
      EXPECT_EQ(reference->block[3 * i + 2], paletteLevelOf(e.blue)) << "colour " << i;
    }
    for (uint32_t y = 0; y < c.height; ++y)
      for (uint32_t x = 0; x < c.width; ++x)
        ASSERT_EQ(testsupport::blockColour(reference->block, static_cast<int>(8 * c.column + x), static_cast<int>(c.line + y)),
                  test::indexAtTop(picture, x, y))
            << x << "," << y;
  }
}

TEST(Tqf16WritePicture, RefusesWhatItCannotWriteExactly) {
  test::Picture ok = test::makePicture(16, 4, 4, test::Pattern::kNoise);
  test::Picture oddWidth = test::makePicture(12, 4, 4, test::Pattern::kNoise);
  test::Picture eightBits = test::makePicture(16, 4, 8, test::Pattern::kNoise);
  test::Picture offLevels = test::makePicture(16, 4, 4, test::Pattern::kNoise);
  offLevels.header.setPaletteEntry(15, {0x10, 0x11, 0x12, 0});
  struct Case {
    const test::Picture& picture;
    uint32_t column, line;
  };
  const Case cases[] = {{ok, 79, 0}, {ok, 0, 397}, {ok, 0xFFFFFFFF, 0}, {oddWidth, 0, 0}, {eightBits, 0, 0},
                        {offLevels, 0, 0}};
  for (const Case& c : cases) {
    uint32_t byteCount = 99;
    EXPECT_EQ(writeTqf16Picture(c.picture.pixels.get(), &c.picture.header, c.column, c.line, &byteCount), nullptr);
    EXPECT_EQ(byteCount, 0u);
  }
  uint32_t byteCount = 0;
  uint8_t* file = writeTqf16Picture(ok.pixels.get(), &ok.header, 78, 396, &byteCount);
  EXPECT_NE(file, nullptr);
  freeBlock(file);
  EXPECT_EQ(paletteLevelOf(0x00), 0);
  EXPECT_EQ(paletteLevelOf(0xF0), 15);
  EXPECT_EQ(paletteLevelOf(0xFF), 15);
  EXPECT_EQ(paletteLevelOf(0x88), 8);
  EXPECT_EQ(paletteLevelOf(0x0F), -1);
}

// ---- exhaustive search ------------------------------------------------------------

// Explores every well-formed code sequence of one plane column on a copy of the block as the
// decoder holds it when the column begins, carrying each code out as the format says (copies
// read the block at the moment they write). A sequence is cut as soon as a line comes out
// wrong, which loses nothing: a written line never changes. Values that a code carries (a
// literal, 0x07 v, a fill's v, the pair a, b) are tried only where they match, for the same
// reason. Runs stop at the column's end.
class ExhaustiveColumnSearch {
 public:
  ExhaustiveColumnSearch(std::vector<uint8_t> block, const std::vector<uint8_t>& wanted, unsigned column,
                         unsigned plane, unsigned y0, unsigned y1)
      : block_(std::move(block)), wanted_(wanted), column_(column), plane_(plane), y0_(y0), y1_(y1) {}

  // The fewest bytes from mask `in` to mask `out`, or `limit` when none is shorter.
  unsigned shortest(uint8_t in, uint8_t out, unsigned limit) {
    out_ = out;
    best_ = limit;
    explore(y0_, in, 0);
    return best_;
  }

 private:
  std::size_t at(unsigned line) const { return blockOffset(plane_, line, column_); }
  uint8_t want(unsigned line) const { return wanted_[at(line)]; }

  void explore(unsigned line, uint8_t mask, unsigned used) {
    if (used >= best_) return;
    if (line == y1_) {
      if (mask == out_) best_ = used;
      return;
    }
    const uint8_t v = want(line);
    if (v >= 0x08) writeRun(line, mask, used + 1, 1, [&](std::size_t) { return v; });
    writeRun(line, mask, used + 2, 1, [&](std::size_t) { return v; });    // 0x07 v
    writeRun(line, mask, used + 3, 256, [&](std::size_t) { return v; });  // 0x01 n v
    if (line + 1 < y1_) {
      const uint8_t b = want(line + 1);
      const std::size_t first = at(line);
      writeRun(line, mask, used + 4, 512, [&](std::size_t offset) { return ((offset - first) / 80) % 2 ? b : v; }, 2);
    }
    writeRun(line, mask, used + 2, 256, [&](std::size_t offset) { return block_[offset - 1]; });
    for (unsigned k = 0; k < 3; ++k) {
      const std::ptrdiff_t shift = (static_cast<std::ptrdiff_t>(k) - static_cast<std::ptrdiff_t>(plane_)) * 32768;
      writeRun(line, 0, used + 2, 256,
               [&](std::size_t offset) { return static_cast<uint8_t>(block_[offset + shift] ^ mask); });
    }
    // A second 0x06 before the first is used changes nothing: leaving it out is shorter.
    if (mask == 0) explore(line, 0xFF, used + 1);
  }

  // Writes the run line by line and explores on after every length it may have.
  template <typename ValueAt>
  void writeRun(unsigned line, uint8_t maskAfter, unsigned used, unsigned longest, ValueAt valueAt,
                unsigned step = 1) {
    unsigned written = 0;
    for (unsigned length = 1; length <= longest && line + length <= y1_; ++length) {
      const std::size_t offset = at(line + length - 1);
      const uint8_t value = valueAt(offset);
      if (value != wanted_[offset]) break;
      saved_[written++] = block_[offset];
      block_[offset] = value;
      if (length % step == 0) explore(line + length, maskAfter, used);
    }
    for (unsigned i = 0; i < written; ++i) block_[at(line + i)] = saved_[i];
  }

  std::vector<uint8_t> block_;
  const std::vector<uint8_t>& wanted_;
  unsigned column_, plane_, y0_, y1_;
  uint8_t out_ = 0;
  unsigned best_ = 0;
  uint8_t saved_[400];
};

TEST(Tqf16Writer, NoCodeSequenceIsShorterOnSmallColumns) {
  // Byte column 0 from line 0 (where 0x00 reads the palette and the planes' ends), elsewhere
  // in the middle, and at the right and bottom edges.
  const unsigned places[][2] = {{0, 0}, {0, 3}, {37, 0}, {41, 150}, {78, 0}};
  Rng rng{2024};
  int columnsSearched = 0;
  for (unsigned lines = 1; lines <= 6; ++lines) {
    for (const auto& place : places) {
      for (int round = 0; round < 4; ++round) {
        const unsigned y0 = place[1] == 0 ? 0 : std::min(place[1], 400 - lines);
        const Tqf16Rect rect{place[0], y0, place[0] + 2, y0 + lines};
        std::vector<uint8_t> planes = emptyPlanes(rng);
        fillCodeFriendly(planes, rect, rng);
        SCOPED_TRACE(testing::Message() << "lines " << lines << " at " << rect.x0 << "," << rect.y0 << " round "
                                        << round);
        const std::vector<uint8_t> file = writeFile(planes, rect);
        expectExactRoundTrip(file, planes, rect);
        if (testing::Test::HasFailure()) return;

        // Where each plane column starts in the file, and the block the decoder has then.
        struct Start {
          unsigned column, plane;
          std::vector<uint8_t> block;
          std::size_t offset;
        };
        std::vector<Start> starts;
        testsupport::ReferenceReader(file, [&](unsigned c, unsigned k, const std::vector<uint8_t>& b, uint8_t, std::size_t o) {
          starts.push_back({c, k, b, o});
        }).read();
        ASSERT_EQ(starts.size(), 8u);
        const std::vector<uint8_t> wanted = expectedBlock(planes, rect);

        // The whole stream, the invert mask carried from column to column in every way.
        constexpr unsigned kNone = 1000;
        unsigned best[2] = {0, kNone};
        for (std::size_t i = 0; i < starts.size(); ++i) {
          const std::size_t end = i + 1 < starts.size() ? starts[i + 1].offset : file.size();
          const unsigned written = static_cast<unsigned>(end - starts[i].offset);
          ExhaustiveColumnSearch search(starts[i].block, wanted, starts[i].column, starts[i].plane, rect.y0, rect.y1);
          EXPECT_EQ(search.shortest(0, 0, written + 1), written) << "plane column " << i;
          // A cost at its limit stands for "none cheaper": it can only lower the total.
          unsigned next[2] = {kNone, kNone};
          for (int in = 0; in < 2; ++in) {
            if (best[in] == kNone) continue;
            for (int out = 0; out < 2; ++out) {
              const unsigned cost = search.shortest(in ? 0xFF : 0, out ? 0xFF : 0, written + 2);
              next[out] = std::min(next[out], best[in] + cost);
            }
          }
          std::copy(next, next + 2, best);
          ++columnsSearched;
        }
        EXPECT_EQ(std::min(best[0], best[1]), file.size() - kTqf16HeaderLength);
      }
    }
  }
  EXPECT_EQ(columnsSearched, 6 * 5 * 4 * 8);
}

}  // namespace
}  // namespace pell
