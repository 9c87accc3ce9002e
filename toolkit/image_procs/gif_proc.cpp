// GIF files through giflib.
//
// Written from 1-, 4- and 8-bit palette pictures: one image covering the whole screen, a
// global colour table of 2, 16 or 256 entries, no extensions but for a picture placed away
// from its screen's corner (placedOffTheCorner) an application block that tells its place.
// Read: the first image, to 8 bits, with its local colour table or else the global one (a grey
// ramp when the file has neither). The picture is the logical screen, widened when the first
// image reaches past it; what the image leaves uncovered is the background colour, and the
// image's place on it goes with the rows (or the place our application block tells, for an
// image that covers its screen). The transparent index keeps its colour, or takes the colour
// reads flatten onto (FlattenTransparency, image_read.h).
//
// The image is decoded line by line straight into the rows, so nothing but the picture is
// allocated; sizes are checked before that.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

#include <gif_lib.h>

#include "pell/toolkit/image_header.h"
#include "pell/toolkit/image_procs/gif_lzw.h"
#include "pell/toolkit/image_procs/gif_writer.h"
#include "pell/toolkit/image_procs/image_procs.h"
#include "pell/toolkit/image_procs/standard_form.h"
#include "pell/toolkit/image_read.h"

namespace pell {

namespace {

// The application block that tells a picture's place: its identifier and authentication
// code, then one sub-block of screen width, screen height, left, top, width and height, 16
// bits each, little-endian.
constexpr uint8_t kGifPlaceIdentifier[11] = {'P', 'E', 'L', 'L', 'T', 'O', 'O', 'L', 'P', 'L', 'C'};
constexpr int kGifPlaceLength = 12;

struct MemorySource {
  const uint8_t* bytes;
  std::size_t size;
  std::size_t at;
};

int readFromMemory(GifFileType* gif, GifByteType* buffer, int count) {
  auto* source = static_cast<MemorySource*>(gif->UserData);
  std::size_t take = std::min(source->size - source->at, static_cast<std::size_t>(count));
  std::memcpy(buffer, source->bytes + source->at, take);
  source->at += take;
  return static_cast<int>(take);
}

int writeToVector(GifFileType* gif, const GifByteType* bytes, int count) {
  auto* file = static_cast<std::vector<uint8_t>*>(gif->UserData);
  try {
    file->insert(file->end(), bytes, bytes + count);
  } catch (const std::bad_alloc&) {
    return 0;  // giflib takes a short write as a failure
  }
  return count;
}

// The reason behind one of giflib's error codes.
Failure failureForGifError(int error) {
  switch (error) {
    case D_GIF_ERR_NOT_GIF_FILE: return failureOf(FailureReason::kNotThisFormat);
    case D_GIF_ERR_READ_FAILED:
    case D_GIF_ERR_EOF_TOO_SOON: return failureOf(FailureReason::kEndsEarly, "the GIF data is cut short");
    case D_GIF_ERR_NOT_ENOUGH_MEM:
    case E_GIF_ERR_NOT_ENOUGH_MEM:
    case E_GIF_ERR_WRITE_FAILED: return failureOf(FailureReason::kNoMemory);
  }
  return failureOf(FailureReason::kDamaged, "the GIF data is damaged");
}

// Skips extensions up to the first image descriptor; `transparent` is the transparent index
// the last graphic control block before it names, or -1; `place` receives the place that an
// application block of ours tells (`placed` then true).
Failure findFirstImage(GifFileType* gif, int* transparent, PicturePlace* place, bool* placed) {
  GifRecordType type;
  do {
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) return failureForGifError(gif->Error);
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return failureForGifError(gif->Error);
      if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4)
        *transparent = (block[1] & 0x01) != 0 ? block[4] : -1;
      const bool ours = code == APPLICATION_EXT_FUNC_CODE && block != nullptr && block[0] == sizeof kGifPlaceIdentifier &&
                        std::memcmp(block + 1, kGifPlaceIdentifier, sizeof kGifPlaceIdentifier) == 0;
      for (bool first = true; block != nullptr; first = false) {
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return failureForGifError(gif->Error);
        if (ours && first && block != nullptr && block[0] == kGifPlaceLength) {
          const GifByteType* p = block + 1;
          *place = {readU16le(p), readU16le(p + 2), readU16le(p + 4), readU16le(p + 6), readU16le(p + 8), readU16le(p + 10)};
          *placed = true;
        }
      }
    } else if (type == TERMINATE_RECORD_TYPE) {
      return failureOf(FailureReason::kFormNotSupported, "GIF files without an image are not read");
    }
  } while (type != IMAGE_DESC_RECORD_TYPE);
  if (DGifGetImageDesc(gif) == GIF_ERROR) return failureForGifError(gif->Error);
  return {};
}

