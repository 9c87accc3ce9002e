// pelltool lookup: one key through the keyed string cache, as a program would look it up.
#include <cstdio>
#include <cstring>
#include <vector>

#include "pell/extras/keyed_cache.h"
#include "pelltool/command.h"

namespace pell::tool {

namespace {

int runLookup(int argc, char** argv) {
  if (argc != 4) return usageError(argv[0], "expected BASEPATH NAME KEY");
  const char* basePath = argv[1];
  const char* name = argv[2];
  if (std::strlen(basePath) + std::strlen(name) > kMaxCachePathLength)
    return usageError(argv[0], "BASEPATH and NAME together are longer than 255 characters");
  KeyedCache* cache = openKeyedCache(0, basePath, name);
  if (cache == nullptr) {
    std::fprintf(stderr, "pelltool lookup: cannot read the text file '%s%s.TXT'\n", basePath,
                 name);
    return kToolBadArguments;
  }
  std::vector<char> key(argv[3], argv[3] + std::strlen(argv[3]) + 1);
  char text[kMaxSectionText + 1];
  uint32_t result = lookupKeyedText(cache, key.data(), text, sizeof text);
  closeKeyedCache(cache);
  std::printf("%s\n", text);
  return result == 0 ? kToolOk : kToolFailed;
}

const CommandRegistrar registrar(Command{
    "lookup", "BASEPATH NAME KEY",
    "print the text of KEY from BASEPATH+NAME.TXT, cached in BASEPATH+NAME.INI", runLookup});

}  // namespace

}  // namespace pell::tool
