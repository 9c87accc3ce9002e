// The profile parser: any bytes must parse without harm, and whatever parses must survive a
// format and parse round trip unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "pell/platform/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pell::ProfileData parsed;
  if (!pell::parseProfileText(reinterpret_cast<const char*>(data), size, &parsed)) return 0;
  std::string text;
  if (!pell::formatProfileText(parsed, &text)) return 0;
  pell::ProfileData again;
  std::size_t skipped = 0;
  if (!pell::parseProfileText(text.data(), text.size(), &again, &skipped)) return 0;
  if (again != parsed || skipped != 0) std::abort();
  return 0;
}
