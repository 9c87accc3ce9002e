/*
 * Splits a path in one scan and picks the writer code for an output name. The lookup asks the
 * splitter for the extension alone, passing null for the other parts. It then raises the extension
 * to capitals and searches the table.
 */
#include "pell/services/path_split.h"

#include <cstring>

namespace pell {

// Row n pairs with row n of kOutputProcCodes, so both must change together; the null entry ends
// the search.
const char* const kOutputExtensions[11] = {".BMP", ".JPG", ".JPEG", ".GIF", ".RGB", ".CGD",
                                           ".CGX", ".BLK", ".IPF", ".IPQ", nullptr};
const char* const kOutputProcCodes[11] = {"OS13", "JPEG", "JPEG", "GIFC", "RGB ", "RGB ",
                                          "RGB ", "RGB ", "IPF ", "IPF ", nullptr};

namespace {

void storePart(char* place, const char* begin, const char* end) {
  if (place == nullptr) return;
  std::size_t length = static_cast<std::size_t>(end - begin);
  // Longer parts are cut, so a place needs room for kPathPartLimit + 1 bytes.
  if (length > kPathPartLimit) length = kPathPartLimit;
  std::memcpy(place, begin, length);
  place[length] = '\0';
}

}  // namespace

void splitPath(const char* path, char* drive, char* directory, char* baseName,
               char* extension) {
  const char* scan = path;
  if (path[0] != '\0' && path[1] == ':') scan = path + 2;
  storePart(drive, path, scan);

  const char* component = scan;
  const char* lastDot = nullptr;
  const char* end = scan;
  for (; *end != '\0'; ++end) {
    if (*end == '\\' || *end == '/') {
      component = end + 1;
      // A dot in a folder name starts no extension: "a.b/c" gives the base name "c" and an empty
      // extension.
      lastDot = nullptr;
    } else if (*end == '.') {
      lastDot = end;
    }
  }
  if (lastDot == nullptr) lastDot = end;
  storePart(directory, scan, component);
  storePart(baseName, component, lastDot);
  storePart(extension, lastDot, end);
}

char* toUpperAscii(char* text) {
  for (char* p = text; *p != '\0'; ++p) {
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 0x20);
  }
  return text;
}

// Returns 0 for a null name or an extension not in the table; "x.jpeg" gives the code JPEG.
IoProcCode ioProcCodeForName(const char* name) {
  if (name == nullptr) return 0;
  char extension[kNameBufferLength];
  splitPath(name, nullptr, nullptr, nullptr, extension);
  toUpperAscii(extension);
  for (int row = 0; kOutputExtensions[row] != nullptr; ++row) {
    if (std::strcmp(kOutputExtensions[row], extension) == 0) {
      const char* code = kOutputProcCodes[row];
      return makeIoProcCode(code[0], code[1], code[2], code[3]);
    }
  }
  return 0;
}

}  // namespace pell
