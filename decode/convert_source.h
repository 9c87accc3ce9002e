// The conversion pipeline: decode, merge the planes, cut out the picture rectangle, a strip
// of byte columns at a time (the full screen is never made). The steps print nothing;
// convertSource and cropToRect, which the converter's console shows, add the "Top" and "Btm"
// lines.
#pragma once
#include <cstdint>

#include "pell/decode/plane_merge.h"
#include "pell/decode/tqf16_decoder.h"
#include "pell/toolkit/image_header.h"
#include "pell/platform/export.h"

PELL_PUBLIC_API_BEGIN

namespace pell {

// What a user is told about a source that is refused for no reason known: the words every
// front that says why (pelltool, the browser page) falls back on.
inline constexpr char kBrokenSourceReason[] = "not a TQF16 picture, or a broken one";

// A new bitmap of the picture with `header` filled, or null when the source cannot be
// decoded or no memory was had. `rect`, when given, receives the picture's rectangle once
// the source has been decoded (and is left alone when it could not be); the header carries
// it too, as the picture's place on the screen (PicturePlace). `scale` turns the palette's
// levels into colours (times 16 unless asked otherwise).
PixelBuffer* convertSourceQuietly(const uint8_t* source, uint32_t byteCount,
                                  ImageHeader* header, SourceRect* rect = nullptr,
                                  PaletteScale scale = PaletteScale::kTimes16);

// The same, with the reason for a null in `failure`: the decoder's refusal of the source
// (kTqf16HeaderCut, kTqf16RectInverted, ...), or kNoMemory for a source that decoded but
// whose picture found no memory. No failure when a picture is returned.
PixelBuffer* convertSourceQuietly(const uint8_t* source, uint32_t byteCount, ImageHeader* header,
                                  SourceRect* rect, PaletteScale scale, Failure* failure);

// Copies the rectangle out of the full bitmap, pixel by pixel, into a new bitmap that
// `target` describes, which also carries the rectangle's place on the full bitmap
// (PicturePlace). A rectangle outside the full bitmap gives null.
PixelBuffer* cropToRectQuietly(const PixelBuffer* fullPixels, const ImageHeader* fullHeader,
                               const SourceRect* rect, ImageHeader* target);

// The same, printing "Top %d" and "Btm %d" (the rectangle's first and end rows) once the
// crop is reached.
PixelBuffer* convertSource(const uint8_t* source, uint32_t byteCount, ImageHeader* header);
PixelBuffer* cropToRect(PixelBuffer* fullPixels, const ImageHeader* fullHeader,
                        const SourceRect* rect, ImageHeader* target);

}  // namespace pell

PELL_PUBLIC_API_END
