// Draws the bundled sample pictures and writes them as TQF16 files:
//   make_samples <folder>           ->  <folder>/sunset.tqf (full screen), <folder>/badge.tqf
//   make_samples --worst <folder>   ->  <folder>/worst_<case>.tqf, the pictures that are
//                                       hardest on the decoder (tqf16_worst_cases.h)
// The output depends on nothing but this file, so every run gives the same bytes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/tqf16_encoder.h"
#include "support/tqf16_worst_cases.h"

namespace pell::testsupport {
namespace {

// A 640 x 400 picture of colour indexes, top line first.
class Canvas {
 public:
  // One byte per pixel, row after row. The canvas starts filled with index 0, which is kNight in
  // the sunset and kInk in the badge, so pixels no shape touches keep that colour.
  Canvas() : pixels_(static_cast<std::size_t>(kScreenWidth) * kScreenLines, 0) {}

  // Points off the canvas are ignored, so shapes may run over an edge without clipping themselves
  // first.
  void set(int x, int y, uint8_t colour) {
    if (x >= 0 && x < kScreenWidth && y >= 0 && y < kScreenLines) pixels_[y * kScreenWidth + x] = colour;
  }
  // Points outside read the nearest edge pixel. drawWater depends on this: its ripple can ask for
  // a column left of 0 or right of 639.
  uint8_t at(int x, int y) const {
    x = std::clamp(x, 0, kScreenWidth - 1);
    y = std::clamp(y, 0, kScreenLines - 1);
    return pixels_[y * kScreenWidth + x];
  }
  const std::vector<uint8_t>& pixels() const { return pixels_; }

 private:
  std::vector<uint8_t> pixels_;
};

// Ordered dithering: shade in [0, 1] between two colours, by a 4 x 4 threshold pattern.
uint8_t dither(int x, int y, double shade, uint8_t dark, uint8_t light) {
  // The pattern holds 0 to 15, and the half added to it keeps both ends pure: shade 0 never passes
  // even the threshold 0.5, shade 1 gives 16 and passes 15.5. Shade 0.5 gives 8, which passes for
  // the entries 0 to 7, so 8 of 16 pixels are light.
  static constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  return shade * 16 > kBayer[y & 3][x & 3] + 0.5 ? light : dark;
}

// A ramp of colours spread over [0, 1], dithered between neighbours.
uint8_t ramp(int x, int y, double t, const std::vector<uint8_t>& colours) {
  // The whole part of `scaled` picks a pair of neighbours and the fraction mixes them: with 4
  // colours, t = 0.5 gives 1.5, an even mix of colours 1 and 2.
  const double scaled = std::clamp(t, 0.0, 1.0) * (colours.size() - 1);
  // Held at size - 2 so that t = 1 mixes the last pair with shade 1 instead of reading past the
  // end. The list needs at least two colours.
  const std::size_t band = std::min(static_cast<std::size_t>(scaled), colours.size() - 2);
  return dither(x, y, scaled - band, colours[band], colours[band + 1]);
}

// Canvas coordinates with y growing downwards. Whole numbers are pixel corners, so the centre of
// pixel (x, y) is at x + 0.5, y + 0.5.
struct Point {
  double x, y;
};

// Even-odd rule: each edge crossed to the right of the point flips the answer. `j` starts at the
// last corner, so the closing edge is included and callers don't repeat the first corner.
bool insidePolygon(const std::vector<Point>& polygon, double x, double y) {
  bool inside = false;
  for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
    const Point& a = polygon[i];
    const Point& b = polygon[j];
    // Comparing both ends with the same strict test counts a corner shared by two edges once. It
    // also rejects horizontal edges before the division by b.y - a.y, which would be zero for
    // them.
    if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) inside = !inside;
  }
  return inside;
}

