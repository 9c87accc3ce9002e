#include <cstdio>
#include <cstring>
#include <string>

#include "pell/decode/cores.h"
#include "pell/decode/image_procedures.h"
#include "pell/platform/file_descriptor.h"
#include "pell/platform/memory.h"
#include "pelltool/command.h"

namespace pell::tool {

namespace {

int printText(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  return finishStandardOutput(nullptr, kToolOk);
}

int unknownCommand(const char* word) {
  std::vector<std::string> names;
  for (const Command* command : registeredCommands()) names.push_back(command->name);
  std::string nearest = nearestName(word, names);
  std::fprintf(stderr, "pelltool: '%s' is not a command", word);
  if (!nearest.empty()) std::fprintf(stderr, "; did you mean '%s'?", nearest.c_str());
  std::fprintf(stderr, "\nTry 'pelltool --help' for the list of commands.\n");
  return kToolBadArguments;
}

int runTool(int argc, char** argv) {
  // A core that PELL_CPU names and this processor cannot run stops every command.
  if (const CoreChoice& cores = coreChoice(); cores.failure) {
    std::fprintf(stderr, "pelltool: PELL_CPU=%s: %s\n", forcedCoreName(), cores.failure.text);
    return kToolBadArguments;
  }
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)
    return printText(toolHelp());
  if (std::strcmp(argv[1], "--version") == 0) return printText(versionText());
  if (argv[1][0] == '-') {
    std::fprintf(stderr, "pelltool: unknown option %s; a command comes first\n"
                         "Try 'pelltool --help' for the list of commands.\n", argv[1]);
    return kToolBadArguments;
  }
  const Command* command = findCommand(argv[1]);
  if (command == nullptr) return unknownCommand(argv[1]);
  Arguments arguments;
  int stop = parseCommandLine(*command, argc - 1, argv + 1, &arguments);
  if (stop >= 0) return finishStandardOutput(command->name, stop);
  installImageProcedures();
  return finishStandardOutput(command->name, command->run(arguments));
}

}  // namespace

}  // namespace pell::tool

int main(int argc, char** argv) {
  // A closed standard stream would lend its number to a picture being written, and the
  // messages meant for it would land inside the picture.
  if (pell::openStandardDescriptors() != 0) return pell::tool::kToolFailed;
  pell::keepFreedBlocksForReuse();  // a batch reuses its memory from picture to picture
  return pell::tool::runTool(argc, argv);
}
