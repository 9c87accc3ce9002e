// pelltool's commands: each file of this folder registers one with a CommandRegistrar, so a
// new command needs no edit elsewhere.
#pragma once

namespace pell::tool {

struct Command {
  const char* name;
  const char* synopsis;  // the arguments, one line
  const char* summary;   // what it does, one line
  // argv[0] is the command's name. Returns the exit code.
  int (*run)(int argc, char** argv);
};

struct CommandRegistrar {
  explicit CommandRegistrar(const Command& command);
};

// Exit codes shared by the commands.
constexpr int kToolOk = 0;
constexpr int kToolFailed = 1;
constexpr int kToolBadArguments = 2;

// Prints "pelltool: <message>" on the error stream and returns kToolBadArguments.
int usageError(const char* commandName, const char* message);

}  // namespace pell::tool