// Tests the centre of each pixel in the polygon's bounding box, cut to the canvas. The corners may
// be in either direction around the shape.
void fillPolygon(Canvas& canvas, const std::vector<Point>& polygon, uint8_t colour) {
  // The limits start inside out, so a polygon without corners leaves an empty box and nothing is
  // drawn.
  double left = kScreenWidth, top = kScreenLines, right = 0, bottom = 0;
  for (const Point& p : polygon) {
    left = std::min(left, p.x), right = std::max(right, p.x);
    top = std::min(top, p.y), bottom = std::max(bottom, p.y);
  }
  for (int y = std::max(0, static_cast<int>(top)); y <= std::min(kScreenLines - 1, static_cast<int>(bottom)); ++y)
    for (int x = std::max(0, static_cast<int>(left)); x <= std::min(kScreenWidth - 1, static_cast<int>(right)); ++x)
      if (insidePolygon(polygon, x + 0.5, y + 0.5)) canvas.set(x, y, colour);
}

// Scales the offset from the centre by the radii, which turns the ellipse into a unit circle.
// Neither radius may be zero; parts off the canvas are dropped by set().
void fillEllipse(Canvas& canvas, double cx, double cy, double rx, double ry, uint8_t colour) {
  for (int y = static_cast<int>(cy - ry); y <= static_cast<int>(cy + ry) + 1; ++y)
    for (int x = static_cast<int>(cx - rx); x <= static_cast<int>(cx + rx) + 1; ++x) {
      const double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
      if (dx * dx + dy * dy <= 1.0) canvas.set(x, y, colour);
    }
}

// The right and bottom limits are excluded: 479 to 481 is two pixels wide, and equal limits draw
// nothing.
void fillRect(Canvas& canvas, int x0, int y0, int x1, int y1, uint8_t colour) {
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) canvas.set(x, y, colour);
}

// A small fixed generator, so the pictures do not depend on the library's random engines.
struct Lcg {
  uint32_t state;
  // The state wraps modulo 2^32. The low 8 bits are dropped because in a generator of this kind
  // they repeat after short cycles; the lowest one merely alternates.
  uint32_t next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
  // Gives 0 to n - 1; n must be positive. Each call advances the state, so adding or reordering
  // calls changes everything drawn from that generator afterwards.
  int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }
};

// Writes beside the target and renames at the end, so a failed write leaves an earlier file at
// `path` as it was and removes the temporary one.
bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closed by hand before the test: the last buffered bytes go out here, and an error in the
    // destructor would go unnoticed. The test also catches a file that could not be opened.
    out.close();
    if (!out) {
      std::remove(temporary.c_str());
      return false;
    }
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  if (error) std::remove(temporary.c_str());
  return !error;
}

// ---- sunset: a full-screen lake at dusk -------------------------------------------

enum SunsetColour : uint8_t {
  // The values matter beyond naming: they index the palette rows and kDarker, the sky treats
  // everything up to kViolet as dark, and the water steps from kSunWhite down to kAmber by
  // subtracting 1.
  kNight, kViolet, kPurple, kMagenta, kCoral, kOrange, kAmber, kPaleYellow,
  kSunWhite, kRidge, kDarkGreen, kOlive, kDeepWater, kWater, kWaterLight, kBlack,
};

constexpr int kHorizon = 250;
constexpr double kSunX = 410, kSunY = 200, kSunRadius = 62;
constexpr double kPi = 3.14159265358979323846;

// Row i is the colour of the enumerator with value i; moving one means moving the other.
void setSunsetPalette(Tqf16Header& header) {
  static constexpr uint8_t kLevels[16][3] = {
      {1, 1, 3},   {3, 1, 5},    {6, 2, 7},    {10, 3, 7},  {14, 5, 5},  {15, 8, 3},
      {15, 11, 4}, {15, 14, 8},  {15, 15, 13}, {3, 1, 4},   {1, 3, 2},   {3, 5, 2},
      {1, 2, 5},   {2, 4, 8},    {6, 7, 11},   {0, 0, 0}};
  for (int i = 0; i < 16; ++i) setPaletteColour(header, i, kLevels[i][0], kLevels[i][1], kLevels[i][2]);
}

