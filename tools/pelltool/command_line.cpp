// The command registry and the parser that every command's words go through.
#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "pell/decode/cores.h"
#include "pelltool/command.h"
#include "pelltool/picture_args.h"

#ifndef PELL_VERSION
#define PELL_VERSION "unknown"
#endif

namespace pell::tool {

namespace {

// The registrars are namespace-scope objects in several source files, and C++ leaves the order of
// their construction across files open. A static inside the function is built at the first call,
// so the list exists whichever registrar runs first. Callers hold pointers into this vector, and a
// later registration could move its elements, so all registering must be over before a lookup.
std::vector<Command>& commandList() {
  static std::vector<Command> list;
  return list;
}

// Codes from 256 up cannot meet a one-letter name, '?' or ':'. The option at index 3 without a
// short name gets 259.
constexpr int kLongOnlyBase = 256;  // getopt_long's answer for option i without a short name
// Help and version take 254 and 255, just below the numbered options and above the ASCII letters,
// so neither range can run into them.
constexpr int kHelpCode = kLongOnlyBase - 2;
constexpr int kVersionCode = kLongOnlyBase - 1;

// These two serve the help listing only; buildTables enters both names for the parser by itself,
// so a change here has to be made there too.
const OptionSpec kHelpOption{"help", 'h', nullptr, "show this help and exit", nullptr};
const OptionSpec kVersionOption{"version", 0, nullptr, "show the version and exit", nullptr};

// Edits between two short words: insertions, deletions, substitutions and swaps of two
// neighbours each count one.
std::size_t editDistance(std::string_view a, std::string_view b) {
  // d[i][j] is the number of edits between the first i letters of a and the first j of b. Row 0
  // and column 0 stand for an empty word, which takes one edit per letter.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // A swap steps back two letters in both words: "txet" against "text" costs 1 here, where two
      // substitutions would cost 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

// Help texts name the output formats as "{formats}": the format table's extensions, in lower
// case, without the dots.
std::string withFormats(std::string text) {
  static const std::string formats = [] {
    std::string list;
    for (const std::string& name : outputFormatNames()) list += (list.empty() ? "" : " ") + name;
    return list;
  }();
  for (std::size_t at; (at = text.find("{formats}")) != std::string::npos;)
    text.replace(at, 9, formats);
  return text;
}

std::string optionLabel(const OptionSpec& option) {
  // Four blanks take the place of "-o, ", so that the long names stand under each other.
  std::string label = option.shortName != 0 ? std::string("-") + option.shortName + ", " : "    ";
  label += "--";
  label += option.name;
  if (option.valueName != nullptr) label += std::string("=") + option.valueName;
  return label;
}

// A blank that the wrapping does not break at.
constexpr char kUnbroken = '\x1f';

// Appends `words` wrapped to the help's width, the lines after the first indented by `indent`.
void appendWrapped(std::string& text, const std::string& words, std::size_t indent, std::size_t column) {
  constexpr std::size_t kWidth = 79;
  std::size_t at = 0;
  while (at < words.size()) {
    // The subtraction is unsigned and would wrap to a huge number if the text began at or beyond
    // column 79; 20 characters are allowed there instead.
    std::size_t room = column < kWidth ? kWidth - column : 20;
    std::size_t end = words.size();
    if (end - at > room) {
      // The break goes to the last blank that keeps the line within the room. When there is none
      // after `at`, the word is too long for the line and runs whole to the next blank, which also
      // guarantees that every round moves forward.
      end = words.rfind(' ', at + room);
      if (end == std::string::npos || end <= at) end = words.find(' ', at + room);
      if (end == std::string::npos) end = words.size();
    }
    // Unbroken blanks turn into ordinary ones only now, after the break has been chosen.
    for (std::size_t k = at; k < end; ++k) text += words[k] == kUnbroken ? ' ' : words[k];
    // The blanks at the break are dropped so that the next line starts at the indent; when only
    // blanks remain, no empty line is added.
    at = words.find_first_not_of(' ', end);
    if (at == std::string::npos) break;
    text += '\n';
    text.append(indent, ' ');
    column = indent;
  }
}

void appendOptionLines(std::string& text, const std::vector<const OptionSpec*>& options) {
  std::size_t width = 0;
  // The longest label has to be known before the first line is written. With "-o, --output=DIR" as
  // the longest, 16 characters, the help starts at column 20: two blanks, the label, two blanks.
  for (const OptionSpec* option : options) width = std::max(width, optionLabel(*option).size());
  for (const OptionSpec* option : options) {
    std::string label = optionLabel(*option);
    text += "  " + label + std::string(width - label.size() + 2, ' ');
    std::string help = withFormats(option->help);
    if (option->defaultValue != nullptr) {
      std::string value = std::string("(default: ") + option->defaultValue + ")";
      // The default is glued together so that "(default: beside each source)" moves to the next
      // line as a whole.
      std::replace(value.begin(), value.end(), ' ', kUnbroken);
      help += " " + value;
    }
    appendWrapped(text, help, width + 4, width + 4);
    text += '\n';
  }
}

// "-5", "-0.5": a negative number, which some commands take as an operand.
bool isNegativeNumber(const char* word) {
  return word[0] == '-' && word[1] >= '0' && word[1] <= '9';
}

// The entries point at the command's own names and option specs, so the Command must outlive the
// tables.
struct GetoptTables {
  std::vector<option> longOptions;
  std::string shortOptions = ":";  // ':' first: a missing value is told apart from an unknown option
  std::map<int, const OptionSpec*> byCode;
};

GetoptTables buildTables(const Command& command) {
  GetoptTables tables;
  for (std::size_t i = 0; i < command.options.size(); ++i) {
    const OptionSpec& spec = command.options[i];
    // Both forms of an option share one code: an 'o' option with a value gives the code 'o' and
    // adds "o:" to the short string, so -o and --output lead to the same entry of byCode.
    int code = spec.shortName != 0 ? spec.shortName : kLongOnlyBase + static_cast<int>(i);
    int hasValue = spec.valueName != nullptr ? required_argument : no_argument;
    tables.longOptions.push_back({spec.name, hasValue, nullptr, code});
    tables.byCode[code] = &spec;
    if (spec.shortName != 0) {
      tables.shortOptions += spec.shortName;
      if (spec.valueName != nullptr) tables.shortOptions += ':';
    }
  }
  // Help and version have no entry in byCode, so the parsing loop must deal with their codes
  // before it looks one up.
  tables.longOptions.push_back({"help", no_argument, nullptr, kHelpCode});
  tables.longOptions.push_back({"version", no_argument, nullptr, kVersionCode});
  // getopt_long finds the end of the array by this zero entry.
  tables.longOptions.push_back({nullptr, 0, nullptr, 0});
  // The parser takes the code 'h' for help before it looks at a command's table, so no command can
  // have 'h' as a short name of its own.
  tables.shortOptions += 'h';
  return tables;
}

int unknownOption(const Command& command, const char* word, int code) {
  std::string text = word;
  bool longForm = text.rfind("--", 0) == 0;
  // A value given to a flag: getopt_long names the option by its code.
  if (longForm && code != 0) return usageError(command.name, "option " + text.substr(0, text.find('=')) + " takes no value");
  if (!longForm) return usageError(command.name, std::string("unknown option -") + static_cast<char>(code));
  // The name is what stands between "--" and '=': for "--outptu=x" the sign is at 8, which leaves
  // the six letters "outptu" to compare.
  std::string name = text.substr(2, text.find('=') == std::string::npos ? std::string::npos : text.find('=') - 2);
  std::vector<std::string> names{"help", "version"};
  for (const OptionSpec& spec : command.options) names.push_back(spec.name);
  // getopt_long also refuses a prefix that fits several names.
  std::size_t fitting = std::count_if(names.begin(), names.end(),
                                      [&](const std::string& n) { return n.rfind(name, 0) == 0; });
  if (fitting > 1) return usageError(command.name, "option " + text + " is ambiguous");
  std::string message = "unknown option " + text;
  std::string nearest = nearestName(name, names);
  if (!nearest.empty()) message += " (did you mean --" + nearest + "?)";
  return usageError(command.name, message);
}

// Whether getopt_long would take `word` (one dash, several letters) as bundled letters.
bool parsesAsLetters(const Command& command, const std::string& word) {
  for (std::size_t i = 1; i < word.size(); ++i) {
    const OptionSpec* spec = nullptr;
    for (const OptionSpec& option : command.options)
      if (option.shortName != 0 && option.shortName == word[i]) spec = &option;
    if (spec == nullptr && word[i] != 'h') return false;
    if (spec != nullptr && spec->valueName != nullptr) return true;  // the rest is its value
  }
  return true;
}

// A word like "-quality" is a long option typed with one dash: said so, rather than as a
// letter that is no option. A word that the letters take (-qv, -oout) stays theirs, unless
// it is exactly a long option's name (-output).
int singleDashWord(const Command& command, const char* typed) {
  std::string word = typed;
  if (word.size() < 3 || word[0] != '-' || word[1] == '-') return -1;
  std::string name = word.substr(1, word.find('=') == std::string::npos ? std::string::npos : word.find('=') - 1);
  // Only words shaped as option names: "-x.tqf" is a file name gone astray.
  if (name.size() < 2 || name.find_first_not_of("abcdefghijklmnopqrstuvwxyz-") != std::string::npos) return -1;
  std::vector<std::string> names{"help", "version"};
  for (const OptionSpec& spec : command.options) names.push_back(spec.name);
  bool exact = std::find(names.begin(), names.end(), name) != names.end();
  if (!exact && parsesAsLetters(command, word)) return -1;
  std::string message = word.substr(0, word.find('=')) + ": a long option takes two dashes";
  if (exact) return usageError(command.name, message + " (--" + name + ")");
  std::string nearest = nearestName(name, names);
  if (!nearest.empty()) return usageError(command.name, message + " (did you mean --" + nearest + "?)");
  return usageError(command.name, message + ", and there is no --" + name);
}

// getopt_long leaves the code of the option in optopt, which finds its spec. The message follows
// the form that was typed but gives the full name, so "--out" is reported as "--output needs a
// value (DIR)".
int missingValue(const Command& command, const GetoptTables& tables, const char* word) {
  const OptionSpec* spec = tables.byCode.count(optopt) ? tables.byCode.at(optopt) : nullptr;
  std::string label = spec == nullptr ? std::string(word)
                      : word != nullptr && std::strncmp(word, "--", 2) == 0 ? std::string("--") + spec->name
                                                                            : std::string("-") + spec->shortName;
  std::string valueName = spec != nullptr && spec->valueName != nullptr ? spec->valueName : "";
  return usageError(command.name, label + " needs a value" + (valueName.empty() ? "" : " (" + valueName + ")"));
}

}  // namespace

bool Arguments::given(std::string_view name) const {
  return std::any_of(options_.begin(), options_.end(), [&](const auto& o) { return name == o.first->name; });
}

// The search runs from the back, so of --output=a --output=b the second counts. A flag has no
// value and gives null even when present; ask given() for those.
const char* Arguments::value(std::string_view name) const {
  for (auto it = options_.rbegin(); it != options_.rend(); ++it)
    if (name == it->first->name) return it->second;
  return nullptr;
}

// The list keeps a copy of the Command, but its strings and option table are only pointed to, so
// they must last as long as the program.
CommandRegistrar::CommandRegistrar(const Command& command) { commandList().push_back(command); }

std::vector<const Command*> registeredCommands() {
  std::vector<const Command*> list;
  for (const Command& command : commandList()) list.push_back(&command);
  // The list is in order of registration, which can differ between builds; sorting makes the help
  // and the suggestions independent of it.
  std::sort(list.begin(), list.end(),
            [](const Command* a, const Command* b) { return std::strcmp(a->name, b->name) < 0; });
  return list;
}

const Command* findCommand(std::string_view name) {
  for (const Command& command : commandList())
    if (name == command.name) return &command;
  return nullptr;
}

int usageError(const char* commandName, const std::string& message) {
  std::fprintf(stderr, "pelltool %s: %s\nTry 'pelltool %s --help' for more information.\n",
               commandName, message.c_str(), commandName);
  return kToolBadArguments;
}

std::string nearestName(std::string_view word, const std::vector<std::string>& candidates) {
  std::string best;
  std::size_t bestDistance = std::string::npos;
  for (const std::string& candidate : candidates) {
    std::size_t distance = editDistance(word, candidate);
    // Only a smaller distance replaces the best, so the first of several equally near candidates
    // wins.
    if (distance < bestDistance) {
      bestDistance = distance;
      best = candidate;
    }
  }
  // One slip in three letters, at most two in all; or the start of a name.
  std::size_t allowed = std::min<std::size_t>(2, std::max<std::size_t>(1, word.size() / 3));
  // A word of up to five letters may be one edit away, a longer one two: "tetx" still finds
  // "text". Without candidates the distance stays at npos and nothing passes.
  if (bestDistance <= allowed) return best;
  // A beginning can be far off in edits: "repl" is 10 away from "replace-colour". One letter alone
  // is too little to suggest anything.
  for (const std::string& candidate : candidates)
    if (word.size() >= 2 && candidate.rfind(word, 0) == 0) return candidate;
  return {};
}

int parseCommandLine(const Command& command, int argc, char** argv, Arguments* arguments) {
  GetoptTables tables = buildTables(command);
  // A negative number stands in the word list as a stand-in that getopt_long takes for an
  // operand, and is given back as typed.
  std::vector<std::string> standIns;
  standIns.reserve(static_cast<std::size_t>(argc));
  std::map<const char*, const char*> typedAs;
  std::vector<char*> words(argv, argv + argc);
  for (int i = 1; i < argc && command.negativeNumbersAreOperands; ++i) {
    if (std::strcmp(argv[i], "--") == 0) break;
    if (!isNegativeNumber(argv[i])) continue;
    standIns.push_back(std::string("n") + argv[i]);
    words[i] = standIns.back().data();
    typedAs[words[i]] = argv[i];
  }
  words.push_back(nullptr);
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(words[i], "--") == 0) break;
    if (typedAs.count(words[i]) != 0) continue;
    // The value of an option given as the next word is no option.
    if (i > 1 && words[i - 1][0] == '-' && words[i - 1][1] != '-' && words[i - 1][1] != '\0' &&
        words[i - 1][2] == '\0') {
      bool takesValue = false;
      for (const OptionSpec& spec : command.options)
        takesValue |= spec.shortName == words[i - 1][1] && spec.valueName != nullptr;
      if (takesValue) continue;
    }
    if (i > 1 && words[i - 1][0] == '-' && words[i - 1][1] == '-' && std::strchr(words[i - 1], '=') == nullptr) {
      bool takesValue = false;
      for (const OptionSpec& spec : command.options)
        takesValue |= std::strcmp(words[i - 1] + 2, spec.name) == 0 && spec.valueName != nullptr;
      if (takesValue) continue;
    }
    if (int bad = singleDashWord(command, words[i]); bad >= 0) return bad;
  }

