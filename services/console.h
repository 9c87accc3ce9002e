// Console output and formatting. Every line end on the console goes out as CR LF.
#pragma once
#include <cstddef>
#include <string>
#include "pell/platform/export.h"

PELL_PUBLIC_API_BEGIN

namespace pell {

// Writes the text and one line end.
void printLine(const char* text);

// Knows exactly %s, %d, %c, %05d and %02X; every other character is written unchanged.
void printFormatted(const char* format, ...);

// The same conversions into `buffer`, zero-terminated, line ends untranslated. Never writes
// more than `capacity` bytes (terminator included); the text is cut to fit. Returns the
// number of characters stored.
std::size_t formatText(char* buffer, std::size_t capacity, const char* format, ...);

}  // namespace pell

PELL_PUBLIC_API_END