void drawSky(Canvas& canvas) {
  const std::vector<uint8_t> bands = {kNight, kViolet, kPurple, kMagenta, kCoral, kOrange, kAmber};
  for (int y = 0; y < kHorizon; ++y)
    for (int x = 0; x < kScreenWidth; ++x) {
      // A little warmer near the sun, so the glow is round rather than flat.
      const double glow = 0.12 * std::exp(-std::pow((x - kSunX) / 260.0, 2));
      // The power keeps the dark colours a little longer. Halfway down, at y = 125, it gives about
      // 0.45, or 2.70 on the ramp's scale: kPurple with some 70% kMagenta. In the sun's column the
      // glow lifts that to about 3.42, kMagenta turning to kCoral.
      canvas.set(x, y, ramp(x, y, std::pow(y / double(kHorizon), 1.15) + glow, bands));
    }
  // A fixed seed puts the stars in the same places on every run.
  Lcg rng{20240611};
  for (int star = 0; star < 70; ++star) {
    const int x = rng.below(kScreenWidth), y = rng.below(95);
    // A star that falls on a lighter part of the sky, or on another star, is dropped, so fewer
    // than 70 may appear. Numbers 0, 5, 10 and so on are the white ones.
    if (canvas.at(x, y) <= kViolet) canvas.set(x, y, star % 5 ? kPaleYellow : kSunWhite);
  }
}

// The sun, with the lower half cut by sky-coloured lines that widen towards the horizon.
void drawSun(Canvas& canvas) {
  const std::vector<uint8_t> shades = {kSunWhite, kPaleYellow, kAmber};
  for (int y = static_cast<int>(kSunY - kSunRadius); y < kHorizon; ++y) {
    // Counts lines from 6 above the centre; above that it is negative and no gap is cut.
    const int below = y - static_cast<int>(kSunY) + 6;
    bool gap = false;
    for (int k = 0; k < 6 && below >= 0; ++k) gap |= below >= 2 + 10 * k && below <= 2 + 10 * k + k;
    if (gap) continue;
    for (int x = static_cast<int>(kSunX - kSunRadius); x <= static_cast<int>(kSunX + kSunRadius); ++x) {
      const double dx = x + 0.5 - kSunX, dy = y + 0.5 - kSunY;
      if (dx * dx + dy * dy > kSunRadius * kSunRadius) continue;
      // Stretching by 1.2 and shifting by 0.1 pushes the top twelfth below 0, where ramp() clamps
      // it to pure kSunWhite. The centre stays at 0.5, which is pure kPaleYellow.
      canvas.set(x, y, ramp(x, y, (dy + kSunRadius) / (2 * kSunRadius) * 1.2 - 0.1, shades));
    }
  }
}

// Long thin clouds lit from below: an orange rim under a magenta body.
void drawClouds(Canvas& canvas) {
  // Centre x, centre y, half width and half height of each cloud.
  static constexpr double kClouds[][4] = {{150, 128, 120, 7},  {300, 150, 90, 5}, {500, 118, 140, 6},
                                          {90, 170, 70, 4},    {560, 165, 80, 4}, {380, 104, 60, 3}};
  for (const auto& c : kClouds) {
    // The rim is drawn first, shifted right and down, so the body covers all but its lower right
    // edge. The purple patch goes on last, up and to the left.
    fillEllipse(canvas, c[0] + 6, c[1] + 2.5, c[2], c[3], kOrange);
    fillEllipse(canvas, c[0], c[1], c[2], c[3], kMagenta);
    fillEllipse(canvas, c[0] - c[2] * 0.25, c[1] - 1.5, c[2] * 0.55, c[3] * 0.6, kPurple);
  }
}

// Two ranges: a hazy far one and a dark near one that opens into a valley under the sun.
void drawMountains(Canvas& canvas) {
  for (int x = 0; x < kScreenWidth; ++x) {
    const double far = 214 + 16 * std::sin(x * 0.021 + 0.5) + 8 * std::sin(x * 0.057 + 2) + 3 * std::sin(x * 0.19);
    // 1 in the sun's column and -1 half a screen away from it, at x = 90.
    const double valley = std::cos((x - kSunX) / kScreenWidth * 2 * kPi);
    const double nearTop = 234 - 24 * (1 - valley) / 2 * 1.8 + 5 * std::sin(x * 0.09) + 2 * std::sin(x * 0.31) + 14;
    for (int y = static_cast<int>(far); y < kHorizon; ++y)
      canvas.set(x, y, dither(x, y, (y - far) / 40.0, kPurple, kViolet));
    // Drawn after the far range in the same column, so it covers it.
    for (int y = static_cast<int>(nearTop); y < kHorizon; ++y) canvas.set(x, y, kRidge);
  }
}