void installGifPalette(const GifFileType* gif, ImageHeader* header) {
  const ColorMapObject* map = gif->Image.ColorMap != nullptr ? gif->Image.ColorMap
                                                             : gif->SColorMap;
  if (map == nullptr) {
    for (int i = 0; i < 256; ++i) {
      uint8_t level = static_cast<uint8_t>(i);
      header->setPaletteEntry(i, {level, level, level, 0});
    }
    return;
  }
  int count = std::min(map->ColorCount, 256);
  for (int i = 0; i < count; ++i) {
    const GifColorType& c = map->Colors[i];
    header->setPaletteEntry(i, {c.Blue, c.Green, c.Red, 0});
  }
}

// Decodes the image's lines, line i to firstLine + i * lineStep; interlaced images arrive in
// four passes.
Failure decodeImageLines(GifFileType* gif, uint8_t* firstLine, std::ptrdiff_t lineStep) {
  const GifImageDesc& image = gif->Image;
  if (image.Width == 0 || image.Height == 0) return {};
  static const int kPassStart[4] = {0, 4, 2, 1};
  static const int kPassStep[4] = {8, 8, 4, 2};
  int passes = image.Interlace ? 4 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    int start = image.Interlace ? kPassStart[pass] : 0;
    int step = image.Interlace ? kPassStep[pass] : 1;
    for (int line = start; line < image.Height; line += step) {
      if (DGifGetLine(gif, firstLine + line * lineStep, image.Width) == GIF_ERROR)
        return failureForGifError(gif->Error);
    }
  }
  return {};
}

Failure decodeGif(GifFileType* gif, std::size_t fileSize, ImageHeader* header,
                  std::vector<uint8_t>& rows) {
  int transparent = -1;
  PicturePlace told{};
  bool placed = false;
  if (Failure failure = findFirstImage(gif, &transparent, &told, &placed)) return failure;
  const GifImageDesc& image = gif->Image;
  if (image.Left < 0 || image.Top < 0 || image.Width < 0 || image.Height < 0)
    return failureOf(FailureReason::kDamaged, "the GIF image has a negative position or size");
  uint64_t width = std::max<uint64_t>(gif->SWidth < 0 ? 0 : gif->SWidth,
                                      uint64_t(image.Left) + uint64_t(image.Width));
  uint64_t height = std::max<uint64_t>(gif->SHeight < 0 ? 0 : gif->SHeight,
                                       uint64_t(image.Top) + uint64_t(image.Height));
  if (Failure f = judgeClaimedSize(width, height, 8)) return f;
  if (!plausibleForFileSize(width, height, fileSize))
    return failureOf(FailureReason::kDamaged, "the GIF claims far more pixels than its data can hold");
  std::size_t stride = rowStrideFor(static_cast<uint32_t>(width), 8);
  uint8_t background = gif->SColorMap != nullptr ? static_cast<uint8_t>(gif->SBackGroundColor) : 0;
  bool covered = image.Left == 0 && image.Top == 0 && uint64_t(image.Width) == width &&
                 uint64_t(image.Height) == height;
  // An image that covers only part of a large screen is decoded on its own first, so that
  // damaged data is found before the screen's rows are made.
  std::vector<uint8_t> lines;
  try {
    if (!covered) {
      lines.resize(std::size_t(image.Width) * std::size_t(image.Height));
      if (Failure failure = decodeImageLines(gif, lines.data(), image.Width)) return failure;
    }
    rows.assign(height * stride, 0);
  } catch (const std::bad_alloc&) {
    return failureOf(FailureReason::kNoMemory);
  }
  if (!covered && background != 0 && width > 0) {
    for (std::size_t r = 0; r < height; ++r) std::memset(rows.data() + r * stride, background, width);
  }
  if (image.Width > 0 && image.Height > 0) {
    // Rows are stored bottom-up: the image's first line is the canvas row height - 1 - Top.
    uint8_t* firstLine = rows.data() + (height - 1 - std::size_t(image.Top)) * stride + image.Left;
    const std::ptrdiff_t lineStep = -static_cast<std::ptrdiff_t>(stride);
    if (covered) {
      if (Failure failure = decodeImageLines(gif, firstLine, lineStep)) return failure;
    } else {
      for (int line = 0; line < image.Height; ++line)
        std::memcpy(firstLine + line * lineStep, lines.data() + std::size_t(line) * image.Width, image.Width);
    }
  }
  startStandardHeader(header, static_cast<uint32_t>(width), static_cast<uint32_t>(height), 8);
  installGifPalette(gif, header);
  // Rows of the whole screen carry the image's place on it; a picture that is its screen, the
  // place its application block tells (kept only while it fits the rows).
  if (!covered && image.Width > 0 && image.Height > 0)
    setPicturePlace(header, {static_cast<uint16_t>(width), static_cast<uint16_t>(height), static_cast<uint16_t>(image.Left),
                             static_cast<uint16_t>(image.Top), static_cast<uint16_t>(image.Width),
                             static_cast<uint16_t>(image.Height)});
  if (covered && placed) {
    setPicturePlace(header, told);
    if (PicturePlace kept; !picturePlace(*header, &kept)) clearPicturePlace(header);
  }
  // Flattening a transparent index is giving it the colour it shows through to.
  if (const int32_t colour = flatteningColour(); colour >= 0 && transparent >= 0)
    header->setPaletteEntry(static_cast<std::size_t>(transparent),
                            {uint8_t(colour & 0xFF), uint8_t(colour >> 8 & 0xFF), uint8_t(colour >> 16 & 0xFF), 0});
  return {};
}

