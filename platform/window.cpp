/*
 * Models a desktop in memory: windows are records in a map, and nothing is drawn. Calls find their
 * record by handle in one static Desktop, which also holds the screen spaces handed out and the
 * installed rectangle tracker. Messages go straight to a window's procedure, and trackRect passes
 * control to the tracker. scriptedTracker builds one that plays drag and key steps, changing an
 * outline that reaches the caller only on a drop.
 */
#include "pell/platform/window.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

namespace pell {

namespace {

struct Window {
  WindowHandle parent = kNoWindow;
  WindowHandle owner = kNoWindow;
  uint16_t id = 0;
  WindowPosition position;
  WindowProcedure procedure;
};

// The model is used from the caller's one thread, like the windowing it stands in for.
struct Desktop {
  int32_t width = 1024;
  int32_t height = 768;
  std::map<WindowHandle, Window> windows;
  // Starts past the desktop's handle, so no created window can share it.
  WindowHandle nextWindow = kDesktopWindow + 1;
  std::set<PresentationSpace> spaces;
  PresentationSpace nextSpace = 1;
  RectangleTracker tracker;
};

Desktop& desktop() {
  static Desktop state;
  return state;
}

// The desktop has no record here and gives null, so callers that accept it test for kDesktopWindow
// first. The pointer holds until that window is destroyed.
Window* findWindow(WindowHandle window) {
  auto& windows = desktop().windows;
  auto it = windows.find(window);
  return it == windows.end() ? nullptr : &it->second;
}

int32_t snapToGrid(int32_t delta, int32_t grid) {
  // Division rounds toward zero: with a grid of 8, 13 becomes 8 and -13 becomes -8. A grid of 0 or
  // 1 leaves the distance alone.
  return grid > 1 ? delta / grid * grid : delta;
}

// Keeps [low, high] inside [min, max] by shifting it; a span wider than the range starts at min.
void shiftInto(int32_t& low, int32_t& high, int32_t min, int32_t max) {
  // The upper limit goes first so that the lower one wins. In 0 to 100, the span 90 to 110 becomes
  // 80 to 100, while 0 to 150 is pushed to -50 and then back to 0.
  if (high > max) {
    low -= high - max;
    high = max;
  }
  if (low < min) {
    high += min - low;
    low = min;
  }
}

// Moves the edges that `fs` names by (dx, dy), within the size limits and the boundary.
void moveOutline(Rect& outline, const TrackInfo& info, int32_t dx, int32_t dy) {
  // All bits of kTrackMove must be set; with only some of them the edges are handled singly below.
  // A move keeps the size and ignores the track size limits.
  if ((info.fs & kTrackMove) == kTrackMove) {
    outline.xLeft += dx;
    outline.xRight += dx;
    outline.yBottom += dy;
    outline.yTop += dy;
    shiftInto(outline.xLeft, outline.xRight, info.rclBoundary.xLeft, info.rclBoundary.xRight);
    shiftInto(outline.yBottom, outline.yTop, info.rclBoundary.yBottom, info.rclBoundary.yTop);
    return;
  }
  const Rect& bound = info.rclBoundary;
  auto clampEdge = [](int32_t value, int32_t low, int32_t high) {
    // The low limit is applied last, so it wins when the limits contradict each other.
    return std::max(low, std::min(value, high));
  };
  int32_t minX = info.ptlMinTrackSize.x, maxX = info.ptlMaxTrackSize.x;
  int32_t minY = info.ptlMinTrackSize.y, maxY = info.ptlMaxTrackSize.y;
  // Each edge is limited by the opposite one. With xRight 100, sizes 10 to 60 and a boundary at 0,
  // xLeft may lie from 40 to 90, so a pull to 20 stops at 40.
  if (info.fs & kTrackLeft)
    outline.xLeft = clampEdge(outline.xLeft + dx, std::max(bound.xLeft, outline.xRight - maxX),
                              outline.xRight - minX);
  if (info.fs & kTrackRight)
    outline.xRight = clampEdge(outline.xRight + dx, outline.xLeft + minX,
                               std::min(bound.xRight, outline.xLeft + maxX));
  if (info.fs & kTrackBottom)
    outline.yBottom = clampEdge(outline.yBottom + dy, std::max(bound.yBottom, outline.yTop - maxY),
                                outline.yTop - minY);
  if (info.fs & kTrackTop)
    outline.yTop = clampEdge(outline.yTop + dy, outline.yBottom + minY,
                             std::min(bound.yTop, outline.yBottom + maxY));
}

bool playScript(const std::vector<TrackStep>& steps, TrackInfo& info) {
  // Steps work on a copy, so a cancelled script leaves info.rclTrack as it was.
  Rect outline = info.rclTrack;
  for (const TrackStep& step : steps) {
    switch (step.kind) {
      case TrackStep::kDrag:
        // Only drags snap to the grid; key steps move by the keyboard increments as they are.
        moveOutline(outline, info, snapToGrid(step.dx, info.cxGrid),
                    snapToGrid(step.dy, info.cyGrid));
        break;
      case TrackStep::kKeyLeft:
        moveOutline(outline, info, -step.presses * info.cxKeyboard, 0);
        break;
      case TrackStep::kKeyRight:
        moveOutline(outline, info, step.presses * info.cxKeyboard, 0);
        break;
      case TrackStep::kKeyUp:
        moveOutline(outline, info, 0, step.presses * info.cyKeyboard);
        break;
      case TrackStep::kKeyDown:
        moveOutline(outline, info, 0, -step.presses * info.cyKeyboard);
        break;
      case TrackStep::kDrop:
        info.rclTrack = outline;
        return true;
      case TrackStep::kCancel:
        return false;
    }
  }
  // A script that ends without a drop counts as cancelled.
  return false;
}

void destroyTree(WindowHandle window) {
  auto& windows = desktop().windows;
  // Erased before its dependants are sought, so windows that refer to each other in a circle
  // cannot recurse forever.
  windows.erase(window);
  // Handles are collected first because the recursion erases from the map being walked. One
  // already gone by its turn is harmless: erasing it again does nothing.
  std::vector<WindowHandle> dependants;
  for (const auto& [handle, w] : windows)
    if (w.parent == window || w.owner == window) dependants.push_back(handle);
  for (WindowHandle handle : dependants) destroyTree(handle);
}

}  // namespace

// The handle counters run on, so handles from before the reset stay unknown instead of naming new
// windows.
void resetDesktop(int32_t width, int32_t height) {
  Desktop& state = desktop();
  state.width = width;
  state.height = height;
  state.windows.clear();
  state.spaces.clear();
  state.tracker = nullptr;
}

WindowHandle createWindow(WindowHandle parent, WindowHandle owner, uint16_t id, int32_t x,
                          int32_t y, int32_t cx, int32_t cy) {
  // The parent must be the desktop or an existing window; the owner is stored unchecked.
  if (parent != kDesktopWindow && findWindow(parent) == nullptr) return kNoWindow;
  try {
    Desktop& state = desktop();
    WindowHandle handle = state.nextWindow++;
    state.windows[handle] = Window{parent, owner, id, WindowPosition{x, y, cx, cy}, {}};
    return handle;
  } catch (...) {
    return kNoWindow;
  }
}

uint32_t destroyWindow(WindowHandle window) {
  if (findWindow(window) == nullptr) return 1;
  destroyTree(window);
  return 0;
}

WindowHandle windowFromId(WindowHandle owner, uint16_t id) {
  // The map is ordered by handle, so the lowest matching handle is returned.
  for (const auto& [handle, w] : desktop().windows)
    if (w.owner == owner && w.id == id) return handle;
  return kNoWindow;
}

uint32_t queryWindowRect(WindowHandle window, Rect* rect) {
  WindowPosition position;
  if (rect == nullptr || queryWindowPos(window, &position) != 0) return 1;
  *rect = Rect{0, 0, position.cx, position.cy};
  return 0;
}

uint32_t queryWindowPos(WindowHandle window, WindowPosition* position) {
  if (position == nullptr) return 1;
  if (window == kDesktopWindow) {
    *position = WindowPosition{0, 0, desktop().width, desktop().height};
    return 0;
  }
  const Window* w = findWindow(window);
  if (w == nullptr) return 1;
  *position = w->position;
  return 0;
}

uint32_t setWindowPos(WindowHandle window, WindowHandle /*insertBehind*/, int32_t x, int32_t y,
                      int32_t cx, int32_t cy, uint32_t flags) {
  Window* w = findWindow(window);
  if (w == nullptr) return 1;
  // Without either flag the call changes nothing and still succeeds.
  if (flags & kSetMove) {
    w->position.x = x;
    w->position.y = y;
  }
  if (flags & kSetSize) {
    w->position.cx = cx;
    w->position.cy = cy;
  }
  return 0;
}

void copyRect(AnchorBlock /*anchor*/, Rect* target, const Rect* source) {
  if (target != nullptr && source != nullptr) *target = *source;
}

void setRect(AnchorBlock /*anchor*/, Rect* rect, int32_t left, int32_t bottom, int32_t right,
             int32_t top) {
  if (rect != nullptr) *rect = Rect{left, bottom, right, top};
}

void setWindowProcedure(WindowHandle window, WindowProcedure procedure) {
  if (Window* w = findWindow(window)) w->procedure = std::move(procedure);
}

MessageResult sendWindowMessage(WindowHandle window, uint32_t message, MessageParam first,
                                MessageParam second) {
  const Window* w = findWindow(window);
  // 0 also stands for an unknown window, a missing procedure and one that threw.
  if (w == nullptr || !w->procedure) return 0;
  try {
    // A copy: the procedure may change or destroy its own window.
    WindowProcedure procedure = w->procedure;
    return procedure(window, message, first, second);
  } catch (...) {
    return 0;
  }
}

PresentationSpace getScreenPresentationSpace(WindowHandle desktopWindow) {
  if (desktopWindow != kDesktopWindow) return kNoPresentationSpace;
  try {
    Desktop& state = desktop();
    // Each call hands out a new space, which heldPresentationSpaces counts until it is released.
    PresentationSpace space = state.nextSpace++;
    state.spaces.insert(space);
    return space;
  } catch (...) {
    return kNoPresentationSpace;
  }
}

uint32_t releasePresentationSpace(PresentationSpace space) {
  return desktop().spaces.erase(space) == 1 ? 0 : 1;
}

int heldPresentationSpaces() { return static_cast<int>(desktop().spaces.size()); }

void setRectangleTracker(RectangleTracker tracker) { desktop().tracker = std::move(tracker); }

uint32_t trackRect(WindowHandle window, PresentationSpace space, TrackInfo* info) {
  // A reference, not a copy: the running tracker must not call setRectangleTracker or
  // resetDesktop, which would replace it during its own call.
  RectangleTracker& tracker = desktop().tracker;
  if (info == nullptr || !tracker) return 0;
  try {
    return tracker(window, space, *info) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

RectangleTracker scriptedTracker(std::vector<TrackStep> steps) {
  // The steps live in the returned function and are not used up, so each call plays them from the
  // start.
  return [steps = std::move(steps)](WindowHandle, PresentationSpace, TrackInfo& info) {
    return playScript(steps, info);
  };
}

}  // namespace pell