// What the lake mirrors, one shade darker.
uint8_t reflectedColour(uint8_t colour) {
  // Indexed by SunsetColour, so its order must follow the enum. kNight, kRidge, the land colours
  // and kBlack map to themselves.
  static constexpr uint8_t kDarker[16] = {kNight,  kDeepWater, kViolet,     kPurple,   kMagenta, kCoral,
                                          kOrange, kAmber,     kPaleYellow, kRidge,    kDarkGreen, kOlive,
                                          kDeepWater, kWater,  kWaterLight, kBlack};
  return kDarker[colour];
}

// The lake mirrors the sky with ripples that grow towards the viewer and fades into deep
// water; the sun's path stays bright in broken streaks.
void drawWater(Canvas& canvas) {
  // Reads the finished picture above the horizon, so the sky, sun, clouds and mountains must be
  // there already. It writes only below the horizon and so never mirrors its own output.
  for (int y = kHorizon; y < kScreenLines; ++y) {
    const int depth = y - kHorizon + 1;
    for (int x = 0; x < kScreenWidth; ++x) {
      const double wave = std::sin(y * 0.9 + x * 0.015 + std::sin(x * 0.05));
      // The sideways shift is about one pixel at the horizon and reaches 6 at the bottom of the
      // screen.
      const int ripple = static_cast<int>(std::lround((1.0 + depth / 30.0) * wave));
      const uint8_t mirrored = canvas.at(x + ripple, kHorizon - depth);
      // Shifted pattern: with the same one, the mix below would never show the light water.
      const uint8_t water = dither(x + 2, y + 1, depth / 150.0, kWater, kDeepWater);
      // The share of water stops growing at 0.8, reached at depth 128: 13 of 16 pixels are water
      // and the other 3 still show the reflection.
      uint8_t colour = dither(x, y, std::min(0.8, depth / 160.0), reflectedColour(mirrored), water);
      // Where sun colours are mirrored, two lines of three skip the mix and stay bright, one shade
      // down. Adding x >> 3 moves the pattern by a line every 8 columns, which breaks up the
      // streaks.
      if (mirrored >= kAmber && mirrored <= kSunWhite && (y + (x >> 3)) % 3 != 0) colour = mirrored - 1;
      // Glints come last so that they win over both the mix and the sun's path. They appear on
      // narrow wave crests, in one of four cells 19 pixels wide.
      if (std::sin(y * 1.7 + 3 * std::sin(x * 0.023)) > 0.96 && (x / 19 + y) % 4 == 0) colour = kWaterLight;
      canvas.set(x, y, colour);
    }
  }
}

// A wooded headland on the left and rocks on the right, dark against the light.
void drawShore(Canvas& canvas) {
  const std::vector<uint8_t> land = {kOlive, kDarkGreen, kBlack};
  for (int x = 0; x < 360; ++x) {
    // Right of column 210 the shore drops along a parabola and leaves the screen near column 315,
    // so the loop's limit of 360 does not show as an edge.
    const double rise = x > 210 ? (x - 210) * (x - 210) / 140.0 : 0;
    const double top = 322 - 64 * std::exp(-std::pow((x - 95) / 105.0, 2)) - 5 * std::sin(x * 0.07) + rise;
    for (int y = std::max(0, static_cast<int>(top)); y < kScreenLines; ++y)
      canvas.set(x, y, ramp(x, y, (y - top) / 70.0, land));
  }
  fillPolygon(canvas, {{520, 400}, {545, 352}, {572, 338}, {600, 346}, {622, 330}, {640, 334}, {640, 400}}, kDarkGreen);
  fillPolygon(canvas, {{548, 400}, {566, 366}, {596, 360}, {640, 372}, {640, 400}}, kBlack);
}

// `base` is the ground line. The trunk runs 4 pixels below it so that the tree stands in the land
// and not on its edge.
void drawPine(Canvas& canvas, double x, double base, double height) {
  fillRect(canvas, static_cast<int>(x - 2), static_cast<int>(base - height * 0.2), static_cast<int>(x + 2),
           static_cast<int>(base + 4), kBlack);
  for (int tier = 0; tier < 4; ++tier) {
    // The tiers start at 15, 37, 59 and 81% of the height and are each 42% high, so they overlap:
    // for height 100 the lowest spans 15 to 57 and the next begins at 37. The tip ends at 1.23
    // times `height`.
    const double bottom = base - height * (0.15 + 0.22 * tier), width = height * (0.34 - 0.07 * tier);
    fillPolygon(canvas, {{x - width, bottom}, {x + width, bottom}, {x, bottom - height * 0.42}}, kBlack);
  }
}

