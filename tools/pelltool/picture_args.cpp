#include "tools/pelltool/picture_args.h"

#include <cstdio>
#include <cstring>

#include "converter/path_split.h"
#include "converter/whole_file.h"
#include "toolkit/bitmap_file.h"
#include "toolkit/image_write.h"
#include "tools/pelltool/command.h"

namespace pell::tool {

namespace {

bool parseDigits(const char* text, uint32_t base, uint64_t maximum, uint64_t* value) {
  if (text == nullptr || *text == '\0') return false;
  uint64_t v = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    uint32_t digit;
    if (*p >= '0' && *p <= '9') {
      digit = static_cast<uint32_t>(*p - '0');
    } else if (base == 16 && ((*p | 0x20) >= 'a' && (*p | 0x20) <= 'f')) {
      digit = static_cast<uint32_t>((*p | 0x20) - 'a' + 10);
    } else {
      return false;
    }
    v = v * base + digit;
    if (v > maximum) return false;
  }
  *value = v;
  return true;
}

// Bitmap files with the 64-byte information block, as writeBitmapFile makes them: the
// signature, the block, a palette up to 8 bits and uncompressed rows, all inside the file.
// The file is loaded whole, as loadBitmapInfo does, so that its length is known.
PixelBuffer* readInfoBlockBitmap(const char* name, ImageHeader* header, std::string* problem) {
  uint32_t fileLength = 0;
  uint8_t* file = loadWholeFile(name, &fileLength);
  if (file == nullptr) {
    *problem = joinText({"cannot read '", name, "'"});
    return nullptr;
  }
  ImageHeader info{};
  std::memcpy(info.bitmapInfo(), file + kBitmapFileHeaderLength, kBitmapInfoLength);
  const uint32_t bits = info.bitsPerPixel();
  const uint64_t paletteLength = bits <= 8 ? uint64_t{4} << bits : 0;
  const uint64_t dataOffset = readU32le(file + 10);
  const uint64_t dataLength = uint64_t{info.height()} * rowStrideFor(info.width(), bits);
  bool usable = file[0] == 'B' && file[1] == 'M' && info.infoLength() == kBitmapInfoLength &&
                info.compression() == 0 && (bits == 1 || bits == 4 || bits == 8 || bits == 24) &&
                info.width() <= 0xFFFF && info.height() <= 0xFFFF &&
                kBitmapFileHeaderLength + kBitmapInfoLength + paletteLength <= dataOffset &&
                dataOffset + dataLength <= fileLength;
  PixelBuffer* pixels = nullptr;
  if (!usable) {
    *problem = joinText({"'", name, "' is not a picture that pelltool reads"});
  } else {
    std::memcpy(header->palette(), file + kBitmapFileHeaderLength + kBitmapInfoLength,
                paletteLength);
    pixels = allocatePixelBuffer(header, static_cast<uint16_t>(info.width()),
                                 static_cast<uint16_t>(info.height()), static_cast<uint16_t>(bits));
    if (pixels == nullptr)
      *problem = joinText({"not enough memory for '", name, "'"});
    else
      std::memcpy(pixels, file + dataOffset, dataLength);
  }
  freeBlock(file);
  return pixels;
}

}  // namespace

bool parseNumber(const char* text, uint32_t maximum, uint32_t* value) {
  uint64_t v;
  if (!parseDigits(text, 10, maximum, &v)) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

bool parseSize(const char* text, uint16_t* width, uint16_t* height) {
  const char* x = text == nullptr ? nullptr : std::strchr(text, 'x');
  if (x == nullptr) return false;
  std::string left(text, x);
  uint64_t w, h;
  if (!parseDigits(left.c_str(), 10, 0xFFFF, &w) || !parseDigits(x + 1, 10, 0xFFFF, &h))
    return false;
  if (w == 0 || h == 0) return false;
  *width = static_cast<uint16_t>(w);
  *height = static_cast<uint16_t>(h);
  return true;
}

bool parseColour(const char* text, uint32_t* colour) {
  if (text == nullptr) return false;
  if (text[0] == '#')
    text += 1;
  else if (text[0] == '0' && (text[1] | 0x20) == 'x')
    text += 2;
  uint64_t v;
  if (std::strlen(text) != 6 || !parseDigits(text, 16, 0xFFFFFF, &v)) return false;
  *colour = static_cast<uint32_t>(v);
  return true;
}

std::string joinText(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (std::string_view part : parts) text.append(part);
  return text;
}

int toolFailure(const char* commandName, const std::string& message) {
  std::fprintf(stderr, "pelltool %s: %s\n", commandName, message.c_str());
  return kToolFailed;
}

uint32_t outputFormatFor(const char* name, std::string* problem) {
  IoProcCode code = ioProcCodeForName(name);
  if (code == 0) {
    std::string known;
    for (int i = 0; kOutputExtensions[i] != nullptr; ++i)
      known.append(" ").append(kOutputExtensions[i]);
    *problem = joinText({"no output format for '", name, "' (extensions:", known, ")"});
  }
  return code;
}

PixelBuffer* readPicture(const char* name, ImageHeader* header, std::string* problem) {
  return readInfoBlockBitmap(name, header, problem);
}

uint32_t writePicture(const char* name, uint32_t code, const PixelBuffer* pixels,
                      const ImageHeader* header, std::string* problem) {
  if (writeImageFile(pixels, header, name, code) == 0) return 0;
  *problem = joinText({"cannot write '", name, "' in that format"});
  return 1;
}

}  // namespace pell::tool
