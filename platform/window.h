// Windows: an in-process model of a desktop and its windows (positions, sizes, owners and
// control identifiers, messages), the screen presentation space and a pluggable rectangle
// tracker that stands in for the user dragging an outline.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>
#include "pell/platform/export.h"

PELL_PUBLIC_API_BEGIN

namespace pell {

using AnchorBlock = uint32_t;  // the caller's anchor block; the model needs none
using WindowHandle = uint32_t;
using PresentationSpace = uint32_t;
constexpr WindowHandle kNoWindow = 0;
constexpr WindowHandle kDesktopWindow = 1;
constexpr PresentationSpace kNoPresentationSpace = 0;

// Edges run from xLeft to xRight and yBottom to yTop; y grows upwards.
struct Rect {
  int32_t xLeft = 0;
  int32_t yBottom = 0;
  int32_t xRight = 0;
  int32_t yTop = 0;
};

struct WindowPosition {
  int32_t x = 0;  // lower-left corner within the parent
  int32_t y = 0;
  int32_t cx = 0;  // width and height
  int32_t cy = 0;
};

struct TrackPoint {
  int32_t x = 0;
  int32_t y = 0;
};

// What the rectangle tracker is given: the outline at the start (and where it was dropped at
// the end), the area it may move in, and how it follows the pointer and the keys.
struct TrackInfo {
  int32_t cxBorder = 0;
  int32_t cyBorder = 0;
  int32_t cxGrid = 0;
  int32_t cyGrid = 0;
  int32_t cxKeyboard = 0;
  int32_t cyKeyboard = 0;
  Rect rclTrack;
  Rect rclBoundary;
  TrackPoint ptlMinTrackSize;
  TrackPoint ptlMaxTrackSize;
  int32_t fs = 0;
};

// Which edges of the outline follow the pointer; all four move it as a whole.
constexpr int32_t kTrackLeft = 0x1;
constexpr int32_t kTrackTop = 0x2;
constexpr int32_t kTrackRight = 0x4;
constexpr int32_t kTrackBottom = 0x8;
constexpr int32_t kTrackMove = kTrackLeft | kTrackTop | kTrackRight | kTrackBottom;

// setWindowPos flags.
constexpr uint32_t kSetSize = 0x1;
constexpr uint32_t kSetMove = 0x2;

// Resets the model: no windows but the desktop, which lies at (0, 0) with the given size,
// no presentation space held and no tracker installed.
void resetDesktop(int32_t width, int32_t height);

// A window of the given size at (x, y) in its parent, owned by `owner` and known to it by
// `id`. kNoWindow when the parent does not exist.
WindowHandle createWindow(WindowHandle parent, WindowHandle owner, uint16_t id, int32_t x,
                          int32_t y, int32_t cx, int32_t cy);
// Destroys the window and every window whose parent or owner it is. 0 when it existed.
uint32_t destroyWindow(WindowHandle window);

// The first window that `owner` owns with the control identifier `id`, or kNoWindow.
WindowHandle windowFromId(WindowHandle owner, uint16_t id);

// The window's own rectangle, (0, 0) to (width, height). 0 when the window exists.
uint32_t queryWindowRect(WindowHandle window, Rect* rect);
// The window's position within its parent and its size; the desktop's is (0, 0) and the
// screen size. 0 when the window exists.
uint32_t queryWindowPos(WindowHandle window, WindowPosition* position);
// Moves (kSetMove) and/or resizes (kSetSize) the window; other values are ignored.
// `insertBehind` is accepted for the z-order and not used by the model. 0 when it exists.
uint32_t setWindowPos(WindowHandle window, WindowHandle insertBehind, int32_t x, int32_t y,
                      int32_t cx, int32_t cy, uint32_t flags);

void copyRect(AnchorBlock anchor, Rect* target, const Rect* source);
void setRect(AnchorBlock anchor, Rect* rect, int32_t left, int32_t bottom, int32_t right,
             int32_t top);

// Messages: a window may have a procedure that answers them.
using MessageParam = uintptr_t;
using MessageResult = uintptr_t;
using WindowProcedure = std::function<MessageResult(WindowHandle window, uint32_t message,
                                                    MessageParam first, MessageParam second)>;

void setWindowProcedure(WindowHandle window, WindowProcedure procedure);
// Calls the window's procedure synchronously; 0 when the window does not exist or has no
// procedure.
MessageResult sendWindowMessage(WindowHandle window, uint32_t message, MessageParam first,
                                MessageParam second);

// The screen presentation space, covering the whole desktop; kNoPresentationSpace unless
// `desktop` is the desktop window. Each one must be released.
PresentationSpace getScreenPresentationSpace(WindowHandle desktop);
uint32_t releasePresentationSpace(PresentationSpace space);
int heldPresentationSpaces();  // test support: how many are not yet released

// The rectangle tracker: runs the user's drag of info->rclTrack and returns true with the
// dropped outline in info->rclTrack, or false when the user cancelled (rclTrack unchanged).
using RectangleTracker =
    std::function<bool(WindowHandle window, PresentationSpace space, TrackInfo& info)>;
// Installs the tracker (an empty one restores the default, which has no user and cancels).
void setRectangleTracker(RectangleTracker tracker);
// Runs the installed tracker. Non-zero when the drag was completed.
uint32_t trackRect(WindowHandle window, PresentationSpace space, TrackInfo* info);

// A scripted user for the tracker: each step drags the pointer, presses an arrow key some
// times, drops or cancels. The outline follows the record's rules: the edges named by fs,
// the grid, cxKeyboard / cyKeyboard per key press, the size limits and the boundary.
struct TrackStep {
  enum Kind { kDrag, kKeyLeft, kKeyRight, kKeyUp, kKeyDown, kDrop, kCancel };
  Kind kind = kDrop;
  int32_t dx = 0;  // the pointer's movement of a drag
  int32_t dy = 0;
  int32_t presses = 0;  // of an arrow key

  static TrackStep drag(int32_t dx, int32_t dy) { return {kDrag, dx, dy, 0}; }
  static TrackStep keys(Kind arrow, int32_t presses) { return {arrow, 0, 0, presses}; }
  static TrackStep drop() { return {kDrop, 0, 0, 0}; }
  static TrackStep cancel() { return {kCancel, 0, 0, 0}; }
};
// A script that ends without kDrop cancels.
RectangleTracker scriptedTracker(std::vector<TrackStep> steps);

}  // namespace pell

PELL_PUBLIC_API_END