// Drawn after the water, so the lake doesn't mirror it; the loop at the end paints the reflection
// by hand as 8 separate lines of uneven length.
void drawBoat(Canvas& canvas) {
  fillPolygon(canvas, {{452, 296}, {508, 296}, {498, 305}, {462, 305}}, kBlack);
  fillRect(canvas, 479, 246, 481, 296, kBlack);
  fillPolygon(canvas, {{482, 250}, {482, 292}, {506, 292}}, kPaleYellow);
  fillPolygon(canvas, {{477, 258}, {477, 292}, {458, 292}}, kAmber);
  for (int y = 307; y < 330; y += 3)  // its broken reflection
    fillRect(canvas, 462 + (y % 2) * 3, y, 500 - (y % 5), y + 1, kBlack);
}

// `span` is the length of one wing. From the body the wing rises to about 0.28 of the span at its
// middle and ends 0.25 below the body's height; the inner half gets a second row to look thicker.
void drawBird(Canvas& canvas, double cx, double cy, double span) {
  for (int i = -static_cast<int>(span); i <= static_cast<int>(span); ++i) {
    const double a = std::abs(i) / span;
    const int y = static_cast<int>(std::lround(cy - span * 0.4 * std::sin(a * kPi) + span * 0.25 * a));
    canvas.set(static_cast<int>(cx) + i, y, kBlack);
    if (a < 0.5) canvas.set(static_cast<int>(cx) + i, y + 1, kBlack);
  }
}

// Painted from back to front. The water has to follow everything it mirrors and precede the shore,
// trees, boat and birds that stand in front of it.
std::vector<uint8_t> makeSunset() {
  Canvas canvas;
  drawSky(canvas);
  drawSun(canvas);
  drawClouds(canvas);
  drawMountains(canvas);
  drawWater(canvas);
  drawShore(canvas);
  const double pines[][3] = {{40, 284, 70}, {70, 270, 92}, {104, 262, 110}, {140, 268, 86}, {176, 282, 64},
                             {212, 300, 46}, {590, 344, 40}, {612, 336, 52}};
  for (const auto& p : pines) drawPine(canvas, p[0], p[1], p[2]);
  drawBoat(canvas);
  const double birds[][3] = {{250, 70, 9}, {276, 58, 7}, {298, 78, 6}, {520, 40, 8}, {232, 92, 5}};
  for (const auto& b : birds) drawBird(canvas, b[0], b[1], b[2]);

  // The header's rectangle is left at its default here; makeBadge sets its own.
  Tqf16Picture picture;
  setSunsetPalette(picture.header);
  setPlanesFromIndexes(picture, canvas.pixels());
  return encodeTqf16(picture);
}

// ---- badge: a card in the middle of the screen ------------------------------------

enum BadgeColour : uint8_t {
  // The value is the palette row, and drawSwatches paints all 16 in this order.
  kInk, kNavy, kBlue, kTeal, kAqua, kPaper, kGold, kBronze,
  kDarkBronze, kRed, kDarkRed, kGrey, kLightGrey, kGreen, kLime, kPink,
};

// Byte columns 20..60 and lines 80..320: pixels 160..479.
constexpr int kBadgeLeft = 160, kBadgeTop = 80, kBadgeRight = 480, kBadgeBottom = 320;

void setBadgePalette(Tqf16Header& header) {
  static constexpr uint8_t kLevels[16][3] = {
      {0, 0, 0},   {1, 2, 5},  {2, 5, 9},   {3, 9, 11},  {6, 12, 12},  {14, 14, 15}, {15, 12, 3}, {11, 7, 1},
      {6, 3, 1},   {13, 3, 3}, {8, 1, 2},   {5, 5, 6},   {9, 9, 10},   {2, 8, 4},    {8, 13, 4},  {15, 8, 10}};
  for (int i = 0; i < 16; ++i) setPaletteColour(header, i, kLevels[i][0], kLevels[i][1], kLevels[i][2]);
}

