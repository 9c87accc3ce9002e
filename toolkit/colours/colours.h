// The colour steps, all of them: a picture as 24-bit colour, scaled by area average, and
// brought to 16 colours of 4-bit levels: exactly when it has at most 16 colours on levels,
// otherwise by choosing 16 of the 4096 level colours and mapping every pixel to them, with or
// without dithering.
#pragma once

#include "pell/toolkit/colours/exact_colours.h"
#include "pell/toolkit/colours/levels.h"
#include "pell/toolkit/colours/palette_choice.h"
#include "pell/toolkit/colours/palette_mapping.h"
#include "pell/toolkit/colours/rgb_image.h"
#include "pell/toolkit/colours/scaling.h"
#include "pell/platform/export.h"

PELL_PUBLIC_API_BEGIN

PELL_PUBLIC_API_END
