// Moving a window by its outline, with a tracker that plays the user's drag, keys or cancel.
#include <gtest/gtest.h>

#include "pell/extras/window_track.h"

namespace pell::test {
namespace {

// The steps run in order on a window that starts at 100, 50. A result of 1 means the outline was
// dropped; a cancel, or a script that ends without a drop, gives 0 and leaves the window where it
// was.
struct MoveCase {
  const char* name;
  std::vector<TrackStep> steps;
  uint32_t result;
  int32_t x, y;  // where the window ends
};

// y grows upwards and a key press moves by 8, so two presses up, one left and one down end at 100
// - 8 = 92 and 50 + 16 - 8 = 58. Drags add up: -30 and then 5 take x from 100 to 75.
TEST(WindowTrack, MovesTheWindowWhereTheOutlineWasDropped) {
  const std::vector<MoveCase> cases = {
      {"drag 20 to the right", {TrackStep::drag(20, 0), TrackStep::drop()}, 1, 120, 50},
      {"drag in two steps", {TrackStep::drag(-30, 15), TrackStep::drag(5, 5), TrackStep::drop()},
       1, 75, 70},
      {"three presses right", {TrackStep::keys(TrackStep::kKeyRight, 3), TrackStep::drop()}, 1,
       124, 50},
      {"keys both ways",
       {TrackStep::keys(TrackStep::kKeyUp, 2), TrackStep::keys(TrackStep::kKeyLeft, 1),
        TrackStep::keys(TrackStep::kKeyDown, 1), TrackStep::drop()},
       1, 92, 58},
      {"held at the desktop's edge", {TrackStep::drag(5000, -5000), TrackStep::drop()}, 1,
       1024 - 150, 0},
      {"cancelled after a drag", {TrackStep::drag(20, 20), TrackStep::cancel()}, 0, 100, 50},
      {"never dropped", {TrackStep::keys(TrackStep::kKeyRight, 1)}, 0, 100, 50},
  };
  for (const MoveCase& c : cases) {
    resetDesktop(1024, 768);
    WindowHandle window = createWindow(kDesktopWindow, kDesktopWindow, 1, 100, 50, 150, 100);
    setRectangleTracker(scriptedTracker(c.steps));
    EXPECT_EQ(trackWindowMove(0, window), c.result) << c.name;
    WindowPosition position;
    ASSERT_EQ(queryWindowPos(window, &position), 0u);
    EXPECT_EQ(position.x, c.x) << c.name;
    EXPECT_EQ(position.y, c.y) << c.name;
    EXPECT_EQ(position.cx, 150) << c.name;  // the size is kept
    EXPECT_EQ(position.cy, 100) << c.name;
    // The space held for the drag has to be given back after a cancel too.
    EXPECT_EQ(heldPresentationSpaces(), 0) << c.name;
  }
}

TEST(WindowTrack, TheTrackerIsGivenTheOutlineAndItsLimits) {
  resetDesktop(800, 600);
  WindowHandle window = createWindow(kDesktopWindow, kDesktopWindow, 1, 100, 50, 150, 100);
  TrackInfo seen;
  WindowHandle seenWindow = kNoWindow;
  int spacesDuringDrag = 0;
  RectangleTracker play = scriptedTracker({TrackStep::drop()});
  setRectangleTracker([&](WindowHandle w, PresentationSpace space, TrackInfo& info) {
    // Copied before play runs, because play gets the info by reference and may change it. The held
    // spaces are counted here as well, since the count is back to 0 once trackWindowMove returns.
    seen = info;
    seenWindow = w;
    spacesDuringDrag = heldPresentationSpaces();
    EXPECT_NE(space, kNoPresentationSpace);
    return play(w, space, info);
  });
  EXPECT_EQ(trackWindowMove(0, window), 1u);
  EXPECT_EQ(seenWindow, kDesktopWindow);
  EXPECT_EQ(spacesDuringDrag, 1);
  EXPECT_EQ(heldPresentationSpaces(), 0);
  EXPECT_EQ(seen.cxBorder, 4);
  EXPECT_EQ(seen.cyBorder, 4);
  EXPECT_EQ(seen.cxGrid, 1);
  EXPECT_EQ(seen.cyGrid, 1);
  EXPECT_EQ(seen.cxKeyboard, 8);
  EXPECT_EQ(seen.cyKeyboard, 8);
  // Position and size become edges: 100 + 150 = 250 on the right, 50 + 100 = 150 at the top.
  EXPECT_EQ(seen.rclTrack.xLeft, 100);
  EXPECT_EQ(seen.rclTrack.yBottom, 50);
  EXPECT_EQ(seen.rclTrack.xRight, 250);
  EXPECT_EQ(seen.rclTrack.yTop, 150);
  EXPECT_EQ(seen.rclBoundary.xLeft, 0);
  EXPECT_EQ(seen.rclBoundary.yBottom, 0);
  EXPECT_EQ(seen.rclBoundary.xRight, 800);
  EXPECT_EQ(seen.rclBoundary.yTop, 600);
  EXPECT_EQ(seen.ptlMinTrackSize.x, 10);
  EXPECT_EQ(seen.ptlMinTrackSize.y, 10);
  EXPECT_EQ(seen.ptlMaxTrackSize.x, 200);
  EXPECT_EQ(seen.ptlMaxTrackSize.y, 200);
  EXPECT_EQ(seen.fs, 15);
}

TEST(WindowTrack, WithoutAUserTheDragIsCancelled) {
  resetDesktop(1024, 768);
  WindowHandle window = createWindow(kDesktopWindow, kDesktopWindow, 1, 10, 20, 30, 40);
  // No tracker is set here, so resetDesktop must not leave one from an earlier test in place: a
  // script that drops would give 1.
  EXPECT_EQ(trackWindowMove(0, window), 0u);
  WindowPosition position;
  queryWindowPos(window, &position);
  EXPECT_EQ(position.x, 10);
  EXPECT_EQ(position.y, 20);
  EXPECT_EQ(heldPresentationSpaces(), 0);
}

// The result is 1 when at least one value is 0. The last pair guards against testing the sum, as
// 0xFFFFFFFF + 1 wraps to 0 in 32 bits.
TEST(WindowTrack, EitherZero) {
  struct Case {
    uint32_t first, second, result;
  };
  for (const Case& c : std::vector<Case>{{0, 5, 1}, {5, 0, 1}, {0, 0, 1}, {5, 7, 0}, {0xFFFFFFFF, 1, 0}})
    EXPECT_EQ(eitherZero(c.first, c.second), c.result) << c.first << ", " << c.second;
}

}  // namespace
}  // namespace pell::test
