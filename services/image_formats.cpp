/*
 * Finds a row of kImageFormats by extension or by file name, or lists the extensions, each time
 * passing over rows whose `programs` shares no bit with the caller's mask.
 */
#include "pell/services/image_formats.h"

#include <string>

#include "pell/services/path_split.h"

namespace pell {

const ImageFormat* imageFormatForExtension(std::string_view extension, ProgramMask program) {
  std::string wanted(extension);
  // "png" becomes ".png" and then ".PNG"; an empty extension becomes a lone dot, which no row
  // holds, so it gives null.
  if (wanted.empty() || wanted.front() != '.') wanted.insert(wanted.begin(), '.');
  toUpperAscii(wanted.data());
  for (const ImageFormat& format : kImageFormats) {
    if ((format.programs & program) != 0 && wanted == format.extension) return &format;
  }
  return nullptr;
}

const ImageFormat* imageFormatForName(const char* name, ProgramMask program) {
  if (name == nullptr) return nullptr;
  char extension[kNameBufferLength];
  splitPath(name, nullptr, nullptr, nullptr, extension);
  if (extension[0] == '\0') return nullptr;
  return imageFormatForExtension(extension, program);
}

std::string listImageExtensions(ProgramMask program) {
  std::string known;
  for (const ImageFormat& format : kImageFormats) {
    if ((format.programs & program) == 0) continue;
    if (!known.empty()) known += ' ';
    known += format.extension;
  }
  return known;
}

}  // namespace pell
