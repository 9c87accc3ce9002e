/*
 * Creates and releases the record that pixel access works from; it borrows the bitmap and its
 * header, so both must outlive it.
 */
#include "pell/toolkit/pixel_context.h"

namespace pell {

PixelContext* createPixelContext(PixelBuffer* pixels, const ImageHeader* header) {
  if (header == nullptr || pixels == nullptr) return nullptr;
  auto* context = static_cast<PixelContext*>(allocateBlock(sizeof(PixelContext)));
  if (context == nullptr) return nullptr;
  context->contextSize = kPixelContextSize;
  context->header = header;
  context->pixels = pixels;
  context->padBytes = static_cast<uint8_t>(rowPad(header));
  // Copied once, while getPixel reads the depth from the header at each call; a header changed
  // later to another width or depth needs a new context.
  context->rowStride = rowStride(*header);
  context->iterationLimit = 60;
  context->reMin = -0.3;
  context->reMax = 0.3;
  context->imMin = -0.3;
  context->imMax = 0.3;
  context->juliaRe = -0.64;
  context->juliaIm = -0.405;
  context->fractalMode = 1;
  return context;
}

uint32_t releasePixelContext(PixelContext* context) {
  if (context == nullptr) return 1;
  freeBlock(context);
  return 0;
}

uint32_t setPen(PixelContext* context, Point point) {
  context->penX = point.x;
  context->penY = point.y;
  return 0;
}

}  // namespace pell