  optind = 0;  // glibc: start afresh
  opterr = 0;  // the messages are ours
  bool help = false, version = false;
  for (;;) {
    int longIndex = -1;
    int code = getopt_long(argc, words.data(), tables.shortOptions.c_str(), tables.longOptions.data(), &longIndex);
    if (code == -1) break;
    const char* word = optind > 0 && optind <= argc ? words[optind - 1] : nullptr;
    if (code == '?') return unknownOption(command, word != nullptr ? word : "", optopt);
    if (code == ':') return missingValue(command, tables, word);
    if (code == 'h' || code == kHelpCode) {
      help = true;
    } else if (code == kVersionCode) {
      version = true;
    } else {
      arguments->addOption(tables.byCode.at(code), optarg);
    }
  }
  if (help) {
    std::fputs(commandHelp(command).c_str(), stdout);
    return kToolOk;
  }
  if (version) {
    std::fputs(versionText().c_str(), stdout);
    return kToolOk;
  }
  for (int i = optind; i < argc; ++i) {
    auto typed = typedAs.find(words[i]);
    arguments->addOperand(typed != typedAs.end() ? typed->second : words[i]);
  }
  return -1;
}

std::string commandHelp(const Command& command) {
  std::string text = std::string("Usage: pelltool ") + command.name;
  if (!command.options.empty()) text += " [OPTION]...";
  if (command.operands != nullptr && *command.operands != '\0') text += std::string(" ") + command.operands;
  std::string summary = command.summary;
  // Summaries start in lower case for the list in toolHelp; here the same text becomes a sentence.
  if (!summary.empty() && summary[0] >= 'a' && summary[0] <= 'z') summary[0] = static_cast<char>(summary[0] - 'a' + 'A');
  text += "\n" + summary + ".\n\nOptions:\n";
  std::vector<const OptionSpec*> options;
  for (const OptionSpec& option : command.options) options.push_back(&option);
  options.push_back(&kHelpOption);
  options.push_back(&kVersionOption);
  appendOptionLines(text, options);
  if (command.details != nullptr) {
    text += '\n';
    // The details are not wrapped, so their line breaks must be written into the text.
    text += withFormats(command.details);
  }
  if (text.back() != '\n') text += '\n';
  return text;
}