// How far a point lies inside a rounded rectangle (negative outside).
double insideRoundedRect(double x, double y, double left, double top, double right, double bottom, double radius) {
  // Finds the nearest point of the rectangle shrunk by the radius and subtracts the distance to
  // it. With the card's left edge at 166 and radius 26, a point at mid height with x = 171.5 is
  // 20.5 from 192 and so lies 5.5 inside. The result never exceeds the radius, and both sides must
  // be at least twice the radius, or std::clamp gets crossed limits.
  const double cx = std::clamp(x, left + radius, right - radius);
  const double cy = std::clamp(y, top + radius, bottom - radius);
  return radius - std::hypot(x - cx, y - cy);
}

// A woven grey backdrop, a gold-edged card with a blue gradient.
void drawCard(Canvas& canvas) {
  const std::vector<uint8_t> card = {kNavy, kBlue, kTeal, kAqua};
  for (int y = kBadgeTop; y < kBadgeBottom; ++y)
    for (int x = kBadgeLeft; x < kBadgeRight; ++x) {
      const double d = insideRoundedRect(x + 0.5, y + 0.5, kBadgeLeft + 6, kBadgeTop + 6, kBadgeRight - 6,
                                         kBadgeBottom - 6, 26);
      uint8_t colour = ((x / 4 + y / 4) % 2) ? kGrey : kLightGrey;
      // Each test overwrites the one before, so the depths must rise: 1.5 pixels of ink, 3 of
      // gold, 1 of dark bronze, then the gradient.
      if (d >= 0) colour = kInk;
      if (d >= 1.5) colour = kGold;
      if (d >= 4.5) colour = kDarkBronze;
      if (d >= 5.5) colour = ramp(x, y, (y - kBadgeTop - 12) / double(kBadgeBottom - kBadgeTop - 24), card);
      canvas.set(x, y, colour);
    }
}

