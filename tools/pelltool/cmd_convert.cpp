// pelltool convert: many TQF16 files and folders at once, into PNG or any output format of
// the converter, on every core.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "pelltool/batch_console.h"
#include "pelltool/batch_convert.h"
#include "pelltool/command.h"

namespace pell::tool {

namespace {

constexpr const char* kName = "convert";
constexpr unsigned kMaxWorkers = 256;

struct ConvertArguments {
  std::vector<std::string> sources;
  BatchOptions options;
};

bool parseWorkers(const char* text, unsigned* workers) {
  char* end = nullptr;
  unsigned long value = std::strtoul(text, &end, 10);
  if (*text < '0' || *text > '9' || *end != '\0' || value == 0 || value > kMaxWorkers)
    return false;
  *workers = static_cast<unsigned>(value);
  return true;
}

// 0 when the arguments make sense; otherwise the usage error's exit code.
int parseArguments(int argc, char** argv, ConvertArguments* out) {
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    if (optionsEnded || word.empty() || word[0] != '-' || word == "-") {
      out->sources.push_back(word);
    } else if (word == "--") {
      optionsEnded = true;
    } else if (word == "--overwrite") {
      out->options.overwrite = true;
    } else if (word == "--aspect") {
      out->options.aspect = true;
    } else if (word == "-o" || word == "--to" || word == "-j") {
      if (i + 1 >= argc) return usageError(kName, (word + " needs a value").c_str());
      const char* value = argv[++i];
      if (*value == '\0') return usageError(kName, (word + " needs a value").c_str());
      if (word == "-o") out->options.outputFolder = value;
      if (word == "--to") out->options.extension = value[0] == '.' ? value + 1 : value;
      if (word == "-j" && !parseWorkers(value, &out->options.workers))
        return usageError(kName, "-j takes a number of workers from 1 to 256");
    } else {
      return usageError(kName, ("unknown option " + word).c_str());
    }
  }
  if (out->sources.empty()) return usageError(kName, "name at least one TQF16 file or folder");
  out->options.code = ioProcCodeForExtension(out->options.extension);
  const ImageProcedure* procedure = findImageProcedure(out->options.code);
  if (out->options.code == 0 || procedure == nullptr || procedure->write == nullptr)
    return usageError(kName, ("cannot write ." + out->options.extension + " files").c_str());
  return 0;
}

// The output folder exists afterwards, made if need be. 0, or the exit code.
int prepareOutputFolder(const std::string& folder) {
  if (folder.empty()) return 0;
  namespace fs = std::filesystem;
  std::error_code error;
  if (fs::exists(folder, error) && !fs::is_directory(folder, error))
    return usageError(kName, (folder + " is not a folder").c_str());
  fs::create_directories(folder, error);
  if (error) {
    std::fprintf(stderr, "pelltool %s: cannot make the folder %s: %s\n", kName, folder.c_str(),
                 error.message().c_str());
    return kToolFailed;
  }
  return 0;
}

int runConvert(int argc, char** argv) {
  ConvertArguments arguments;
  if (int bad = parseArguments(argc, argv, &arguments)) return bad;
  if (int bad = prepareOutputFolder(arguments.options.outputFolder)) return bad;

  std::vector<BatchItem> items = planBatch(arguments.sources, arguments.options);
  BatchConsole console(kName);
  BatchCounts counts = runBatch(
      items, arguments.options,
      [&](const BatchItem& item, std::size_t done, std::size_t total) { console.report(item, done, total); });
  console.finish();
  std::printf("%zu converted, %zu failed, %zu skipped\n", counts.converted, counts.failed,
              counts.skipped);
  return counts.failed == 0 ? kToolOk : kToolFailed;
}

const CommandRegistrar registrar({kName,
                                  "SOURCE... [-o DIR] [--to EXT] [--overwrite] [--aspect] [-j N]",
                                  "convert TQF16 files and folders of them, on every core",
                                  runConvert});

}  // namespace

}  // namespace pell::tool
