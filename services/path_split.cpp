/*
 * Splits paths, upper-cases ASCII text and maps an output extension to a procedure code. The two
 * null-ended arrays are filled from the first ten rows of the shared format table, and
 * ioProcCodeForName walks them in step, so equal indexes must belong to the same row.
 */
#include "pell/services/path_split.h"

#include <cstring>

#include "pell/services/image_formats.h"

namespace pell {

// The converter's ten rows are the first ten of the one format table.
namespace {
constexpr std::size_t kConverterRows = 10;
// Checks both directions: a pellcvt row past the tenth fails the build, and so does a row among
// the first ten that pellcvt lacks.
constexpr bool converterRowsComeFirst() {
  for (std::size_t row = 0; row < kImageFormatCount; ++row) {
    bool offered = (kImageFormats[row].programs & kOfferedByPellcvt) != 0;
    if (offered != (row < kConverterRows)) return false;
  }
  return true;
}
static_assert(converterRowsComeFirst(), "pellcvt's rows open the format table, in its order");
}  // namespace

#define PELL_ROWS(field)                                                                   \
  kImageFormats[0].field, kImageFormats[1].field, kImageFormats[2].field,                 \
      kImageFormats[3].field, kImageFormats[4].field, kImageFormats[5].field,             \
      kImageFormats[6].field, kImageFormats[7].field, kImageFormats[8].field,             \
      kImageFormats[9].field, nullptr
const char* const kOutputExtensions[11] = {PELL_ROWS(extension)};
const char* const kOutputProcCodes[11] = {PELL_ROWS(procCode)};
#undef PELL_ROWS

namespace {

// Cuts an overlong part silently; place must hold 256 bytes.
void storePart(char* place, const char* begin, const char* end) {
  if (place == nullptr) return;
  std::size_t length = static_cast<std::size_t>(end - begin);
  if (length > kPathPartLimit) length = kPathPartLimit;
  std::memcpy(place, begin, length);
  place[length] = '\0';
}

}  // namespace

void splitPath(const char* path, char* drive, char* directory, char* baseName,
               char* extension) {
  const char* scan = path;
  // The colon stays with the drive: "C:a.bmp" gives "C:" and scanning starts at "a".
  if (path[0] != '\0' && path[1] == ':') scan = path + 2;
  storePart(drive, path, scan);

  const char* component = scan;
  const char* lastDot = nullptr;
  const char* end = scan;
  for (; *end != '\0'; ++end) {
    if (*end == '\\' || *end == '/') {
      component = end + 1;
      // A dot in a folder name is no extension: "a.b/c" has none.
      lastDot = nullptr;
    } else if (*end == '.') {
      lastDot = end;
    }
  }
  // Without a dot the whole component is the base name and the extension is empty; ".BMP" gives
  // the reverse.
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
