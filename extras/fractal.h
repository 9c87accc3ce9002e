// Julia and Mandelbrot sets drawn over the bitmap behind a pixel context: a pixel whose
// orbit escapes is lightened towards white, the more the sooner it escapes; a pixel whose
// orbit stays bounded keeps its colour. The window, the Julia constant, the iteration limit
// and the mode are the context's fields.
#pragma once
#include <cstdint>

#include "pell/toolkit/pixel_context.h"
#include "pell/platform/export.h"

PELL_PUBLIC_API_BEGIN

namespace pell {

constexpr uint16_t kFractalJulia = 1;
constexpr uint16_t kFractalMandelbrot = 2;

// Draws the set that the context's fractalMode names (any other mode draws nothing) and
// returns 0. The context's colour is left at the last colour written. The working values
// live in the call, so renderings of different contexts may run side by side.
uint32_t renderFractal(PixelContext* context);

// Moves each of the three bytes of `a` towards the same byte of `b` by weight / 256:
// a + (b - a) * weight / 256, truncated towards zero. Bits 24-31 of the result are zero.
uint32_t blendColour(uint32_t a, uint32_t b, uint8_t weight);

// The lightening weight of an escape in iteration `iteration`: 255 - 256 * i / limit,
// falling towards 0; an escape in the last iteration (i = limit) gets 0.
uint8_t escapeWeight(uint32_t iteration, uint32_t limit);

}  // namespace pell

PELL_PUBLIC_API_END
