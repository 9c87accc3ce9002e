/*
 * Turns pixels into palette indexes by plain nearest search, by error diffusion or by an ordered
 * threshold. The palette is first expanded to channel values, which all the methods share, and a
 * picture already made of palette colours skips the dithering. Each mapping builds its own
 * NearestSearch, whose cell masks fill up as colours are met. Only error diffusion allocates
 * memory, so only it can fail.
 */
#include "pell/toolkit/colours/palette_mapping.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "pell/toolkit/colours/nearest_colour.h"

namespace pell {

namespace {

using colours::NearestSearch;
using colours::PaletteValues;

using ErrorLines = std::unique_ptr<int, FreeBlockOf<struct ErrorLinesTag>>;

bool allInPalette(const RgbImage& image, const PaletteValues& values) {
  const uint64_t pixels = uint64_t{image.width} * image.height;
  for (uint64_t i = 0; i < pixels; ++i) {
    const uint8_t* p = image.pixels + 3 * i;
    const int colour[3] = {p[0], p[1], p[2]};
    // An exact match has distance 0 and so always wins the search; comparing with the winner alone
    // is enough.
    const uint8_t* entry = values.colours[colours::nearestIndex(colour, values)];
    if (p[0] != entry[0] || p[1] != entry[1] || p[2] != entry[2]) return false;
  }
  return true;
}

void mapNearest(const RgbImage& image, const PaletteValues& values, uint8_t* indexes) {
  // The search keeps a reference to the values and masks derived from them, so it must not outlive
  // them or be used for another palette.
  NearestSearch search(values);
  const uint64_t pixels = uint64_t{image.width} * image.height;
  for (uint64_t i = 0; i < pixels; ++i) {
    const uint8_t* p = image.pixels + 3 * i;
    const int colour[3] = {p[0], p[1], p[2]};
    indexes[i] = search.nearest(colour);
  }
}

// One line of Floyd-Steinberg in the direction `step`: the pixel's colour with the error
// carried to it (`current`, in sixteenths), its nearest entry, and the error passed on along
// the line and to the next one (`next`).
void ditherLine(const RgbImage& image, uint32_t y, int step, const PaletteValues& values, NearestSearch& search,
                int* current, int* next, uint8_t* indexes) {
  const uint32_t width = image.width;
  for (uint32_t n = 0; n < width; ++n) {
    const uint32_t x = step > 0 ? n : width - 1 - n;
    const uint8_t* p = image.pixels + 3 * (uint64_t{y} * width + x);
    // One spare pixel at each end of the line takes the error pushed past the edge, so the first
    // and last pixels need no special case.
    int* here = current + 3 * (x + 1);
    int colour[3];
    // Rounds sixteenths to the nearest whole, halves away from zero: 24 adds 2 and -24 takes off
    // 2. The clamp is essential, since the search uses the colour's high bits as a table index.
    for (int c = 0; c < 3; ++c) colour[c] = std::clamp(p[c] + (here[c] + (here[c] >= 0 ? 8 : -8)) / 16, 0, 255);
    const uint8_t index = search.nearest(colour);
    indexes[uint64_t{y} * width + x] = index;
    for (int c = 0; c < 3; ++c) {
      // Measured from the clamped colour, so what the clamp cut off is dropped and cannot build up
      // over a bright or dark area.
      const int error = colour[c] - values.colours[index][c];
      // The shares 7, 3, 5 and 1 add up to 16, so nothing is lost: an error of 10 passes on 70,
      // 30, 50 and 10 sixteenths. Multiplying by step turns the pattern round on lines that run
      // right to left.
      here[3 * step + c] += error * 7;
      next[3 * (x + 1 - step) + c] += error * 3;
      next[3 * (x + 1) + c] += error * 5;
      next[3 * (x + 1 + step) + c] += error;
    }
  }
}

// Floyd-Steinberg, along the lines in turn left to right and right to left so that the error
// does not drift one way.
bool mapFloydSteinberg(const RgbImage& image, const PaletteValues& values, uint8_t* indexes) {
  const uint32_t width = image.width;
  // Two lines of three channels in one block. The first line starts without carried error because
  // the block comes zero-filled.
  ErrorLines errors(static_cast<int*>(allocateBlock(sizeof(int) * 2 * 3 * (width + 2))));
  if (errors == nullptr) return false;
  int* current = errors.get();
  int* next = errors.get() + 3 * (width + 2);
  NearestSearch search(values);
  for (uint32_t y = 0; y < image.height; ++y) {
    ditherLine(image, y, y % 2 == 0 ? 1 : -1, values, search, current, next, indexes);
    std::swap(current, next);
    // After the swap this line holds errors already spent; left there, they would be added again
    // two lines further down.
    std::memset(next, 0, sizeof(int) * 3 * (width + 2));
  }
  return true;
}

// An 8 x 8 ordered threshold: each pixel is nudged by up to half a level step either way.
void mapBayer(const RgbImage& image, const PaletteValues& values, bool fullRange, uint8_t* indexes) {
  static constexpr uint8_t kMatrix[8][8] = {
      {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
      {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
      {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21}};
  const int levelStep = fullRange ? 17 : 16;
  NearestSearch search(values);
  for (uint32_t y = 0; y < image.height; ++y) {
    for (uint32_t x = 0; x < image.width; ++x) {
      const uint8_t* p = image.pixels + 3 * (uint64_t{y} * image.width + x);
      // On the full range matrix value 0 gives 0 - 8 = -8 and 63 gives 16 - 8 = 8; on the 16 scale
      // the top is 15 - 8 = 7.
      const int nudge = ((2 * kMatrix[y % 8][x % 8] + 1) * levelStep) / 128 - levelStep / 2;
      const int colour[3] = {std::clamp(p[0] + nudge, 0, 255), std::clamp(p[1] + nudge, 0, 255),
                             std::clamp(p[2] + nudge, 0, 255)};
      indexes[uint64_t{y} * image.width + x] = search.nearest(colour);
    }
  }
}

}  // namespace

bool mapToPalette(const RgbImage& image, const LevelPalette& palette, bool fullRange, DitherMethod dither,
                  uint8_t* indexes) {
  const PaletteValues values = colours::valuesOf(palette, fullRange);
  // Without this test the ordered threshold could change an exact colour: on the 16 scale a grey
  // of 16 nudged by -8 lands on 8, as far from 0 as from 16, and the lower index would win.
  if (dither == DitherMethod::kNone || allInPalette(image, values)) {
    mapNearest(image, values, indexes);
    return true;
  }
  if (dither == DitherMethod::kBayer) {
    mapBayer(image, values, fullRange, indexes);
    return true;
  }
  return mapFloydSteinberg(image, values, indexes);
}

// Expands the palette on every call, which suits single colours; for whole pictures mapToPalette
// does it once.
uint8_t nearestPaletteIndex(const LevelPalette& palette, bool fullRange, uint32_t colour) {
  const int rgb[3] = {int(colour >> 16 & 0xFF), int(colour >> 8 & 0xFF), int(colour & 0xFF)};
  return colours::nearestIndex(rgb, colours::valuesOf(palette, fullRange));
}

}  // namespace pell
