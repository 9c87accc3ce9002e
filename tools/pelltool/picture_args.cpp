#include "pelltool/picture_args.h"

#include <cstdio>
#include <cstring>

#include "pell/services/image_formats.h"
#include "pell/services/path_split.h"
#include "pell/toolkit/image_read.h"
#include "pell/toolkit/image_write.h"
#include "pelltool/command.h"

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

std::string knownOutputExtensions() { return listImageExtensions(kOfferedByPelltool); }

uint32_t outputFormatFor(const char* name, std::string* problem) {
  IoProcCode code = imageProcCodeForName(name);
  if (code == 0)
    *problem = joinText({"no output format for '", name, "' (extensions: ", knownOutputExtensions(), ")"});
  return code;
}

PixelBuffer* readPicture(const char* name, ImageHeader* header, std::string* problem) {
  Failure failure;
  PixelBuffer* pixels = readImageFile(name, header, &failure);
  if (pixels == nullptr)
    *problem = joinText({"cannot read '", name, "' as a picture: ", failure.text});
  return pixels;
}

uint32_t writePicture(const char* name, uint32_t code, const PixelBuffer* pixels,
                      const ImageHeader* header, std::string* problem) {
  Failure failure;
  if (writeImageFile(pixels, header, name, code, &failure) == 0) return 0;
  *problem = joinText({"cannot write '", name, "': ", failure.text});
  return 1;
}

}  // namespace pell::tool
