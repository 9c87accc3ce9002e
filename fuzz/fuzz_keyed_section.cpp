// The keyed text-section search: the first line of the input is the key, the rest the text.
// The output buffer is exactly as large as the capacity given, so any write past it is caught.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "pell/extras/keyed_cache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  const char* newline = static_cast<const char*>(std::memchr(bytes, '\n', size));
  std::size_t keyLength = newline != nullptr ? static_cast<std::size_t>(newline - bytes) : size;
  std::string key(bytes, keyLength);
  std::size_t rest = size - keyLength - (newline != nullptr ? 1 : 0);
  // The text without a terminator behind it: the search must keep to its length.
  std::vector<char> text(bytes + size - rest, bytes + size);
  std::size_t capacity = keyLength % 64;  // small and varied, 0 included
  std::vector<char> output(capacity);
  pell::findKeyedSection(text.data(), text.size(), key.c_str(), output.data(), capacity);
  return 0;
}
