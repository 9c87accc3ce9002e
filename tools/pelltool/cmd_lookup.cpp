// pelltool lookup: one key through the keyed string cache, as a program would look it up.
#include <cstdio>
#include <cstring>
#include <vector>

#include "pell/extras/keyed_cache.h"
#include "pelltool/command.h"

namespace pell::tool {

namespace {

// Opens the cache for one text file, copies the text for a single key into a local buffer, closes
// the cache and prints the buffer. The exit code comes from the lookup's result, not from the
// printed text, since a line is printed for a missing key as well.
constexpr const char* kName = "lookup";

int runLookup(const Arguments& arguments) {
  const auto& words = arguments.operands();
  if (words.size() != 3) return usageError(kName, "expected BASEPATH NAME KEY");
  const char* basePath = words[0].c_str();
  const char* name = words[1].c_str();
  if (words[0].size() + words[1].size() > kMaxCachePathLength)
    return usageError(kName, "BASEPATH and NAME together are longer than 255 characters");
  KeyedCache* cache = openKeyedCache(0, basePath, name);
  if (cache == nullptr) {
    std::fprintf(stderr, "pelltool lookup: cannot read the text file '%s%s.TXT'\n", basePath,
                 name);
    return kToolBadArguments;
  }
  // The key is copied into a writable, terminated buffer, which leaves the operand as typed.
  std::vector<char> key(words[2].begin(), words[2].end());
  key.push_back('\0');
  char text[kMaxSectionText + 1];
  uint32_t result = lookupKeyedText(cache, key.data(), text, sizeof text);
  // The text already sits in this function's own buffer, so the cache can be closed before
  // printing.
  closeKeyedCache(cache);
  std::printf("%s\n", text);
  return result == 0 ? kToolOk : kToolFailed;
}

const CommandRegistrar registrar({
    .name = kName,
    .operands = "BASEPATH NAME KEY",
    .summary = "print the text of KEY from BASEPATH+NAME.TXT, cached in BASEPATH+NAME.INI",
    .details = "BASEPATH and NAME are joined as typed (a folder ends with '/'); KEY is upper-cased.\n"
               "Exit codes: 0 found, 1 not found ('Key: [KEY]' printed), 2 bad arguments or an\n"
               "unreadable text file.\n",
    .run = runLookup,
});

}  // namespace

}  // namespace pell::tool