Failure readGif(const uint8_t* file, std::size_t size, const char*,
                uint8_t headerBytes[kStandardHeaderLength], std::vector<uint8_t>& rows) {
  MemorySource source{file, size, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&source, readFromMemory, &error);
  if (gif == nullptr) return failureForGifError(error);
  ImageHeader header;
  Failure failure = decodeGif(gif, size, &header, rows);
  DGifCloseFile(gif, &error);
  if (failure) {
    rows.clear();
    return failure;
  }
  std::memcpy(headerBytes, header.bytes, kImageHeaderLength);
  return {};
}

bool identifyGif(const uint8_t* head, std::size_t headLength, uint64_t, const char*) {
  return headLength >= 6 &&
         (std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0);
}

// Pictures of up to 16 colours: the rows, top row first, coded by our own LZW a row at a
// time and handed to giflib as ready image data.
bool putCodedImage(GifFileType* gif, const ImageHeader& header, const uint8_t* rows) {
  thread_local std::vector<uint8_t> coded;  // kept, so that a batch reuses its memory
  uint32_t width = header.width(), height = header.height(), bits = header.bitsPerPixel();
  int codeSize = bits < 2 ? 2 : static_cast<int>(bits);  // giflib's minimum code size
  std::size_t stride = rowStride(header);
  try {
    std::vector<uint8_t> line(width);
    GifLzwCoder coder(codeSize, coded);
    for (uint32_t y = 0; y < height; ++y) {
      const uint8_t* source = rows + std::size_t{height - 1 - y} * stride;
      for (uint32_t x = 0; x < width; ++x) line[x] = indexAt(source, x, bits);
      coder.code(line.data(), width);
    }
    coder.finish();
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Sub-blocks of up to 255 bytes, each behind its length; an empty block ends the image.
  GifByteType block[256];
  for (std::size_t at = 0; at < coded.size(); at += 255) {
    std::size_t length = std::min<std::size_t>(255, coded.size() - at);
    block[0] = static_cast<GifByteType>(length);
    std::memcpy(block + 1, coded.data() + at, length);
    int put = at == 0 ? EGifPutCode(gif, codeSize, block) : EGifPutCodeNext(gif, block);
    if (put == GIF_ERROR) return false;
  }
  return EGifPutCodeNext(gif, nullptr) != GIF_ERROR;
}

// giflib masks each line in place, so lines go over through a row of our own.
bool putLines(GifFileType* gif, const ImageHeader& header, const uint8_t* rows,
              std::vector<GifPixelType>& line) {
  int width = static_cast<int>(header.width()), height = static_cast<int>(header.height());
  uint32_t bits = header.bitsPerPixel();
  std::size_t stride = rowStride(header);
  for (int y = 0; y < height; ++y) {
    const uint8_t* source = rows + static_cast<std::size_t>(height - 1 - y) * stride;
    for (int x = 0; x < width; ++x) line[x] = indexAt(source, static_cast<uint32_t>(x), bits);
    if (EGifPutLine(gif, line.data(), width) == GIF_ERROR) return false;
  }
  return true;
}

bool encodeGif(GifFileType* gif, const ImageHeader& header, const uint8_t* rows,
               ColorMapObject* map, std::vector<GifPixelType>& line, GifCoding coding) {
  int width = static_cast<int>(header.width()), height = static_cast<int>(header.height());
  uint32_t bits = header.bitsPerPixel();
  // A placed picture keeps its own size as the screen (every viewer shows a GIF's whole screen)
  // and tells its place in an application block that other readers pass over.
  PicturePlace place;
  const bool placed = placedOffTheCorner(header, &place);
  if (placed) EGifSetGifVersion(gif, true);
  if (EGifPutScreenDesc(gif, width, height, static_cast<int>(bits), 0, map) == GIF_ERROR) return false;
  if (placed) {
    uint8_t data[kGifPlaceLength];
    const uint16_t fields[6] = {place.screenWidth, place.screenHeight, place.left, place.top, place.width, place.height};
    for (int i = 0; i < 6; ++i) putU16le(data + 2 * i, fields[i]);
    if (EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
        EGifPutExtensionBlock(gif, sizeof kGifPlaceIdentifier, kGifPlaceIdentifier) == GIF_ERROR ||
        EGifPutExtensionBlock(gif, kGifPlaceLength, data) == GIF_ERROR || EGifPutExtensionTrailer(gif) == GIF_ERROR)
      return false;
  }
  if (EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_ERROR) return false;
  if (coding == GifCoding::ours && bits <= 4) return putCodedImage(gif, header, rows);
  return putLines(gif, header, rows, line);
}

}  // namespace

