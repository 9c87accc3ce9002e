// pelltool info: what TQF16 files hold (rectangle, palette, codes, clipped runs, trailing
// bytes) or why the converter refuses them; as text, or one JSON object per line and file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "pell/decode/plane_merge.h"
#include "pell/decode/tqf16/inspect.h"
#include "pell/platform/folders.h"
#include "pell/services/image_formats.h"
#include "pell/toolkit/image_read.h"
#include "pelltool/batch_convert.h"
#include "pelltool/command.h"
#include "pelltool/picture_args.h"

namespace pell::tool {

namespace {

// Loads each operand, has inspectTqf16 judge the bytes and prints the findings as text or JSON.
// runInfo loads single inputs itself and leaves folders to tellFolder; what either of them loads
// goes through tell, which sends other picture formats to tellOtherPicture and the rest to
// printJson or printText. An InfoRun passes through these calls with the output settings and the
// exit status. The status starts as kToolOk and can only change to kToolFailed, so one bad file
// marks the whole run while the remaining files are still told.
constexpr const char* kName = "info";

constexpr OptionSpec kOptions[] = {
    {"json", 0, nullptr, "one JSON object per line and file, for scripts", nullptr},
    {"full-range", 0, nullptr, "show the palette's colours as levels times 17 instead of 16", nullptr},
};

// The JSON keys promised here are spelled out by hand in printJson and tellOtherPicture, so a
// renamed key has to change in both places.
constexpr const char* kDetails =
    "FILE is a TQF16 file, a folder (every *.tqf in it and its subfolders, in name order, as\n"
    "convert takes them), or '-' for standard input; pipes are read as they arrive.\n"
    "For each file: the rectangle in byte columns and lines and in pixels, the 16 palette\n"
    "entries (levels 0-15 and the colours they give), how often the stream uses each code,\n"
    "runs clipped at the end of their column, bytes after the last code; or why the file is\n"
    "refused. --json prints one object per file with at least: file, ok, reason (when ok is\n"
    "false), width and height in pixels, rect (x0, y0, x1, y1 as stored), palette (16 entries\n"
    "of [red, green, blue] levels; a stored level above 15 counts by its low four bits, and\n"
    "palette_stored then gives the bytes as stored).\n"
    "A FILE that holds another picture (PNG, GIF, JPEG, bitmap) is named as such, not TQF16,\n"
    "with its size and depth and, where it carries one, its place: the rectangle a TQF16\n"
    "picture came from (PNG oFFs, our GIF block) or a GIF image's place on its screen, which\n"
    "encode takes back. In JSON: ok false, picture (the format), size [width, height], bits,\n"
    "and at [x, y], placed_size [width, height] and screen [width, height] (0, 0 when not\n"
    "known).\n"
    "Exit codes: 0 every file is a TQF16 picture, 1 one was refused, unreadable or another\n"
    "format, 2 bad arguments.\n";

// Indexed by code kind, in the same order as the report's codeCounts. A kind added without a name
// would leave a null pointer here, which printText would pass to %s.
constexpr const char* kCodeNames[kTqf16CodeKinds] = {
    "00 copy left", "01 run", "02 pair run", "03 plane 0", "04 plane 1",
    "05 plane 2",   "06 invert", "07 escaped", "literal"};

// The length of the well-formed UTF-8 sequence at text[i], or 0: no overlong forms, no
// surrogates, nothing past U+10FFFF (the second byte's range depends on the first).
std::size_t utf8SequenceLength(const std::string& text, std::size_t i) {
  // The cast matters where char is signed: a lead byte such as 0xE2 would otherwise be negative
  // and fail the range tests.
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
  unsigned char c = byte(0);
  // Continuation bytes (80 to BF), C0 and C1 (which could only start overlong forms) and F5
  // upwards all get length 0.
  std::size_t length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
  // This comes before the second byte is looked at, so a sequence cut off by the end of the text
  // is refused without reading past it.
  if (length == 0 || i + length > text.size()) return 0;
  // Examples of what the narrowed ranges refuse: E0 80 80 is an overlong form, ED A0 80 would be
  // the surrogate U+D800, and F4 90 80 80 would be U+110000.
  unsigned char low = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
  unsigned char high = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k)
    if ((byte(k) & 0xC0) != 0x80) return 0;
  return length;
}

// A JSON string: quotes, backslashes and control characters escaped; every byte that is not
// part of well-formed UTF-8 becomes U+FFFD, so that any file name gives valid JSON.
std::string jsonString(const std::string& text) {
  std::string out = "\"";
  // The branches advance i themselves, by one byte or by a whole sequence. The order matters:
  // utf8SequenceLength is asked only about bytes from 0x80 up, since it gives 0 for ASCII.
  for (std::size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
      ++i;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else if (std::size_t length = utf8SequenceLength(text, i)) {
      out.append(text, i, length);
      i += length;
    } else {
      // One U+FFFD stands for one bad byte, not for a whole broken sequence: a lone E2 82 at the
      // end gives two, because 82 is then tried as a lead byte and fails too.
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out + "\"";
}

// Packs the scaled levels as 0xRRGGBB, ready for the %06x of both printers. At times 17 the levels
// 15, 0, 0 give ff0000.
uint32_t colourOf(const uint8_t levels[3], PaletteScale scale) {
  return uint32_t{scalePaletteLevel(levels[0], scale)} << 16 | uint32_t{scalePaletteLevel(levels[1], scale)} << 8 |
         scalePaletteLevel(levels[2], scale);
}

// Levels above 15 are stored at times: only their low nibble counts.
bool storedAboveLevels(const Tqf16Report& r) {
  for (const auto& entry : r.levels)
    for (uint8_t level : entry)
      if (level > 15) return true;
  return false;
}

// The mask chooses the view: 0x0F gives the levels that count, 0xFF the bytes as stored. A stored
// 31 prints as 15 with the first and as 31 with the second.
std::string levelsJson(const Tqf16Report& r, uint8_t mask) {
  std::string text = "[";
  for (int i = 0; i < 16; ++i) {
    text += i ? ",[" : "[";
    text += std::to_string(r.levels[i][0] & mask) + "," + std::to_string(r.levels[i][1] & mask) + "," +
            std::to_string(r.levels[i][2] & mask) + "]";
  }
  return text + "]";
}

// The length of a stream that went on past the bytes read: not known, and not made up.
constexpr uint64_t kStreamCut = UINT64_MAX;

// Builds the whole object in one string and prints it with a single call, so that it stays on one
// line. A non-empty unreadable means the file could not be loaded; its text then takes precedence
// over the report's refusal, and no byte count is given.
void printJson(const std::string& file, uint64_t size, const std::string& unreadable, const Tqf16Report& r,
               PaletteScale scale) {
  std::string line = "{\"file\":" + jsonString(file);
  bool ok = unreadable.empty() && r.decodable;
  line += std::string(",\"ok\":") + (ok ? "true" : "false");
  if (!ok) line += ",\"reason\":" + jsonString(!unreadable.empty() ? unreadable : r.refusal);
  if (unreadable.empty() && size == kStreamCut)
    line += ",\"bytes_read\":" + std::to_string(kMaxSourceBytes) + ",\"stream_cut\":true";
  else if (unreadable.empty())
    line += ",\"bytes\":" + std::to_string(size);
  // A refused file has no size: its rectangle is told as stored, but no width or height.
  if (r.decodable)
    line += ",\"width\":" + std::to_string(8 * (r.words[2] - r.words[0])) +
            ",\"height\":" + std::to_string(r.words[3] - r.words[1]);
  // This depends on headerRead, not on decodable: a file refused for a later fault still shows its
  // stored rectangle and palette.
  if (r.headerRead) {
    line += ",\"rect\":[" + std::to_string(r.words[0]) + "," + std::to_string(r.words[1]) + "," +
            std::to_string(r.words[2]) + "," + std::to_string(r.words[3]) + "]";
    line += ",\"fifth_word\":" + std::to_string(r.words[4]);
    line += ",\"palette\":" + levelsJson(r, 0x0F);
    if (storedAboveLevels(r)) line += ",\"palette_stored\":" + levelsJson(r, 0xFF);
    line += ",\"rgb\":[";
    for (int i = 0; i < 16; ++i) {
      char colour[16];
      std::snprintf(colour, sizeof colour, "%s\"#%06x\"", i ? "," : "", colourOf(r.levels[i], scale));
      line += colour;
    }
    line += "]";
  }
  if (r.decodable) {
    line += ",\"codes\":{";
    for (int k = 0; k < kTqf16CodeKinds; ++k) {
      char name[16];
      // For the literal kind the format has no conversion and the extra argument is ignored; the
      // other kinds are named by their two hex digits.
      std::snprintf(name, sizeof name, k == kTqf16LiteralKind ? "literal" : "%02x", k);
      // Kinds with a count of 0 are listed too, so scripts find the same keys for every decodable
      // file. printText leaves them out.
      line += (k ? ",\"" : "\"") + std::string(name) + "\":" + std::to_string(r.codeCounts[k]);
    }
    line += "},\"clipped_runs\":" + std::to_string(r.clippedRuns) +
            ",\"trailing_bytes\":" + std::to_string(r.trailingBytes);
  }
  std::printf("%s}\n", line.c_str());
}

// Prints as far as the report goes: an unreadable file gets one line, a refused one its reason
// and, if the header was read, the rectangle and palette, and a decodable one the code counts as
// well.
void printText(const std::string& file, uint64_t size, const std::string& unreadable, const Tqf16Report& r,
               PaletteScale scale) {
  if (!unreadable.empty()) {
    std::printf("%s: %s\n", file.c_str(), unreadable.c_str());
    return;
  }
  if (size == kStreamCut)
    std::printf("%s: %s, a stream read up to %llu bytes\n", file.c_str(), r.decodable ? "TQF16 picture" : "refused",
                static_cast<unsigned long long>(kMaxSourceBytes));
  else
    std::printf("%s: %s, %llu bytes\n", file.c_str(), r.decodable ? "TQF16 picture" : "refused",
                static_cast<unsigned long long>(size));
  if (!r.decodable) std::printf("  refused: %s\n", r.refusal);
  if (!r.headerRead) return;
  const uint16_t* w = r.words;
  std::printf("  rectangle: byte columns %u to %u, lines %u to %u (x0 %u, y0 %u, x1 %u, y1 %u)\n", w[0], w[2],
              w[1], w[3], w[0], w[1], w[2], w[3]);
  // A byte column is 8 pixels wide, so columns 10 to 20 give 80 pixels starting at 80. An inverted
  // rectangle must not get here: x0 10 and x1 5 would wrap to a width of 4294967256.
  if (w[2] > w[0] && w[3] > w[1])
    std::printf("  in pixels: %u x %u at (%u, %u) of 640 x 400\n", 8u * (w[2] - w[0]), unsigned(w[3] - w[1]),
                8u * w[0], unsigned(w[1]));
  std::printf("  fifth word: %u\n  palette (red green blue levels, colour):\n", w[4]);
  for (int i = 0; i < 16; ++i) {
    const uint8_t* l = r.levels[i];
    std::printf("    %2d: %2u %2u %2u  #%06x", i, l[0] & 0x0Fu, l[1] & 0x0Fu, l[2] & 0x0Fu, colourOf(l, scale));
    // The row shows the low four bits; when a level has more than that, the stored bytes follow,
    // so the masking does not go unnoticed.
    if (l[0] > 15 || l[1] > 15 || l[2] > 15) std::printf("  (stored as %u %u %u)", l[0], l[1], l[2]);
    std::printf("\n");
  }
  if (!r.decodable) return;
  std::printf("  codes:\n");
  for (int k = 0; k < kTqf16CodeKinds; ++k)
    if (r.codeCounts[k] != 0)
      std::printf("    %-12s %llu\n", kCodeNames[k], static_cast<unsigned long long>(r.codeCounts[k]));
  std::printf("  clipped runs: %llu\n  trailing bytes: %llu\n", static_cast<unsigned long long>(r.clippedRuns),
              static_cast<unsigned long long>(r.trailingBytes));
}

struct InfoRun {
  bool json = false;
  PaletteScale scale = PaletteScale::kTimes16;
  int status = kToolOk;
};

// A picture of another format: named as such (it is no TQF16 file), with its size, depth and
// the place it carries when it can be read.
void tellOtherPicture(InfoRun& run, const std::string& file, const char* format, uint64_t length) {
  // Being a readable picture does not help: whatever is not TQF16 makes the run fail, even when
  // its size and place can be told.
  run.status = kToolFailed;
  const std::string refusal = std::string("a ") + format + " picture, not TQF16";
  ImageHeader header{};
  Failure failure;
  PixelBufferOwner pixels;
  // The file is read a second time by its path. Standard input has already been consumed, so there
  // only the format is named. A failed read is not reported: pixels stays empty and the size,
  // depth and place are left out.
  if (!namesStandardStream(file)) pixels.reset(readImageFile(file.c_str(), &header, &failure));
  PicturePlace place{};
  // The pixels are tested first because the header is only meaningful after a successful read.
  const bool placed = pixels && picturePlace(header, &place);
  auto pair = [](uint32_t a, uint32_t b) { return "[" + std::to_string(a) + "," + std::to_string(b) + "]"; };
  if (run.json) {
    std::string line = "{\"file\":" + jsonString(file) + ",\"ok\":false,\"reason\":" + jsonString(refusal);
    if (length != kStreamCut) line += ",\"bytes\":" + std::to_string(length);
    line += ",\"picture\":" + jsonString(format);
    if (pixels)
      line += ",\"size\":" + pair(header.width(), header.height()) + ",\"bits\":" + std::to_string(header.bitsPerPixel());
    if (placed)
      line += ",\"at\":" + pair(place.left, place.top) + ",\"placed_size\":" + pair(place.width, place.height) +
              ",\"screen\":" + pair(place.screenWidth, place.screenHeight);
    std::printf("%s}\n", line.c_str());
    return;
  }
  std::printf("%s: %s", file.c_str(), refusal.c_str());
  if (pixels) std::printf(": %u x %u, %u bits", header.width(), header.height(), unsigned(header.bitsPerPixel()));
  std::printf("\n");
  if (placed) {
    std::printf("  placed: %u x %u at (%u, %u)", unsigned(place.width), unsigned(place.height), unsigned(place.left),
                unsigned(place.top));
    // A screen width of 0 means the screen is not known: the text leaves it out, while the JSON
    // above keeps the 0, 0.
    if (place.screenWidth != 0) std::printf(" of %u x %u", unsigned(place.screenWidth), unsigned(place.screenHeight));
    std::printf("\n");
  }
}

// Tells of one file from what was read of it (`failure` when it could not be read).
void tell(InfoRun& run, const std::string& file, Failure failure, const std::vector<uint8_t>& bytes,
          uint64_t length) {
  std::string unreadable = failure ? readFailureText(failure) : std::string();
  // After a failed load the bytes are not inspected; an empty report stands in, and both printers
  // go by the unreadable text.
  Tqf16Report report = failure ? Tqf16Report{} : inspectTqf16(bytes.data(), bytes.size());
  // A picture of another kind is named as such, and none of its bytes is read as a header.
  if (!failure && !report.decodable) {
    // Other formats are looked for only once the TQF16 inspection has refused the bytes, so a
    // decodable TQF16 stream is never renamed by a chance match.
    if (const char* format = otherPictureFormat(bytes.data(), bytes.size()))
      return tellOtherPicture(run, file, format, length);
  }
  // The file's size is told as it is, and the bytes left unread past the longest useful
  // stream are trailing bytes like those read after the last code.
  if (report.decodable && length != kStreamCut) report.trailingBytes += length - bytes.size();
  // Set before printing and never reset, so a good file later in the run does not hide this one.
  if (failure || !report.decodable) run.status = kToolFailed;
  if (run.json)
    printJson(file, length, unreadable, report, run.scale);
  else
    printText(file, length, unreadable, report, run.scale);
}

// Every TQF16 file of the folder and its subfolders, in the order convert takes them.
void tellFolder(InfoRun& run, const std::string& folder) {
  BatchOptions options;
  // The plan is used here only to find and order the sources; no output files are made from it.
  options.writesTargets = false;
  BatchPlan plan = planBatch({folder}, options);
  // An empty folder leaves the exit status alone. With --json nothing is printed, since each line
  // there stands for a file.
  if (plan.items.empty() && !run.json) std::printf("%s: no TQF16 files in the folder\n", folder.c_str());
  for (BatchItem& item : plan.items) {
    std::vector<uint8_t> bytes;
    uint64_t length = 0;
    Failure failure;
    // The planner has already given up on this item, so there is nothing to load: its reason is
    // printed directly and the loop goes on to the next one.
    if (item.outcome == BatchOutcome::kFailed) {
      run.status = kToolFailed;
      std::string line = item.source() + ": " + item.reason;
      if (run.json)
        std::printf("{\"file\":%s,\"ok\":false,\"reason\":%s}\n", jsonString(item.source()).c_str(),
                    jsonString(item.reason).c_str());
      else
        std::printf("%s\n", line.c_str());
      continue;
    }
    // Declared outside the open call so that it lives until the file has been loaded through fd.
    FolderHandle scratch;
    int fd = item.sourceFolder->open(&scratch, &failure);
    // sourceName is looked up relative to the folder's descriptor. If the folder did not open,
    // failure already holds the reason and tell reports it for this file.
    if (fd >= 0) failure = loadTqf16Source(fd, item.sourceName.c_str(), &bytes, &length);
    tell(run, item.source(), failure, bytes, length);
  }
}

// Tells redirected input (info - < file), whose length is known, from a pipe or terminal. A failed
// fstat counts as not plain.
bool isPlainFile(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

int runInfo(const Arguments& arguments) {
  if (arguments.operands().empty()) return usageError(kName, "name at least one TQF16 file or folder");
  InfoRun run;
  run.json = arguments.given("json");
  run.scale = arguments.given("full-range") ? PaletteScale::kTimes17 : PaletteScale::kTimes16;
  for (const std::string& file : arguments.operands()) {
    // The test for '-' comes first, so that standard input is not looked up as a folder entry.
    if (!namesStandardStream(file) && queryEntryKindAt(AT_FDCWD, file.c_str(), true) == EntryKind::kFolder) {
      tellFolder(run, file);
      continue;
    }
    std::vector<uint8_t> bytes;
    uint64_t length = 0;
    Failure failure = loadInput(file, kMaxSourceBytes, true, &bytes, &length);
    // A stream tells no length: one that gave more than was read has none to show.
    const bool stream = namesStandardStream(file) ? !isPlainFile(STDIN_FILENO)
                                                  : queryEntryKindAt(AT_FDCWD, file.c_str(), true) == EntryKind::kOther;
    // A regular file keeps its true length even when only part of it was read, and tell adds the
    // rest to the trailing bytes. For a stream that gave more than was kept, the marker prevents
    // that sum and makes the printers say how much was read instead.
    if (!failure && stream && length > bytes.size()) length = kStreamCut;
    tell(run, file, failure, bytes, length);
  }
  return run.status;
}

const CommandRegistrar registrar({
    .name = kName,
    .operands = "FILE|FOLDER...",
    .summary = "tell what TQF16 files hold, or why they are refused",
    .options = kOptions,
    .details = kDetails,
    .run = runInfo,
});

}  // namespace

}  // namespace pell::tool
