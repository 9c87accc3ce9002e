// Moving a window by dragging its outline, and a small two-value check.
#pragma once
#include <cstdint>

#include "pell/platform/window.h"
#include "pell/platform/export.h"

PELL_PUBLIC_API_BEGIN

namespace pell {

// Lets the user drag the window's outline (mouse or arrow keys, 8 pixels a press) within the
// desktop and moves the window's lower-left corner to where the outline was dropped, keeping
// its size. 1 when moved; 0 when the user cancelled (the window stays where it was).
uint32_t trackWindowMove(AnchorBlock anchor, WindowHandle window);

// 1 when either value is 0, else 0.
uint32_t eitherZero(uint32_t first, uint32_t second);

}  // namespace pell

PELL_PUBLIC_API_END
