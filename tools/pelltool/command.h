// pelltool's commands and the one command-line parser they share.
//
// A command is a file of this folder that registers a Command with a CommandRegistrar; no
// edit elsewhere is needed. It declares its options in a table, and main parses the words
// after the command's name with glibc's getopt_long before the command runs, so that every
// command takes the same forms:
//
//   --name=value, --name value, -x value, -xvalue, bundled flags (-qv), options before,
//   between or after the operands, "--" to end the options, an unambiguous prefix of a long
//   name, and -h/--help or --version anywhere before "--".
//
// An unknown option (with a "did you mean" for a near long name), a missing value or a
// value given to a flag is a usage error: one line on standard error, a pointer to --help,
// exit 2. The command receives only what parsed:
//
//   constexpr OptionSpec kOptions[] = {
//       {"output", 'o', "DIR", "write the pictures into DIR", "beside each source"},
//       {"quiet", 'q', nullptr, "print errors only", nullptr},
//   };
//   int runThing(const Arguments& arguments) {
//     const char* output = arguments.value("output");  // the last one given, or null
//     bool quiet = arguments.given("quiet");
//     for (const std::string& operand : arguments.operands()) ...
//     if (bad) return usageError(kName, "what is wrong");
//   }
//   const CommandRegistrar registrar({.name = kName, .operands = "SOURCE...",
//       .summary = "...", .options = kOptions, .run = runThing});
//
// Help (`pelltool thing --help`) is made from the same table: every option with its value,
// what it does and its default, then the command's `details` text. In both, "{formats}"
// stands for the output formats of the format table (outputFormatNames()).
#pragma once
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pell::tool {

// Exit codes shared by the commands.
constexpr int kToolOk = 0;
constexpr int kToolFailed = 1;
constexpr int kToolBadArguments = 2;
constexpr int kToolInterrupted = 130;  // 128 + the signal's number for SIGINT

struct OptionSpec {
  const char* name;          // the long name, without "--"
  char shortName;            // the one-letter form, 0 for none
  const char* valueName;     // e.g. "DIR" for an option with a value; null for a flag
  const char* help;          // what it does, one line
  const char* defaultValue;  // what holds when it is not given, for the help; null for none
};

// What the parser found: the options in the order given, and the operands.
class Arguments {
 public:
  bool given(std::string_view name) const;
  // The value of the last occurrence of the option, or null when it was not given.
  const char* value(std::string_view name) const;
  const std::vector<std::string>& operands() const { return operands_; }

  void addOption(const OptionSpec* option, const char* value) { options_.emplace_back(option, value); }
  void addOperand(std::string operand) { operands_.push_back(std::move(operand)); }

 private:
  std::vector<std::pair<const OptionSpec*, const char*>> options_;
  std::vector<std::string> operands_;
};

struct Command {
  const char* name;
  const char* operands;  // the operands for the usage line, e.g. "INPUT OUTPUT"
  const char* summary;   // what it does, one line
  std::span<const OptionSpec> options = {};
  const char* details = nullptr;  // more help: the operands, formats, exit codes
  // Words like "-5" are operands (positions), not options.
  bool negativeNumbersAreOperands = false;
  // Returns the exit code.
  int (*run)(const Arguments& arguments) = nullptr;
};

struct CommandRegistrar {
  explicit CommandRegistrar(const Command& command);
};

// Prints "pelltool <command>: <message>" and a pointer to the command's help on standard
// error, and returns kToolBadArguments.
int usageError(const char* commandName, const std::string& message);

// The commands, sorted by name.
std::vector<const Command*> registeredCommands();
const Command* findCommand(std::string_view name);

// Parses argv[1..argc) (argv[0] is the command's name) into `arguments`. Returns -1 when the
// command should run; otherwise the exit code with which to stop: 0 after printing help or
// the version, kToolBadArguments after a usage error.
int parseCommandLine(const Command& command, int argc, char** argv, Arguments* arguments);

// The help of one command, and of pelltool as a whole.
std::string commandHelp(const Command& command);
std::string toolHelp();
std::string versionText();

// The nearest of `candidates` to `word` when it is close enough to be a likely typing slip
// (or `word` begins it); empty otherwise.
std::string nearestName(std::string_view word, const std::vector<std::string>& candidates);

// The one matcher of option values with a fixed set of choices: `value` names the choice it
// equals or uniquely begins, in any letter case; its index. Otherwise -1 with `problem` set:
// "--dither takes none, floyd-steinberg or bayer" and a "did you mean" when one is near.
int matchChoice(std::string_view option, const char* value, const std::vector<std::string>& choices,
                std::string* problem);

// "a, b or c".
std::string choiceList(const std::vector<std::string>& choices);

// The one check of standard output for every command: flushes it and, when anything written
// there was lost (a full disk, /dev/full, a closed pipe), prints why on standard error and
// turns `status` into kToolFailed. Returns the exit code to end with.
int finishStandardOutput(const char* commandName, int status);

}  // namespace pell::tool