std::string toolHelp() {
  std::string text =
      "Usage: pelltool COMMAND [OPTION]... [ARGUMENT]...\n"
      "The bitmap toolkit from the shell: convert TQF16 pictures, inspect them, and work on\n"
      "pictures.\n\nCommands:\n";
  for (const Command* command : registeredCommands()) {
    std::string name = command->name;
    // Names are padded to 16 columns: "text" gets 12 blanks. A name of 16 letters or more gets
    // one, as the subtraction would otherwise wrap.
    text += "  " + name + std::string(name.size() < 16 ? 16 - name.size() : 1, ' ') + command->summary + '\n';
  }
  text +=
      "\nOptions:\n"
      "  -h, --help     show this help and exit\n"
      "      --version  show the version and exit\n"
      "\n'pelltool COMMAND --help' lists a command's options with their defaults.\n"
      "Exit codes: 0 done, 1 a file failed, 2 bad arguments, 130 interrupted.\n";
  return text;
}

std::string versionText() {
  // The second line names the kernels this run uses (PELL_CPU, decode/cores.h); a core
  // without a kernel of its own for a stage runs the plain one there.
  Core core = activeCore();
  const CoreKernels& kernels = coreKernels(core);
  return std::string("pelltool ") + PELL_VERSION + "\ncores: decoder " +
         coreName(kernels.stripWindows != nullptr ? core : Core::plain) + ", merge " +
         coreName(kernels.mergeSixteenLines != nullptr ? core : Core::plain) + "\n";
}

