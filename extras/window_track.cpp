#include "pell/extras/window_track.h"

namespace pell {

namespace {

// The outline's look and limits while it is dragged.
constexpr int32_t kBorder = 4;
constexpr int32_t kGrid = 1;
constexpr int32_t kKeyboardStep = 8;
constexpr int32_t kMinTrackSize = 10;
constexpr int32_t kMaxTrackSize = 200;

}  // namespace

uint32_t trackWindowMove(AnchorBlock anchor, WindowHandle window) {
  PresentationSpace space = getScreenPresentationSpace(kDesktopWindow);

  // The window's rectangle in its parent's coordinates: its own rectangle moved by its position.
  Rect windowRect;
  WindowPosition position, desktop;
  queryWindowRect(window, &windowRect);
  queryWindowPos(window, &position);
  queryWindowPos(kDesktopWindow, &desktop);
  windowRect.xLeft += position.x;
  windowRect.xRight += position.x;
  windowRect.yBottom += position.y;
  windowRect.yTop += position.y;

  TrackInfo info;
  info.cxBorder = kBorder;
  info.cyBorder = kBorder;
  info.cxGrid = kGrid;
  info.cyGrid = kGrid;
  info.cxKeyboard = kKeyboardStep;
  info.cyKeyboard = kKeyboardStep;
  copyRect(anchor, &info.rclTrack, &windowRect);
  // The desktop lies at (0, 0), so its width and height are its right and top edges.
  setRect(anchor, &info.rclBoundary, desktop.x, desktop.y, desktop.cx, desktop.cy);
  info.ptlMinTrackSize = TrackPoint{kMinTrackSize, kMinTrackSize};
  info.ptlMaxTrackSize = TrackPoint{kMaxTrackSize, kMaxTrackSize};
  info.fs = kTrackMove;

  uint32_t completed = trackRect(kDesktopWindow, space, &info);
  releasePresentationSpace(space);
  if (completed == 0) return 0;

  copyRect(anchor, &windowRect, &info.rclTrack);
  setWindowPos(window, kNoWindow, windowRect.xLeft, windowRect.yBottom, 0, 0, kSetMove);
  return 1;
}

uint32_t eitherZero(uint32_t first, uint32_t second) {
  return (first == 0 || second == 0) ? 1 : 0;
}

}  // namespace pell
