/*
 * Formats text with a few conversions and sends it to standard output with CR LF line ends. One
 * formatter feeds a sink that stores up to its limit yet counts everything. printFormatted
 * therefore runs it twice, to measure and then to fill a buffer of that size, while formatText
 * runs it once over the caller's buffer and cuts the text.
 */
#include "pell/services/console.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace pell {

namespace {

// Collects formatted characters; `limit` bounds what is kept, the count keeps going.
struct TextOut {
  char* data;
  std::size_t limit;
  std::size_t length = 0;
  void put(char c) {
    if (length < limit) data[length] = c;
    ++length;
  }
  void put(const char* s, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) put(s[i]);
  }
};

// minDigits leaves the sign out of the count: -42 with 5 comes out as -00042, six characters.
void putDecimal(TextOut& out, long long value, int minDigits) {
  char digits[24];
  int n = 0;
  // Negating as unsigned keeps the most negative value defined; -value would overflow.
  unsigned long long magnitude =
      value < 0 ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) out.put('-');
  for (int pad = n; pad < minDigits; ++pad) out.put('0');
  while (n > 0) out.put(digits[--n]);
}

void putHex2(TextOut& out, unsigned value) {
  static const char hex[] = "0123456789ABCDEF";
  char digits[8];
  int n = 0;
  do {
    digits[n++] = hex[value & 0xF];
    value >>= 4;
  } while (value != 0);
  for (int pad = n; pad < 2; ++pad) out.put('0');
  while (n > 0) out.put(digits[--n]);
}

void formatInto(TextOut& out, const char* format, va_list args) {
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') {
      out.put(*p);
    } else if (p[1] == 's') {
      const char* text = va_arg(args, const char*);
      if (text == nullptr) text = "";
      out.put(text, std::strlen(text));
      p += 1;
    } else if (p[1] == 'd') {
      putDecimal(out, va_arg(args, int), 1);
      p += 1;
    } else if (p[1] == 'c') {
      out.put(static_cast<char>(va_arg(args, int)));
      p += 1;
    } else if (std::strncmp(p + 1, "05d", 3) == 0) {
      putDecimal(out, va_arg(args, int), 5);
      p += 3;
    } else if (std::strncmp(p + 1, "02X", 3) == 0) {
      putHex2(out, va_arg(args, unsigned));
      p += 3;
    } else {
      // An unknown conversion takes no argument: the percent sign goes out and the scan resumes
      // right behind it, so "%%d" prints a percent sign and then a number.
      out.put(*p);
    }
  }
}

void writeConsole(const char* text, std::size_t length) {
  std::string translated;
  translated.reserve(length + 8);
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] == '\n') translated += '\r';
    translated += text[i];
  }
  std::fwrite(translated.data(), 1, translated.size(), stdout);
}

}  // namespace

void printLine(const char* text) {
  std::string line = text != nullptr ? text : "";
  line += '\n';
  writeConsole(line.data(), line.size());
}

void printFormatted(const char* format, ...) {
  va_list args, again;
  va_start(args, format);
  // The measuring pass uses up args, so the second pass needs its own copy, made before the first
  // starts.
  va_copy(again, args);
  TextOut measure{nullptr, 0};
  formatInto(measure, format, args);
  va_end(args);
  std::string text(measure.length, '\0');
  TextOut out{text.data(), text.size()};
  formatInto(out, format, again);
  va_end(again);
  writeConsole(text.data(), text.size());
}

std::size_t formatText(char* buffer, std::size_t capacity, const char* format, ...) {
  if (buffer == nullptr || capacity == 0) return 0;
  va_list args;
  va_start(args, format);
  TextOut out{buffer, capacity - 1};
  formatInto(out, format, args);
  va_end(args);
  // length also counts characters that did not fit, so it is capped before it places the
  // terminator.
  std::size_t stored = out.length < capacity - 1 ? out.length : capacity - 1;
  buffer[stored] = '\0';
  return stored;
}

}  // namespace pell
