// pelltool palette: a TQF16 file's 16 colours as a palette file for paint programs.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pell/decode/plane_merge.h"
#include "pell/decode/tqf16/inspect.h"
#include "pell/platform/files.h"
#include "pelltool/batch_console.h"
#include "pelltool/batch_convert.h"
#include "pelltool/command.h"
#include "pelltool/picture_args.h"
#include "pelltool/stop_signals.h"

namespace pell::tool {

namespace {

// Takes the 16 colours from the header of a TQF16 source and writes them as a GIMP, Adobe or JASC
// palette. runPalette settles format and scale, then serves a single input itself or leaves
// several inputs or a folder to runPaletteBatch. Both ways go through paletteFileOf, which refuses
// what inspectTqf16 finds undecodable, scales the levels and picks the encoder. The encoders
// return the complete file in memory, so a refused source produces no partial palette.
constexpr const char* kName = "palette";

constexpr OptionSpec kOptions[] = {
    {"format", 'f', "FORMAT",
     "gpl (GIMP palette), act (Adobe colour table, 772 bytes) or pal (JASC palette)", "gpl"},
    {"output", 'o', "FILE", "write the palette into FILE; '-' is standard output", "standard output"},
    {"full-range", 0, nullptr, "colours as levels times 17 (15 gives 255) instead of times 16", nullptr},
    {"overwrite", 0, nullptr, "with several files, replace existing palettes instead of skipping them", nullptr},
    {"quiet", 'q', nullptr, "with several files, print nothing but errors", nullptr},
    {"verbose", 'v', nullptr, "with several files, print one line 'SOURCE -> PALETTE' per palette written", nullptr},
};

constexpr const char* kDetails =
    "FILE is a TQF16 file, or '-' for standard input. A folder (every *.tqf below it, as convert\n"
    "takes them) or several files give a palette file each, named after its source with the\n"
    "format's extension, beside it or below -o DIR, as convert places pictures.\n"
    "The palette comes from the file's header; a file that info refuses (a header cut short,\n"
    "a rectangle off the screen, a code stream that ends early) is refused with the same\n"
    "reason. An Adobe colour table is binary: it is not written to a terminal.\n";

struct Colour {
  uint8_t red, green, blue;
};

// Drops the folders and the last extension: a/b/pic.tqf gives pic and a.b.tqf gives a.b. A name
// that starts with its only dot, such as .tqf, is kept whole rather than becoming empty.
std::string baseName(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::size_t dot = name.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// The name is taken by value because it is cleaned in place before it goes into the header.
std::vector<uint8_t> gimpPalette(const std::vector<Colour>& colours, std::string name) {
  // The name is one line of the file: a line break or other control character in the
  // source's name would start a line that no reader takes for a colour.
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  std::string text = "GIMP Palette\nName: " + name + "\nColumns: 16\n#\n";
  // Room to spare: the longest row for 16 colours, 255 255 255, a tab, Index 15 and the line
  // break, is 21 characters.
  char line[48];
  for (std::size_t i = 0; i < colours.size(); ++i) {
    std::snprintf(line, sizeof line, "%3u %3u %3u\tIndex %zu\n", colours[i].red, colours[i].green, colours[i].blue, i);
    text += line;
  }
  return {text.begin(), text.end()};
}

// 256 entries of red, green, blue, then the count of colours used and "no transparent
// colour", both big-endian.
std::vector<uint8_t> adobeColourTable(const std::vector<Colour>& colours) {
  // 772 is 256 entries of 3 bytes plus 4 closing bytes. Starting from zero leaves the entries
  // beyond the given colours black.
  std::vector<uint8_t> bytes(772, 0);
  for (std::size_t i = 0; i < colours.size(); ++i) {
    bytes[3 * i] = colours[i].red;
    bytes[3 * i + 1] = colours[i].green;
    bytes[3 * i + 2] = colours[i].blue;
  }
  bytes[768] = 0;
  // Only the low byte of the count is filled in, which holds up to 255 colours; the 16 used here
  // are stored as 00 10.
  bytes[769] = static_cast<uint8_t>(colours.size());
  bytes[770] = 0xFF;
  bytes[771] = 0xFF;
  return bytes;
}

// The count line must match the number of rows after it, so both come from the same vector.
// paletteFileOf falls back to this encoder for every format but gpl and act; runPalette lets only
// pal through besides those.
std::vector<uint8_t> jascPalette(const std::vector<Colour>& colours) {
  std::string text = "JASC-PAL\r\n0100\r\n" + std::to_string(colours.size()) + "\r\n";
  for (const Colour& c : colours)
    text += std::to_string(c.red) + " " + std::to_string(c.green) + " " + std::to_string(c.blue) + "\r\n";
  return {text.begin(), text.end()};
}

// The palette file of a TQF16 file's bytes; false with `reason` set when info would refuse it.
bool paletteFileOf(const std::vector<uint8_t>& bytes, const std::string& name, const std::string& format,
                   PaletteScale scale, std::vector<uint8_t>* file, std::string* reason) {
  // What info refuses gives no palette either.
  Tqf16Report report = inspectTqf16(bytes.data(), bytes.size());
  if (!report.decodable) {
    // Asked only after the refusal, and worded as info words it, so both commands give the same
    // reason for the same file.
    const char* other = otherPictureFormat(bytes.data(), bytes.size());
    *reason = other != nullptr ? std::string("a ") + other + " picture, not TQF16" : std::string(report.refusal);
    return false;
  }
  // Scaling happens once, here, so the encoders receive final 8-bit colours and need not know
  // about the scale.
  std::vector<Colour> colours;
  for (const auto& levels : report.levels)
    colours.push_back({scalePaletteLevel(levels[0], scale), scalePaletteLevel(levels[1], scale),
                       scalePaletteLevel(levels[2], scale)});
  *file = format == "gpl" ? gimpPalette(colours, name) : format == "act" ? adobeColourTable(colours) : jascPalette(colours);
  return true;
}

// Several sources, or a folder: a palette file for each, placed as convert places pictures.
int runPaletteBatch(const Arguments& arguments, const std::string& format, PaletteScale scale) {
  BatchOptions options;
  // The format's name doubles as the file extension: gpl, act or pal.
  options.extension = format;
  options.overwrite = arguments.given("overwrite");
  // The batch gets the address of the flag, not its present value, so a stop signal that arrives
  // during the run can still be seen.
  options.stop = &stopFlag();
  BatchCommandLine line;
  // Any nonzero result is the exit code to return.
  if (int bad = readBatchCommandLine(kName, arguments, &line)) return bad;
  const bool quiet = line.quiet, verbose = line.verbose;
  options.outputFolder = line.outputFolder;
  // An empty folder name means that -o was not given, and the lookup's result is then ignored. A
  // missing folder is accepted; only something that exists and is not a folder is refused.
  if (EntryKind kind = queryEntryKindAt(AT_FDCWD, options.outputFolder.c_str(), true);
      !options.outputFolder.empty() && kind != EntryKind::kMissing && kind != EntryKind::kFolder)
    return usageError(kName, options.outputFolder + " is not a folder");
  // Signals are caught before planning starts, so that a stop during the planning is noted as
  // well.
  catchStopSignals();
  BatchPlan plan = planBatch(arguments.operands(), options);
  BatchConsole console(kName, quiet, verbose, stdout, plan.items);
  BatchCounts counts = runBatch(
      plan, options, [&](const BatchItem& item, std::size_t done, std::size_t total) { console.report(item, done, total); },
      [&](const BatchItem& item, std::vector<uint8_t>* file, std::string* reason) {
        FolderHandle scratch;
        Failure failure;
        std::vector<uint8_t> bytes;
        int fd = item.sourceFolder->open(&scratch, &failure);
        if (fd >= 0) failure = loadTqf16Source(fd, item.sourceName.c_str(), &bytes);
        // The comma expression stores the reason and then returns false.
        if (failure) return *reason = readFailureText(failure), false;
        return paletteFileOf(bytes, baseName(item.sourceName), format, scale, file, reason);
      });
  // The console is finished before finishBatch prints the closing counts to the same stream.
  console.finish();
  return finishBatch(counts, "written", quiet, stopRequested(), stopRequested() ? stoppedExitCode() : 0, stdout);
}

int runPalette(const Arguments& arguments) {
  const auto& words = arguments.operands();
  if (words.empty()) return usageError(kName, "name a TQF16 file");
  const std::vector<std::string> formats{"gpl", "act", "pal"};
  std::string format = "gpl", problem;
  if (const char* typed = arguments.value("format")) {
    int chosen = matchChoice("--format", typed, formats, &problem);
    if (chosen < 0) return usageError(kName, problem);
    // formats lists the choices in the order matchChoice numbers them, so the index leads back to
    // the full name.
    format = formats[static_cast<std::size_t>(chosen)];
  }
  const char* output = arguments.value("output");
  if (output != nullptr && *output == '\0') return usageError(kName, "-o needs a file name");
  PaletteScale scale = arguments.given("full-range") ? PaletteScale::kTimes17 : PaletteScale::kTimes16;
  // Decided before -o is interpreted below, because for a batch it names a folder, which
  // runPaletteBatch reads for itself. A single '-' is not looked up as a folder.
  if (words.size() > 1 || (!namesStandardStream(words[0]) &&
                           queryEntryKindAt(AT_FDCWD, words[0].c_str(), true) == EntryKind::kFolder))
    return runPaletteBatch(arguments, format, scale);
  // From here on a null output means standard output, whether -o was left out or given as '-'.
  if (output != nullptr && namesStandardStream(output)) output = nullptr;
  // Checked before the input is loaded, so that the user is told at once instead of after typing
  // or piping in a file. The two text formats may go to a terminal.
  if (output == nullptr && format == "act" && ::isatty(STDOUT_FILENO) == 1)
    return usageError(kName, "an Adobe colour table is binary; redirect standard output or use -o FILE");

  std::vector<uint8_t> bytes;
  if (Failure failure = loadInput(words[0], kMaxSourceBytes, true, &bytes)) {
    std::fprintf(stderr, "pelltool %s: %s: %s\n", kName, words[0].c_str(), readFailureText(failure).c_str());
    return kToolFailed;
  }
  // This name ends up in the Name line of a GIMP palette; the other two formats do not carry it.
  const std::string name = namesStandardStream(words[0]) ? "stdin" : baseName(words[0]);
  std::vector<uint8_t> file;
  std::string reason;
  if (!paletteFileOf(bytes, name, format, scale, &file, &reason)) {
    std::fprintf(stderr, "pelltool %s: %s: %s\n", kName, words[0].c_str(), reason.c_str());
    return kToolFailed;
  }
  if (output != nullptr) {
    Failure failure;
    // The palette is already complete in memory here, so a refused source leaves an existing
    // output file untouched.
    if (writeFileAtomically(output, file.data(), file.size(), &failure) != 0) {
      std::fprintf(stderr, "pelltool %s: cannot write '%s': %s\n", kName, output,
                   failure.text != nullptr ? failure.text : "the write failed");
      return kToolFailed;
    }
    return kToolOk;
  }
  std::fwrite(file.data(), 1, file.size(), stdout);
  return kToolOk;
}

const CommandRegistrar registrar({
    .name = kName,
    .operands = "FILE|FOLDER...",
    .summary = "write a TQF16 file's palette for paint programs (gpl, act, pal)",
    .options = kOptions,
    .details = kDetails,
    .run = runPalette,
});

}  // namespace

}  // namespace pell::tool