std::vector<Point> starPolygon(double cx, double cy, double outer, double inner) {
  std::vector<Point> star;
  for (int i = 0; i < 10; ++i) {
    // Starts straight up, since y grows downwards, and turns 36 degrees per corner; even corners
    // are tips, odd ones the notches between them.
    const double r = i % 2 ? inner : outer, a = -kPi / 2 + i * kPi / 5;
    star.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  return star;
}

// A medal: radial gold disc with a red star, hanging ribbon tails.
void drawEmblem(Canvas& canvas) {
  const double cx = 246, cy = 166, r = 52;
  fillPolygon(canvas, {{214, 196}, {236, 206}, {222, 276}, {208, 262}, {194, 274}}, kDarkRed);
  fillPolygon(canvas, {{278, 196}, {256, 206}, {270, 276}, {284, 262}, {298, 274}}, kRed);
  fillEllipse(canvas, cx, cy, r + 3, r + 3, kInk);
  const std::vector<uint8_t> metal = {kPaper, kGold, kBronze, kDarkBronze};
  for (int y = static_cast<int>(cy - r); y <= static_cast<int>(cy + r); ++y)
    for (int x = static_cast<int>(cx - r); x <= static_cast<int>(cx + r); ++x) {
      // The bright spot sits 14 left of and 18 above the centre. The farthest rim is about 75
      // away, 0.76 of the ramp, so the metal darkens to bronze but not to pure kDarkBronze.
      const double d = std::hypot(x + 0.5 - cx + 14, y + 0.5 - cy + 18);  // light from the upper left
      if (std::hypot(x + 0.5 - cx, y + 0.5 - cy) <= r) canvas.set(x, y, ramp(x, y, d / (1.9 * r), metal));
    }
  // The same star three times: a shifted dark one as shadow, the red one over it, and a small pink
  // one as highlight.
  fillPolygon(canvas, starPolygon(cx + 3, cy + 4, 36, 15), kDarkRed);
  fillPolygon(canvas, starPolygon(cx, cy, 36, 15), kRed);
  fillPolygon(canvas, starPolygon(cx - 4, cy - 5, 12, 5), kPink);
}

// Lines of "words": rounded bars of varied widths, a heading and body text.
void drawText(Canvas& canvas) {
  Lcg rng{77};
  for (int line = 0; line < 8; ++line) {
    const bool heading = line == 0;
    const int height = heading ? 9 : 5, y = 106 + (heading ? 0 : 10 + line * 12);
    const int end = line == 7 ? 392 : 450;
    for (int x = 316; x < end;) {
      // Heading words are 18 to 47 pixels wide and body words 8 to 41, cut at the end of the line.
      const int width = std::min(end - x, (heading ? 18 : 8) + rng.below(heading ? 30 : 34));
      // A word can be this narrow only when the line's end cut it; the line is left short instead
      // of ending in a stub.
      if (width < 6) break;
      for (int yy = y; yy < y + height; ++yy)
        for (int xx = x; xx < x + width; ++xx) {
          // Leaving out the four corner pixels is what makes the bars look rounded.
          const bool corner = (yy == y || yy == y + height - 1) && (xx == x || xx == x + width - 1);
          if (!corner) canvas.set(xx, yy, heading ? kPaper : (line == 3 ? kLime : kLightGrey));
        }
      x += width + 5;
    }
  }
}

// A dithered gradient bar and a strip of every colour.
void drawSwatches(Canvas& canvas) {
  const std::vector<uint8_t> heat = {kGreen, kLime, kGold, kRed, kPink};
  for (int y = 230; y < 246; ++y)
    for (int x = 316; x < 452; ++x)
      canvas.set(x, y, y == 230 || y == 245 || x == 316 || x == 451 ? uint8_t{kInk} : ramp(x, y, (x - 318) / 132.0, heat));
  // Each swatch is 7 pixels wide with a gap of 1, from x = 320 to 447, so a wrong palette row is
  // easy to spot.
  for (int colour = 0; colour < 16; ++colour) {
    const int x = 320 + colour * 8;
    fillRect(canvas, x, 262, x + 7, 280, static_cast<uint8_t>(colour));
    fillRect(canvas, x, 280, x + 7, 281, kInk);
  }
}

std::vector<uint8_t> makeBadge() {
  Canvas canvas;
  drawCard(canvas);
  drawEmblem(canvas);
  drawText(canvas);
  drawSwatches(canvas);

  Tqf16Picture picture;
  // The header counts columns in bytes of 8 pixels, so the left and right edges must be multiples
  // of 8: 160 and 480 become 20 and 60. Lines are stored undivided.
  picture.header.x0 = kBadgeLeft / 8, picture.header.y0 = kBadgeTop;
  picture.header.x1 = kBadgeRight / 8, picture.header.y1 = kBadgeBottom;
  setBadgePalette(picture.header);
  setPlanesFromIndexes(picture, canvas.pixels());
  return encodeTqf16(picture);
}

}  // namespace
}  // namespace pell::testsupport

// Returns 0 when all files are written, 1 for wrong arguments and 2 at the first file that fails;
// files written before that one stay.
int main(int argc, char** argv) {
  using namespace pell::testsupport;
  const bool worst = argc == 3 && std::string(argv[1]) == "--worst";
  if (argc != 2 && !worst) {
    std::fprintf(stderr, "usage: make_samples [--worst] <folder>\n");
    return 1;
  }
  const std::filesystem::path folder = argv[argc - 1];
  std::error_code error;
  // The result is not tested here: a folder that could not be made shows up as a failed write
  // below.
  std::filesystem::create_directories(folder, error);
  // All pictures are encoded in memory before the first one is written.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
  if (worst) {
    for (WorstCase kind : kWorstCases)
      files.emplace_back(std::string("worst_") + worstCaseName(kind) + ".tqf", worstCaseTqf16(kind));
  } else {
    files.emplace_back("sunset.tqf", makeSunset());
    files.emplace_back("badge.tqf", makeBadge());
  }
  for (const auto& [name, bytes] : files) {
    const std::string path = (folder / name).string();
    // An empty result counts as a failure too, so no empty file is written.
    if (bytes.empty() || !writeFile(path, bytes)) {
      std::fprintf(stderr, "make_samples: cannot write %s\n", path.c_str());
      return 2;
    }
    std::printf("%s: %zu bytes\n", path.c_str(), bytes.size());
  }
  return 0;
}