std::string choiceList(const std::vector<std::string>& choices) {
  std::string text;
  for (std::size_t i = 0; i < choices.size(); ++i)
    text += (i == 0 ? "" : i + 1 == choices.size() ? " or " : ", ") + choices[i];
  return text;
}

int matchChoice(std::string_view option, const char* value, const std::vector<std::string>& choices,
                std::string* problem) {
  auto lower = [](std::string text) {
    for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return text;
  };
  const std::string typed = lower(value != nullptr ? value : "");
  int begun = -1, begunCount = 0;
  for (std::size_t i = 0; i < choices.size(); ++i) {
    if (lower(choices[i]) == typed) return static_cast<int>(i);
    if (!typed.empty() && lower(choices[i]).rfind(typed, 0) == 0) {
      begun = static_cast<int>(i);
      ++begunCount;
    }
  }
  if (begunCount == 1) return begun;
  *problem = std::string(option) + " takes " + choiceList(choices);
  if (begunCount > 1) {
    *problem += " ('" + std::string(value) + "' begins more than one)";
  } else if (std::string nearest = nearestName(typed, choices); !nearest.empty()) {
    *problem += " (did you mean " + nearest + "?)";
  }
  return -1;
}

int finishStandardOutput(const char* commandName, int status) {
  // Whatever an earlier write lost sets the error flag; the flush reports what is still
  // waiting in the buffer.
  errno = 0;
  // errno was cleared just before, so a value found now comes from the flush; it is saved at once
  // because later calls may change it.
  bool flushed = std::fflush(stdout) == 0;
  int error = errno;
  // Both tests are needed: a flush can succeed although an earlier write failed, and then no errno
  // is left to explain it.
  if (flushed && std::ferror(stdout) == 0) return status;
  std::string reason = error != 0 ? std::strerror(error) : "a write failed";
  std::string who = commandName != nullptr ? std::string("pelltool ") + commandName : "pelltool";
  std::fprintf(stderr, "%s: cannot write standard output: %s\n", who.c_str(), reason.c_str());
  // A command that had already failed keeps its own code: 2 stays 2, and only 0 becomes 1.
  return status == kToolOk ? kToolFailed : status;
}

}  // namespace pell::tool
