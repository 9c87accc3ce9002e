#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "pell/decode/image_procedures.h"
#include "pell/platform/memory.h"
#include "pelltool/command.h"

namespace pell::tool {

namespace {

std::vector<Command>& commands() {
  static std::vector<Command> list;
  return list;
}

void printUsage(std::FILE* out) {
  std::fprintf(out,
               "Usage: pelltool COMMAND [ARGUMENTS...]\n"
               "       pelltool COMMAND --help\n\n"
               "Commands:\n");
  auto list = commands();
  std::sort(list.begin(), list.end(),
            [](const Command& a, const Command& b) { return std::strcmp(a.name, b.name) < 0; });
  for (const auto& c : list) std::fprintf(out, "  %-16s %s\n", c.name, c.summary);
  std::fprintf(out, "\n");
  for (const auto& c : list) std::fprintf(out, "  pelltool %s %s\n", c.name, c.synopsis);
}

}  // namespace

CommandRegistrar::CommandRegistrar(const Command& command) { commands().push_back(command); }

int usageError(const char* commandName, const char* message) {
  std::fprintf(stderr, "pelltool %s: %s\n", commandName, message);
  for (const auto& c : commands()) {
    if (std::strcmp(c.name, commandName) == 0)
      std::fprintf(stderr, "usage: pelltool %s %s\n", c.name, c.synopsis);
  }
  return kToolBadArguments;
}

}  // namespace pell::tool

int main(int argc, char** argv) {
  using namespace pell::tool;
  pell::keepFreedBlocksForReuse();  // a batch reuses its memory from picture to picture
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    printUsage(stdout);
    return argc < 2 ? kToolBadArguments : kToolOk;
  }
  for (const auto& c : commands()) {
    if (std::strcmp(c.name, argv[1]) != 0) continue;
    if (argc > 2 && (std::strcmp(argv[2], "--help") == 0 || std::strcmp(argv[2], "-h") == 0)) {
      std::printf("usage: pelltool %s %s\n%s\n", c.name, c.synopsis, c.summary);
      return kToolOk;
    }
    pell::installImageProcedures();
    return c.run(argc - 1, argv + 1);
  }
  std::fprintf(stderr, "pelltool: unknown command '%s' (try 'pelltool --help')\n", argv[1]);
  return kToolBadArguments;
}
