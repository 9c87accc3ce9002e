// The browser page's road through the toolkit. A TQF16 file's bytes become the picture that
// pellcvt would write (the silent pipeline: decode, merge the planes, crop); the page draws it and
// offers it as PNG or BMP, made by the project's writers. The page holds each picture by the
// address that pellOpenPicture returns and asks about it through the calls below.
#include <emscripten/emscripten.h>

#include <cstring>
#include <new>
#include <vector>

#include "pell/decode/convert_source.h"
#include "pell/services/whole_file.h"
#include "pell/toolkit/image_header.h"
#include "pell/toolkit/image_procs/image_procs.h"
#include "pell/toolkit/image_procs/standard_form.h"
#include "pell/toolkit/screen_proportions.h"
#include "pell/web/canvas_pixels.h"
#include "pell/web/indexed_png.h"

namespace pell {

namespace {

// The file formats the page offers, by the number the page passes.
enum WebFormat : int32_t { kWebPng = 0, kWebBmp = 1 };

// The failures the page tells with the toolkit's words, by the number the page passes.
enum WebReason : int32_t { kWebNoMemory = 1 };

// Width and height in pixels, then the rectangle on the screen in pixels, counted from the
// screen's top-left corner: left, top, right, bottom (the last two just past the picture).
enum Fact { kWidth, kHeight, kLeft, kTop, kRight, kBottom, kFactCount };

struct WebPicture {
  ImageHeader header{};
  PixelBufferOwner pixels;
  const char* failure = nullptr;  // why there is no picture
  int32_t facts[kFactCount] = {};
  uint8_t palette[16 * 3] = {};         // red, green, blue of each colour, as the header holds them
  std::vector<uint8_t> output;          // the rows or the file last made for the page
  const char* outputFailure = nullptr;  // why the last file could not be written
};

void noteFacts(WebPicture* picture, const SourceRect& rect) {
  const ImageHeader& h = picture->header;
  picture->facts[kWidth] = static_cast<int32_t>(h.width());
  picture->facts[kHeight] = static_cast<int32_t>(h.height());
  picture->facts[kLeft] = rect.left;
  picture->facts[kTop] = static_cast<int32_t>(kScreenLines) - rect.rowEnd;
  picture->facts[kRight] = rect.right;
  picture->facts[kBottom] = static_cast<int32_t>(kScreenLines) - rect.rowBegin;
  for (int i = 0; i < 16; ++i) {
    PaletteEntry e = h.paletteEntry(i);
    picture->palette[3 * i] = e.red;
    picture->palette[3 * i + 1] = e.green;
    picture->palette[3 * i + 2] = e.blue;
  }
}

}  // namespace

extern "C" {

// A block for a file's bytes, with the same zero bytes behind them that loadWholeFile
// leaves; null when there is no memory for it.
EMSCRIPTEN_KEEPALIVE uint8_t* pellReserve(uint32_t byteCount) {
  if (byteCount > UINT32_MAX - kLoadSlack) return nullptr;
  return static_cast<uint8_t*>(allocateBlock(std::size_t{byteCount} + kLoadSlack));
}

EMSCRIPTEN_KEEPALIVE void pellRelease(uint8_t* block) { freeBlock(block); }

// How much of a file the page reads: the longest that a TQF16 picture can use.
EMSCRIPTEN_KEEPALIVE uint32_t pellLongestUsefulFile() { return kTqf16LongestUsefulFile; }

// A picture for the file's bytes, which stay the caller's; null only when there is no
// memory for the record. A file that holds no picture gives a record with its failure.
EMSCRIPTEN_KEEPALIVE WebPicture* pellOpenPicture(const uint8_t* source, uint32_t byteCount) {
  auto* picture = new (std::nothrow) WebPicture;
  if (picture == nullptr) return nullptr;
  SourceRect rect{};
  Failure failure;
  picture->pixels.reset(convertSourceQuietly(source, byteCount, &picture->header, &rect,
                                             PaletteScale::kTimes16, &failure));
  if (!picture->pixels)
    picture->failure = failure.text != nullptr ? failure.text : kBrokenSourceReason;
  else
    noteFacts(picture, rect);
  return picture;
}

// The words for a failure the page meets on its own side (kWebNoMemory), worded as pelltool
// words them.
EMSCRIPTEN_KEEPALIVE const char* pellReasonText(int32_t) { return describeFailureReason(FailureReason::kNoMemory); }

EMSCRIPTEN_KEEPALIVE void pellClosePicture(WebPicture* picture) { delete picture; }

// Null when the picture is there, otherwise why it is not.
EMSCRIPTEN_KEEPALIVE const char* pellPictureFailure(const WebPicture* picture) {
  return picture->failure;
}

EMSCRIPTEN_KEEPALIVE const int32_t* pellPictureFacts(const WebPicture* picture) {
  return picture->facts;
}

EMSCRIPTEN_KEEPALIVE const uint8_t* pellPicturePalette(const WebPicture* picture) {
  return picture->palette;
}

// The picture's pixels for a canvas (see drawRgba), its lines repeated to the old screen's
// proportions when `aspect` is not 0; pellOutputLength tells the byte count. Null when it
// cannot be made.
EMSCRIPTEN_KEEPALIVE const uint8_t* pellDrawPicture(WebPicture* picture, int32_t aspect) {
  if (!picture->pixels) return nullptr;
  picture->output.clear();
  if (aspect == 0)
    return drawRgba(picture->pixels.get(), picture->header, picture->output)
               ? picture->output.data()
               : nullptr;
  ImageHeader stretchedHeader{};
  PixelBufferOwner stretched(
      stretchRowsForAspect(picture->pixels.get(), &picture->header, &stretchedHeader));
  if (!stretched) return nullptr;
  return drawRgba(stretched.get(), stretchedHeader, picture->output) ? picture->output.data()
                                                                     : nullptr;
}

// The picture made smaller for a thumbnail (see drawReducedRgba), without the stretch: the
// page stretches thumbnails as it shows them. Null when it cannot be made.
EMSCRIPTEN_KEEPALIVE const uint8_t* pellDrawThumbnail(WebPicture* picture, uint32_t width,
                                                      uint32_t height) {
  if (!picture->pixels) return nullptr;
  picture->output.clear();
  return drawReducedRgba(picture->pixels.get(), picture->header, width, height, picture->output)
             ? picture->output.data()
             : nullptr;
}

// The picture as a file of the format (kWebPng or kWebBmp), exactly as its writer makes it;
// pellOutputLength tells the byte count. Null when it cannot be written.
EMSCRIPTEN_KEEPALIVE const uint8_t* pellEncodePicture(WebPicture* picture, int32_t format) {
  if (!picture->pixels) return nullptr;
  decltype(ImageProcedure::write) write = format == kWebPng   ? writeIndexedPngWithFixedCodes
                                          : format == kWebBmp ? bitmapProcedure().write
                                                              : nullptr;
  if (write == nullptr) return nullptr;
  const std::size_t rowBytes = std::size_t{picture->header.height()} * rowStride(picture->header);
  picture->output.clear();
  picture->outputFailure =
      write(picture->header.bytes, picture->pixels.get(), rowBytes, nullptr, picture->output).text;
  return picture->outputFailure == nullptr ? picture->output.data() : nullptr;
}

// Why pellEncodePicture could not write the file it was last asked for.
EMSCRIPTEN_KEEPALIVE const char* pellOutputFailure(const WebPicture* picture) {
  return picture->outputFailure;
}

EMSCRIPTEN_KEEPALIVE uint32_t pellOutputLength(const WebPicture* picture) {
  return static_cast<uint32_t>(picture->output.size());
}

}  // extern "C"

}  // namespace pell
