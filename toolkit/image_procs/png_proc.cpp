// PNG files, written and read through libpng over memory.
//
// Written: 1, 4 and 8 bits as colour type 3 with the same bit depth and a PLTE of 2^bits
// entries, 24 bits as colour type 2 at 8 bits per sample; no interlace; a picture placed away
// from its screen's corner (PicturePlace) gets an oFFs chunk in pixels, which reading takes
// back. PNG rows run top row first, so the standard form's bottom-up rows are handed over in
// reverse order.
//
// libpng reports every error by a long jump back to the function that armed it. Each such
// function keeps only plain data in its frame, so that the jump skips no destructor.
#include "pell/toolkit/image_procs/png_proc.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "pell/toolkit/image_header.h"
#include "pell/toolkit/image_read.h"
#include "pell/toolkit/image_procs/png_indexed_writer.h"
#include "pell/toolkit/image_procs/standard_form.h"

namespace pell {

namespace {

constexpr std::size_t kSignatureLength = 8;
// No chunk we keep is larger than a palette; this bounds what libpng reserves for one.
constexpr png_alloc_size_t kMaxChunkBytes = png_alloc_size_t{8} << 20;
// Deflate shrinks data at most about 1032 to 1, so a file that claims far more pixel data
// than that is a lie: it is refused before the rows are reserved. Small pictures always pass.
constexpr uint64_t kMaxInflation = 1100;
constexpr uint64_t kAlwaysPlausibleBytes = uint64_t{1} << 20;

// The reason behind one of libpng's error messages (which chunk errors prefix with the
// chunk's name), or behind one of ours.
Failure failureForMessage(const char* message) {
  auto says = [message](const char* part) { return std::strstr(message, part) != nullptr; };
  if (says("Not a PNG file") || says("corrupted by ASCII conversion"))
    return failureOf(FailureReason::kNotThisFormat);
  if (says("ends early") || says("Not enough image data"))
    return failureOf(FailureReason::kEndsEarly, "the PNG data is cut short");
  if (says("exceeds user limit"))
    return failureOf(FailureReason::kTooLarge, "a PNG wider or taller than 65535 pixels");
  if (says("chunk data is too large") || says("chunk cache is full"))
    return failureOf(FailureReason::kTooLarge, "a PNG chunk larger than is allowed");
  if (says("memory") || says("Memory")) return failureOf(FailureReason::kNoMemory);
  return failureOf(FailureReason::kDamaged, "the PNG data is damaged");
}

// Where the error handler leaves the reason: the first error counts.
struct PngTrap {
  Failure failure;
};

void onPngWarning(png_structp png, png_const_charp message);

[[noreturn]] void onPngError(png_structp png, png_const_charp message) {
  auto* trap = static_cast<PngTrap*>(png_get_error_ptr(png));
  if (trap != nullptr && !trap->failure) trap->failure = failureForMessage(message != nullptr ? message : "");
  png_longjmp(png, 1);
}
// Of the warnings, only a size past our limits says more than the error that follows it
// ("Invalid IHDR data").
void onPngWarning(png_structp png, png_const_charp message) {
  auto* trap = static_cast<PngTrap*>(png_get_error_ptr(png));
  if (trap != nullptr && !trap->failure && message != nullptr &&
      std::strstr(message, "exceeds user limit") != nullptr)
    trap->failure = failureForMessage(message);
}

png_structp createReader(PngTrap* trap) {
  return png_create_read_struct(PNG_LIBPNG_VER_STRING, trap, onPngError, onPngWarning);
}
png_structp createWriter(PngTrap* trap) {
  return png_create_write_struct(PNG_LIBPNG_VER_STRING, trap, onPngError, onPngWarning);
}

Failure trappedFailure(const PngTrap& trap) {
  return trap.failure ? trap.failure : failureOf(FailureReason::kDamaged, "the PNG data is damaged");
}

// ---- writing

struct OutputBytes {
  std::vector<uint8_t>* file;
  bool failed;
};

void appendBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<OutputBytes*>(png_get_io_ptr(png));
  try {
    out->file->insert(out->file->end(), data, data + length);
  } catch (...) {
    out->failed = true;
  }
  if (out->failed) png_error(png, "out of memory");
}
void flushNothing(png_structp) {}

struct PngLayout {
  uint32_t width;
  uint32_t height;
  uint32_t bitsPerPixel;  // 1, 4, 8 or 24
  png_color palette[kPaletteEntries];
  bool placed;  // written with an oFFs chunk, or read from one: left, top in pixels
  uint32_t left, top;
};

int encodePng(png_structp png, png_infop info, const PngLayout& layout,
              png_bytepp topDownRows) {
  if (setjmp(png_jmpbuf(png))) return 1;
  bool indexed = layout.bitsPerPixel <= 8;
  png_set_IHDR(png, info, layout.width, layout.height, indexed ? layout.bitsPerPixel : 8,
               indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (indexed) png_set_PLTE(png, info, layout.palette, 1 << layout.bitsPerPixel);
  if (layout.placed)
    png_set_oFFs(png, info, static_cast<png_int_32>(layout.left), static_cast<png_int_32>(layout.top), PNG_OFFSET_PIXEL);
  png_write_info(png, info);
  if (!indexed) png_set_bgr(png);  // the standard form keeps blue, green, red
  png_write_image(png, topDownRows);
  png_write_end(png, nullptr);
  return 0;
}

}  // namespace

Failure writePngThroughLibpng(const ImageHeader& header, const uint8_t* rows, std::vector<uint8_t>& file) {
  PngLayout layout{header.width(), header.height(), header.bitsPerPixel(), {}, false, 0, 0};
  if (uint8_t offset[kPngOffsetLength]; pngOffsetOf(header, offset)) {
    PicturePlace place;
    placedOffTheCorner(header, &place);
    layout = {layout.width, layout.height, layout.bitsPerPixel, {}, true, place.left, place.top};
  }
  uint32_t bits = layout.bitsPerPixel;
  uint64_t stride = rowStrideFor(layout.width, bits);
  for (std::size_t i = 0; bits <= 8 && i < (std::size_t{1} << bits); ++i) {
    PaletteEntry e = header.paletteEntry(i);
    layout.palette[i] = {e.red, e.green, e.blue};
  }
  std::vector<png_bytep> topDown;
  try {
    topDown.resize(layout.height);
  } catch (const std::bad_alloc&) {
    return failureOf(FailureReason::kNoMemory);
  }
  for (uint32_t y = 0; y < layout.height; ++y)
    topDown[y] = const_cast<png_bytep>(rows + (layout.height - 1 - y) * stride);

  file.clear();
  OutputBytes out{&file, false};
  PngTrap trap;
  png_structp png = createWriter(&trap);
  if (png == nullptr) return failureOf(FailureReason::kNoMemory);
  png_infop info = png_create_info_struct(png);
  Failure result = failureOf(FailureReason::kNoMemory);
  if (info != nullptr) {
    png_set_write_fn(png, &out, appendBytes, flushNothing);
    result = encodePng(png, info, layout, topDown.data()) == 0 ? Failure{} : trappedFailure(trap);
  }
  png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
  return result;
}

namespace {

Failure writePng(const uint8_t headerBytes[kStandardHeaderLength], const uint8_t* rows,
                 std::size_t rowBytes, const char*, std::vector<uint8_t>& file) {
  ImageHeader header;
  std::memcpy(header.bytes, headerBytes, kImageHeaderLength);
  if (Failure failure = checkStandardInput(header, rowBytes, depthsWrittenBy(kPngProc),
                                           "PNG is written from 1-, 4-, 8- and 24-bit pictures"))
    return failure;
  if (header.width() == 0 || header.height() == 0)
    return failureOf(FailureReason::kBadArgument, "PNG has no empty picture");
  // Palette pictures, the converter's own, go the fast way; 24-bit ones want libpng's filters.
  if (header.bitsPerPixel() <= 8) return writeIndexedPngWithLibdeflate(header, rows, file);
  return writePngThroughLibpng(header, rows, file);
}

// ---- reading

struct InputBytes {
  const uint8_t* data;
  std::size_t size;
  std::size_t at;
};

void takeBytes(png_structp png, png_bytep out, png_size_t length) {
  auto* in = static_cast<InputBytes*>(png_get_io_ptr(png));
  if (length > in->size - in->at) png_error(png, "the file ends early");
  std::memcpy(out, in->data + in->at, length);
  in->at += length;
}

// What the rows look like once libpng's transformations have run.
struct DecodedLayout {
  PngLayout picture;        // in the standard form's terms
  std::size_t pngRowBytes;  // one row as libpng delivers it
  bool unpackedIndexes;     // 1- or 2-bit indexes, delivered one per byte, to pack into 4
  int32_t flattenOnto;      // 0xRRGGBB: red, green, blue, alpha rows to flatten onto it; -1 none
  int paletteLength;
};

// Chooses the transformations that bring any PNG to 4, 8 or 24 bits: palette pictures keep
// their indexes, grey becomes indexes into a grey ramp, anything else blue, green, red.
void chooseTransformations(png_structp png, png_infop info, DecodedLayout* out) {
  int colourType = png_get_color_type(png, info);
  int depth = png_get_bit_depth(png, info);
  out->unpackedIndexes = false;
  out->flattenOnto = -1;
  out->paletteLength = 0;
  const int32_t flatten = flatteningColour();
  if (flatten >= 0 && ((colourType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0)) {
    // Every form with transparency arrives as red, green, blue, alpha at 8 bits.
    out->picture.bitsPerPixel = 24;
    out->flattenOnto = flatten;
    png_set_expand(png);
    if (depth == 16) png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    return;
  }
  if (colourType == PNG_COLOR_TYPE_PALETTE) {
    out->picture.bitsPerPixel = depth <= 4 ? 4 : 8;
    if (depth < 4) {
      png_set_packing(png);
      out->unpackedIndexes = true;
    }
    png_colorp palette = nullptr;
    if (png_get_PLTE(png, info, &palette, &out->paletteLength) == 0) out->paletteLength = 0;
    for (int i = 0; i < out->paletteLength && i < static_cast<int>(kPaletteEntries); ++i)
      out->picture.palette[i] = palette[i];
  } else if (colourType == PNG_COLOR_TYPE_GRAY) {
    out->picture.bitsPerPixel = 8;
    if (depth == 16) png_set_strip_16(png);
    if (depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    out->paletteLength = static_cast<int>(kPaletteEntries);
    for (int i = 0; i < out->paletteLength; ++i) {
      auto level = static_cast<png_byte>(i);
      out->picture.palette[i] = {level, level, level};
    }
  } else {
    out->picture.bitsPerPixel = 24;
    if (depth == 16) png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
  }
}

int readPngLayout(png_structp png, png_infop info, DecodedLayout* out) {
  if (setjmp(png_jmpbuf(png))) return 1;
  png_read_info(png, info);
  out->picture.width = png_get_image_width(png, info);
  out->picture.height = png_get_image_height(png, info);
  chooseTransformations(png, info, out);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  out->pngRowBytes = png_get_rowbytes(png, info);
  png_int_32 x = 0, y = 0;
  int unit = 0;
  out->picture.placed = png_get_oFFs(png, info, &x, &y, &unit) != 0 && unit == PNG_OFFSET_PIXEL && x >= 0 &&
                        y >= 0 && x <= static_cast<png_int_32>(kMaxImageSide) && y <= static_cast<png_int_32>(kMaxImageSide);
  out->picture.left = static_cast<uint32_t>(x);
  out->picture.top = static_cast<uint32_t>(y);
  return 0;
}

int readPngRows(png_structp png, png_bytepp topDownRows) {
  if (setjmp(png_jmpbuf(png))) return 1;
  png_read_image(png, topDownRows);
  return 0;
}

// The size is within the standard form and the limit, and the file can hold that much.
Failure judgeSize(const DecodedLayout& layout, std::size_t fileSize) {
  const PngLayout& p = layout.picture;
  if (p.width == 0 || p.height == 0)
    return failureOf(FailureReason::kDamaged, "a PNG of no pixels");
  if (Failure f = judgeClaimedSize(p.width, p.height, p.bitsPerPixel)) return f;
  uint64_t rawBytes = (uint64_t{layout.pngRowBytes} + 1) * p.height;
  if (rawBytes <= kAlwaysPlausibleBytes || rawBytes / kMaxInflation <= fileSize) return {};
  return failureOf(FailureReason::kDamaged, "the PNG claims far more pixels than its data can hold");
}

void fillStandardHeader(const PngLayout& p, int paletteLength, uint8_t out[kStandardHeaderLength]) {
  ImageHeader h;
  startStandardHeader(&h, p.width, p.height, static_cast<uint16_t>(p.bitsPerPixel));
  for (int i = 0; i < paletteLength; ++i)
    h.setPaletteEntry(i, {p.palette[i].blue, p.palette[i].green, p.palette[i].red, 0});
  // An offset in pixels places the picture; the screen it sits on is not told.
  if (p.placed)
    setPicturePlace(&h, {0, 0, static_cast<uint16_t>(p.left), static_cast<uint16_t>(p.top), static_cast<uint16_t>(p.width),
                         static_cast<uint16_t>(p.height)});
  std::memcpy(out, h.bytes, kImageHeaderLength);
}

// 1- and 2-bit indexes, one per byte, into 4-bit pairs.
void packIndexRows(const std::vector<uint8_t>& unpacked, std::size_t unpackedStride,
                   const PngLayout& p, std::vector<uint8_t>& rows) {
  uint64_t stride = rowStrideFor(p.width, 4);
  for (uint32_t y = 0; y < p.height; ++y) {
    const uint8_t* in = unpacked.data() + y * unpackedStride;
    uint8_t* out = rows.data() + (p.height - 1 - y) * stride;
    for (uint32_t x = 0; x < p.width; ++x)
      out[x / 2] |= static_cast<uint8_t>((in[x] & 0x0F) << ((x & 1) ? 0 : 4));
  }
}

// Red, green, blue, alpha rows blended over the colour, straight alpha, as blue, green, red.
void flattenRows(const std::vector<uint8_t>& rgba, std::size_t rgbaStride, const PngLayout& p, uint32_t colour,
                 std::vector<uint8_t>& rows) {
  const uint64_t stride = rowStrideFor(p.width, 24);
  const uint32_t under[3] = {colour >> 16 & 0xFF, colour >> 8 & 0xFF, colour & 0xFF};
  for (uint32_t y = 0; y < p.height; ++y) {
    const uint8_t* in = rgba.data() + y * rgbaStride;
    uint8_t* out = rows.data() + (p.height - 1 - y) * stride;
    for (uint32_t x = 0; x < p.width; ++x, in += 4, out += 3) {
      const uint32_t a = in[3];
      for (int c = 0; c < 3; ++c) out[2 - c] = static_cast<uint8_t>((in[c] * a + under[c] * (255 - a) + 127) / 255);
    }
  }
}

Failure decodeRows(png_structp png, const DecodedLayout& layout, const PngTrap& trap,
                   std::vector<uint8_t>& rows) {
  const PngLayout& p = layout.picture;
  uint64_t stride = rowStrideFor(p.width, p.bitsPerPixel);
  const bool staged = layout.unpackedIndexes || layout.flattenOnto >= 0;  // rows read apart, then converted
  std::vector<uint8_t> unpacked;
  std::vector<png_bytep> topDown;
  try {
    rows.assign(stride * p.height, 0);
    topDown.resize(p.height);
    if (staged) unpacked.assign(layout.pngRowBytes * p.height, 0);
  } catch (const std::bad_alloc&) {
    return failureOf(FailureReason::kNoMemory);
  }
  if (staged) {
    for (uint32_t y = 0; y < p.height; ++y) topDown[y] = unpacked.data() + y * layout.pngRowBytes;
  } else {
    if (layout.pngRowBytes > stride)  // libpng would write past the row
      return failureOf(FailureReason::kDamaged, "the PNG rows are longer than its size gives");
    for (uint32_t y = 0; y < p.height; ++y) topDown[y] = rows.data() + (p.height - 1 - y) * stride;
  }
  if (readPngRows(png, topDown.data()) != 0) return trappedFailure(trap);
  if (layout.unpackedIndexes) packIndexRows(unpacked, layout.pngRowBytes, p, rows);
  if (layout.flattenOnto >= 0) {
    if (layout.pngRowBytes < 4 * std::size_t{p.width}) return failureOf(FailureReason::kDamaged, "the PNG rows are shorter than its size gives");
    flattenRows(unpacked, layout.pngRowBytes, p, static_cast<uint32_t>(layout.flattenOnto), rows);
  }
  return {};
}

bool identifyPng(const uint8_t* head, std::size_t headLength, uint64_t, const char*) {
  return headLength >= kSignatureLength && png_sig_cmp(head, 0, kSignatureLength) == 0;
}

Failure readPng(const uint8_t* file, std::size_t size, const char*,
                uint8_t header[kStandardHeaderLength], std::vector<uint8_t>& rows) {
  if (!identifyPng(file, size, size, nullptr)) return failureOf(FailureReason::kNotThisFormat);
  InputBytes in{file, size, 0};
  PngTrap trap;
  png_structp png = createReader(&trap);
  if (png == nullptr) return failureOf(FailureReason::kNoMemory);
  png_infop info = png_create_info_struct(png);
  Failure result = failureOf(FailureReason::kNoMemory);
  DecodedLayout layout{};
  if (info != nullptr) {
    png_set_read_fn(png, &in, takeBytes);
    png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
    png_set_chunk_malloc_max(png, kMaxChunkBytes);
    // Only IHDR, PLTE, tRNS, IDAT and IEND are read; text, profiles, suggested palettes and
    // the rest are skipped unread. libpng would otherwise reserve what a text chunk claims
    // (its size limit is only a warning when reading) and inflate compressed text.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    // oFFs too, nine bytes that say where the picture sits.
    static const png_byte kOffsetChunk[] = {'o', 'F', 'F', 's', '\0'};
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_AS_DEFAULT, kOffsetChunk, 1);
    result = readPngLayout(png, info, &layout) == 0 ? judgeSize(layout, size) : trappedFailure(trap);
    if (!result) result = decodeRows(png, layout, trap, rows);
    if (!result) fillStandardHeader(layout.picture, layout.paletteLength, header);
  }
  png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
  if (result) rows.clear();
  return result;
}

}  // namespace

const ImageProcedure& pngProcedure() {
  static const ImageProcedure procedure{kPngProc, kMediaTypeImage,
                                        kCanReadTranslated | kCanWriteTranslated, identifyPng,
                                        readPng, writePng, nullptr};
  return procedure;
}

}  // namespace pell
