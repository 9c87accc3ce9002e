// Path splitting, ASCII upper-casing and the table that maps an output extension to the
// image procedure that writes it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "pell/platform/image_io.h"
#include "pell/platform/export.h"

PELL_PUBLIC_API_BEGIN

namespace pell {

constexpr std::size_t kNameBufferLength = 260;  // a file name and its terminator
constexpr std::size_t kPathPartLimit = 255;     // characters kept of each part

// Splits `path` into drive, directory, base name and extension; each non-null place
// receives a zero-terminated part of at most 255 characters (so 256 bytes suffice).
// Both '\' and '/' separate components.
void splitPath(const char* path, char* drive, char* directory, char* baseName,
               char* extension);

// Upper-cases a to z in place; every other byte stays. Returns `text`.
char* toUpperAscii(char* text);

// The output format table, searched in order; the eleventh entries are null.
extern const char* const kOutputExtensions[11];
extern const char* const kOutputProcCodes[11];

// The image procedure code for the extension of the name's last component, 0 for none.
IoProcCode ioProcCodeForName(const char* name);

}  // namespace pell

PELL_PUBLIC_API_END