Failure writeGifCoded(const ImageHeader& header, const uint8_t* rows, std::vector<uint8_t>& file,
                      GifCoding coding) {
  std::vector<GifPixelType> line;
  try {
    line.resize(header.width());
  } catch (const std::bad_alloc&) {
    return failureOf(FailureReason::kNoMemory);
  }
  int colours = 1 << header.bitsPerPixel();
  ColorMapObject* map = GifMakeMapObject(colours, nullptr);
  if (map == nullptr) return failureOf(FailureReason::kNoMemory);
  for (int i = 0; i < colours; ++i) {
    PaletteEntry e = header.paletteEntry(i);
    map->Colors[i] = {e.red, e.green, e.blue};
  }
  file.clear();
  int error = 0;
  GifFileType* gif = EGifOpen(&file, writeToVector, &error);
  bool encoded = gif != nullptr && encodeGif(gif, header, rows, map, line, coding);
  bool closed = gif != nullptr && EGifCloseFile(gif, &error) != GIF_ERROR;
  GifFreeMapObject(map);
  // The only way out of memory here is a failed write into the vector, or giflib's own.
  return encoded && closed ? Failure{} : failureOf(FailureReason::kNoMemory);
}

namespace {

Failure writeGif(const uint8_t headerBytes[kStandardHeaderLength], const uint8_t* rows,
                 std::size_t rowBytes, const char*, std::vector<uint8_t>& file) {
  ImageHeader header;
  std::memcpy(header.bytes, headerBytes, kImageHeaderLength);
  if (Failure failure = checkStandardInput(header, rowBytes, depthsWrittenBy(kGifProc),
                                           "GIF holds 1-, 4- and 8-bit palette pictures only"))
    return failure;
  if (header.width() == 0 || header.height() == 0)
    return failureOf(FailureReason::kBadArgument, "GIF has no empty picture");
  return writeGifCoded(header, rows, file, GifCoding::ours);
}

}  // namespace

const ImageProcedure& gifProcedure() {
  static const ImageProcedure procedure{kGifProc, kMediaTypeImage,
                                        kCanReadTranslated | kCanWriteTranslated, identifyGif,
                                        readGif, writeGif, nullptr};
  return procedure;
}

}  // namespace pell
