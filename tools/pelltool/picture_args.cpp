/*
 * Turns the text of pelltool's arguments into checked values and moves pictures and other input
 * between names, streams and memory. The parsers share one digit reader and report failure by
 * returning false, while the routines that read and write pictures hand back a message that the
 * caller prints. The batch reader settles where output goes before any picture is opened: it
 * classifies the name after -o, refuses combinations that cannot work, and fills one structure. In
 * every route "-" is recognised before the file system is asked, so it is not looked up as a file.
 */
#include "pelltool/picture_args.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "pell/services/image_formats.h"
#include "pell/services/path_split.h"
#include "pell/toolkit/image_read.h"
#include "pell/toolkit/image_write.h"
#include "pell/platform/folders.h"
#include "pelltool/batch_convert.h"
#include "pelltool/command.h"
#include "pelltool/stop_signals.h"

namespace pell::tool {

namespace {

// Reads the whole text as one unsigned number and writes the result only on success. Leading zeros
// pass, while an empty text, a sign, a blank or any trailing character fails.
bool parseDigits(const char* text, uint32_t base, uint64_t maximum, uint64_t* value) {
  if (text == nullptr || *text == '\0') return false;
  uint64_t v = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    uint32_t digit;
    if (*p >= '0' && *p <= '9') {
      // Setting bit 0x20 folds ASCII capitals to small letters: 'F' is 0x46 and becomes 0x66, 'f'.
      // Both the range test here and the conversion below need the fold.
      digit = static_cast<uint32_t>(*p - '0');
    } else if (base == 16 && ((*p | 0x20) >= 'a' && (*p | 0x20) <= 'f')) {
      digit = static_cast<uint32_t>((*p | 0x20) - 'a' + 10);
    } else {
      return false;
    }
    v = v * base + digit;
    // Testing after each digit stops a long text before the 64-bit value can wrap, because the
    // callers' maxima fit in 32 bits. With a maximum of 65535, "70000" grows through 7, 70, 700
    // and 7000 and fails at 70000.
    if (v > maximum) return false;
  }
  *value = v;
  return true;
}

}  // namespace

// Zero is accepted, so a caller that needs at least one must test for it, as the -j option does.
// The narrowing below loses nothing because the maximum itself has 32 bits.
bool parseNumber(const char* text, uint32_t maximum, uint32_t* value) {
  uint64_t v;
  if (!parseDigits(text, 10, maximum, &v)) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

// Splits at the first small 'x' and parses both sides as decimal: "640x480" gives 640 and 480. A
// second 'x' stays in the right part and fails there as a digit, and so does a capital 'X', which
// is not taken as the separator. Neither output is touched unless both sides are valid.
bool parseSize(const char* text, uint16_t* width, uint16_t* height) {
  const char* x = text == nullptr ? nullptr : std::strchr(text, 'x');
  if (x == nullptr) return false;
  std::string left(text, x);
  uint64_t w, h;
  if (!parseDigits(left.c_str(), 10, 0xFFFF, &w) || !parseDigits(x + 1, 10, 0xFFFF, &h))
    return false;
  if (w == 0 || h == 0) return false;
  *width = static_cast<uint16_t>(w);
  *height = static_cast<uint16_t>(h);
  return true;
}

namespace {

// One row of the name table. parseColour lowers its input before comparing, so names here must be
// in lower case to be found.
struct NamedColour {
  const char* name;
  // Red in bits 16-23, green in 8-15, blue in 0-7, the same layout parseColour returns for hex.
  uint32_t colour;
};

// The colour names of the web's style sheets, in alphabetical order.
constexpr NamedColour kColourNames[] = {
    {"aliceblue", 0xf0f8ff},
    {"antiquewhite", 0xfaebd7},
    {"aqua", 0x00ffff},
    {"aquamarine", 0x7fffd4},
    {"azure", 0xf0ffff},
    {"beige", 0xf5f5dc},
    {"bisque", 0xffe4c4},
    {"black", 0x000000},
    {"blanchedalmond", 0xffebcd},
    {"blue", 0x0000ff},
    {"blueviolet", 0x8a2be2},
    {"brown", 0xa52a2a},
    {"burlywood", 0xdeb887},
    {"cadetblue", 0x5f9ea0},
    {"chartreuse", 0x7fff00},
    {"chocolate", 0xd2691e},
    {"coral", 0xff7f50},
    {"cornflowerblue", 0x6495ed},
    {"cornsilk", 0xfff8dc},
    {"crimson", 0xdc143c},
    {"cyan", 0x00ffff},
    {"darkblue", 0x00008b},
    {"darkcyan", 0x008b8b},
    {"darkgoldenrod", 0xb8860b},
    {"darkgray", 0xa9a9a9},
    {"darkgreen", 0x006400},
    {"darkgrey", 0xa9a9a9},
    {"darkkhaki", 0xbdb76b},
    {"darkmagenta", 0x8b008b},
    {"darkolivegreen", 0x556b2f},
    {"darkorange", 0xff8c00},
    {"darkorchid", 0x9932cc},
    {"darkred", 0x8b0000},
    {"darksalmon", 0xe9967a},
    {"darkseagreen", 0x8fbc8f},
    {"darkslateblue", 0x483d8b},
    {"darkslategray", 0x2f4f4f},
    {"darkslategrey", 0x2f4f4f},
    {"darkturquoise", 0x00ced1},
    {"darkviolet", 0x9400d3},
    {"deeppink", 0xff1493},
    {"deepskyblue", 0x00bfff},
    {"dimgray", 0x696969},
    {"dimgrey", 0x696969},
    {"dodgerblue", 0x1e90ff},
    {"firebrick", 0xb22222},
    {"floralwhite", 0xfffaf0},
    {"forestgreen", 0x228b22},
    {"fuchsia", 0xff00ff},
    {"gainsboro", 0xdcdcdc},
    {"ghostwhite", 0xf8f8ff},
    {"gold", 0xffd700},
    {"goldenrod", 0xdaa520},
    {"gray", 0x808080},
    {"green", 0x008000},
    {"greenyellow", 0xadff2f},
    {"grey", 0x808080},
    {"honeydew", 0xf0fff0},
    {"hotpink", 0xff69b4},
    {"indianred", 0xcd5c5c},
    {"indigo", 0x4b0082},
    {"ivory", 0xfffff0},
    {"khaki", 0xf0e68c},
    {"lavender", 0xe6e6fa},
    {"lavenderblush", 0xfff0f5},
    {"lawngreen", 0x7cfc00},
    {"lemonchiffon", 0xfffacd},
    {"lightblue", 0xadd8e6},
    {"lightcoral", 0xf08080},
    {"lightcyan", 0xe0ffff},
    {"lightgoldenrodyellow", 0xfafad2},
    {"lightgray", 0xd3d3d3},
    {"lightgreen", 0x90ee90},
    {"lightgrey", 0xd3d3d3},
    {"lightpink", 0xffb6c1},
    {"lightsalmon", 0xffa07a},
    {"lightseagreen", 0x20b2aa},
    {"lightskyblue", 0x87cefa},
    {"lightslategray", 0x778899},
    {"lightslategrey", 0x778899},
    {"lightsteelblue", 0xb0c4de},
    {"lightyellow", 0xffffe0},
    {"lime", 0x00ff00},
    {"limegreen", 0x32cd32},
    {"linen", 0xfaf0e6},
    {"magenta", 0xff00ff},
    {"maroon", 0x800000},
    {"mediumaquamarine", 0x66cdaa},
    {"mediumblue", 0x0000cd},
    {"mediumorchid", 0xba55d3},
    {"mediumpurple", 0x9370db},
    {"mediumseagreen", 0x3cb371},
    {"mediumslateblue", 0x7b68ee},
    {"mediumspringgreen", 0x00fa9a},
    {"mediumturquoise", 0x48d1cc},
    {"mediumvioletred", 0xc71585},
    {"midnightblue", 0x191970},
    {"mintcream", 0xf5fffa},
    {"mistyrose", 0xffe4e1},
    {"moccasin", 0xffe4b5},
    {"navajowhite", 0xffdead},
    {"navy", 0x000080},
    {"oldlace", 0xfdf5e6},
    {"olive", 0x808000},
    {"olivedrab", 0x6b8e23},
    {"orange", 0xffa500},
    {"orangered", 0xff4500},
    {"orchid", 0xda70d6},
    {"palegoldenrod", 0xeee8aa},
    {"palegreen", 0x98fb98},
    {"paleturquoise", 0xafeeee},
    {"palevioletred", 0xdb7093},
    {"papayawhip", 0xffefd5},
    {"peachpuff", 0xffdab9},
    {"peru", 0xcd853f},
    {"pink", 0xffc0cb},
    {"plum", 0xdda0dd},
    {"powderblue", 0xb0e0e6},
    {"purple", 0x800080},
    {"rebeccapurple", 0x663399},
    {"red", 0xff0000},
    {"rosybrown", 0xbc8f8f},
    {"royalblue", 0x4169e1},
    {"saddlebrown", 0x8b4513},
    {"salmon", 0xfa8072},
    {"sandybrown", 0xf4a460},
    {"seagreen", 0x2e8b57},
    {"seashell", 0xfff5ee},
    {"sienna", 0xa0522d},
    {"silver", 0xc0c0c0},
    {"skyblue", 0x87ceeb},
    {"slateblue", 0x6a5acd},
    {"slategray", 0x708090},
    {"slategrey", 0x708090},
    {"snow", 0xfffafa},
    {"springgreen", 0x00ff7f},
    {"steelblue", 0x4682b4},
    {"tan", 0xd2b48c},
    {"teal", 0x008080},
    {"thistle", 0xd8bfd8},
    {"tomato", 0xff6347},
    {"turquoise", 0x40e0d0},
    {"violet", 0xee82ee},
    {"wheat", 0xf5deb3},
    {"white", 0xffffff},
    {"whitesmoke", 0xf5f5f5},
    {"yellow", 0xffff00},
    {"yellowgreen", 0x9acd32},
};

}  // namespace

// Tries the names first and then the hex forms. The text is lowered in a copy, because the hex
// parser accepts both cases and keeps working on the original pointer.
bool parseColour(const char* text, uint32_t* colour) {
  if (text == nullptr || *text == '\0') return false;
  std::string lower = text;
  // Folds only A to Z, so the result does not depend on the locale.
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  for (const NamedColour& named : kColourNames)
    if (lower == named.name) return *colour = named.colour, true;
  // Remembered because the prefix is about to be skipped and the three-digit form is valid only
  // after '#'. Looking at text[1] for "0x" stays within the string: the text is not empty, so
  // text[1] is at worst the terminator.
  const bool hashed = text[0] == '#';
  if (hashed)
    text += 1;
  else if (text[0] == '0' && (text[1] | 0x20) == 'x')
    text += 2;
  uint64_t v;
  const std::size_t length = std::strlen(text);
  // #RGB stands for #RRGGBB; without the '#' three digits would read as a palette index.
  if (hashed && length == 3 && parseDigits(text, 16, 0xFFF, &v)) {
    // Multiplying a hex digit by 17 repeats it: 0xF becomes 255 and 8 becomes 136, or 0x88. Thus
    // "#f80" gives 0xff8800.
    uint32_t r = (v >> 8) & 0xF, g = (v >> 4) & 0xF, b = v & 0xF;
    *colour = (r * 17) << 16 | (g * 17) << 8 | b * 17;
    return true;
  }
  // The length must be exactly six, since parseDigits alone would accept shorter numbers. "0xfff"
  // and "#12345" are refused here.
  if (length != 6 || !parseDigits(text, 16, 0xFFFFFF, &v)) return false;
  *colour = static_cast<uint32_t>(v);
  return true;
}

// The parts are copied into the result, so temporaries may be passed.
std::string joinText(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (std::string_view part : parts) text.append(part);
  return text;
}

int toolFailure(const char* commandName, const std::string& message) {
  std::fprintf(stderr, "pelltool %s: %s\n", commandName, message.c_str());
  return kToolFailed;
}

// The list is built on the first call and kept for the life of the program, so the returned
// reference stays valid. Initialisation of a local static is also safe when several threads make
// the first call.
const std::vector<std::string>& outputFormatNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> list;
    for (const ImageFormat& format : kImageFormats) {
      // The table also holds formats not marked for this tool; they must not appear in its help or
      // messages.
      if ((format.programs & kOfferedByPelltool) == 0) continue;
      std::string name = format.extension + 1;  // without the dot
      for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      list.push_back(name);
    }
    return list;
  }();
  return names;
}

// Returning 0 means no format, so callers must test for it before passing the code on to
// writePicture.
uint32_t outputFormatFor(const char* name, std::string* problem) {
  // Standard output takes the default picture format.
  if (namesStandardStream(name)) name = "stdout.png";
  IoProcCode code = imageProcCodeForName(name);
  if (code == 0)
    *problem = joinText({"no output format for '", name, "' (formats: ", choiceList(outputFormatNames()), ")"});
  return code;
}

// Only the exact text "-" counts; "./-" names a file called "-".
bool namesStandardStream(std::string_view name) { return name == "-"; }

// With `head` set, a longer input is cut at `maxBytes` instead of refused, and `length` then lets
// the caller tell the two apart, as readPaletteFile does for a GIMP palette.
Failure loadInput(const std::string& name, uint64_t maxBytes, bool head, std::vector<uint8_t>* bytes,
                  uint64_t* length) {
  if (namesStandardStream(name)) {
    // Reading from a terminal would wait for typed input, which looks like a hang, so it is
    // refused at once.
    if (::isatty(STDIN_FILENO) == 1)
      return failureOf(FailureReason::kBadArgument, "standard input is a terminal; redirect a file into it");
    return loadDescriptor(STDIN_FILENO, maxBytes, head, bytes, length);
  }
  return loadInputAt(AT_FDCWD, name.c_str(), maxBytes, head, bytes, length);
}

// The name must not be empty, since its last character is read; readBatchCommandLine refuses an
// empty one first. The order matters: "-" comes first, then what the name itself says, and only
// then the sources.
OutputName outputNameKind(const std::string& name, const std::vector<std::string>& sources) {
  if (namesStandardStream(name)) return OutputName::kStandardOutput;
  // A trailing slash means a folder even when nothing of that name exists yet.
  if (name.back() == '/' || queryEntryKindAt(AT_FDCWD, name.c_str(), true) == EntryKind::kFolder)
    return OutputName::kFolder;
  // A single source that does not exist still counts as one picture, because it is not a folder;
  // its absence is not reported here.
  const bool onePicture = sources.size() == 1 && (namesStandardStream(sources[0]) ||
                                                  queryEntryKindAt(AT_FDCWD, sources[0].c_str(), true) != EntryKind::kFolder);
  return onePicture ? OutputName::kFile : OutputName::kFolder;
}

// Checks run in order and the first refusal is printed and returned, so `line` may be partly
// filled when the result is not 0 and should not be used then. At least one operand is expected,
// since the check for -o - looks at the first source.
int readBatchCommandLine(const char* commandName, const Arguments& arguments, BatchCommandLine* line) {
  line->sources = arguments.operands();
  const auto& sources = line->sources;
  line->fromStandardInput = std::find(sources.begin(), sources.end(), "-") != sources.end();
  if (line->fromStandardInput && sources.size() > 1)
    return usageError(commandName, "'-' (standard input) must be the only source");
  if (line->fromStandardInput && ::isatty(STDIN_FILENO) == 1)
    return usageError(commandName, "standard input is a terminal; redirect a file into it");
  if (const char* output = arguments.value("output")) {
    if (*output == '\0') return usageError(commandName, "-o needs a folder, a file, or '-' for standard output");
    // Sets exactly one of the three output fields; without -o all of them keep their defaults.
    switch (outputNameKind(output, sources)) {
      case OutputName::kStandardOutput: line->toStandardOutput = true; break;
      case OutputName::kFile: line->outputFile = output; break;
      case OutputName::kFolder: line->outputFolder = output; break;
    }
    if (line->toStandardOutput && sources.size() > 1) return usageError(commandName, "-o - writes one file: name one source");
    // A folder is several pictures, even when it holds one: standard output takes a file.
    if (line->toStandardOutput && !line->fromStandardInput &&
        queryEntryKindAt(AT_FDCWD, sources[0].c_str(), true) == EntryKind::kFolder)
      return usageError(commandName, "-o - writes one file: name one picture, not a folder of them");
    // The terminal is asked about only when the picture really goes to standard output, so -o FILE
    // works from an interactive shell.
    if (std::string refusal = line->toStandardOutput ? standardOutputRefusal() : ""; !refusal.empty())
      return usageError(commandName, refusal);
  } else if (std::string hint = outputOperandHint(sources, commandName); !hint.empty()) {
    // Two operands without -o may be meant as input and output. This cannot hide the message
    // below, because '-' has already been required to be the only source.
    return usageError(commandName, hint);
  } else if (line->fromStandardInput) {
    return usageError(commandName, "a picture from standard input needs -o -, -o FILE or -o DIR/");
  }
  line->quiet = arguments.given("quiet");
  line->verbose = arguments.given("verbose");
  if (line->quiet && line->verbose) return usageError(commandName, "-q and -v do not go together");
  if (const char* jobs = arguments.value("jobs")) {
    uint32_t number = 0;
    // Zero is refused because `workers` uses 0 for the default of one per core, which leaving out
    // -j gives.
    if (!parseNumber(jobs, kMaxWorkers, &number) || number == 0)
      return usageError(commandName, "-j takes a number of workers from 1 to 256");
    line->workers = number;
  }
  return 0;
}

// Speaks up only when the guess is strong: exactly two operands, the second absent and the first
// present. For "a.png b.png" with only a.png there, it suggests "a.png -o b.png".
std::string outputOperandHint(const std::vector<std::string>& sources, const char* commandName) {
  if (sources.size() != 2 || namesStandardStream(sources[1])) return {};
  const std::string& out = sources[1];
  Failure failure;
  // The reason is checked as well as the kind, so a name that could not be examined for some other
  // cause gives no hint.
  if (queryEntryKind(out.c_str(), false, &failure) != EntryKind::kMissing || failure.reason != FailureReason::kNoSuchFile)
    return {};
  // When the first name is missing too, the pair is no input and output, and the hint would
  // mislead.
  if (queryEntryKind(sources[0].c_str(), true) == EntryKind::kMissing) return {};
  return joinText({"'", out, "' does not exist; the output is named with -o: pelltool ", commandName, " ",
                   sources[0], " -o ", out});
}

// Only the last dot counts, so "a/b.tar.gz" gives "gz". Letter case is kept as written.
std::string extensionOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a folder, as in "dir.d/file", and a dot at the very end
  // has nothing after it; both give an empty result.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 == path.size()) return {};
  if (dot == (slash == std::string::npos ? 0 : slash + 1)) return {};  // ".hidden" has none
  return path.substr(dot + 1);
}

std::string standardOutputRefusal() {
  return ::isatty(STDOUT_FILENO) == 1 ? "standard output is a terminal; redirect it to a file or a pipe" : "";
}

// Compares only the leading bytes, so a match says what the data claims to be, not that it can be
// decoded.
const char* otherPictureFormat(const uint8_t* bytes, std::size_t count) {
  auto begins = [&](std::string_view magic) {
    // The length test must come first, so that an input shorter than the signature is not read
    // past its end. The signature's own length ends at its first zero byte, and none of those
    // below contains one.
    return count >= magic.size() && std::memcmp(bytes, magic.data(), magic.size()) == 0;
  };
  if (begins("\x89PNG\r\n\x1a\n")) return "PNG";
  if (begins("GIF87a") || begins("GIF89a")) return "GIF";
  if (begins("\xff\xd8\xff")) return "JPEG";
  if (begins("BM")) return "bitmap";
  return nullptr;
}

PixelBuffer* readPictureFrom(int fd, ImageHeader* header, Failure* failure) {
  // Must outlive the read below: it holds any descriptor opened for a stream's copy, and the /proc
  // name works only while that descriptor is open.
  FileDescriptor held;
  int plain = plainFileOf(fd, kLargestStreamedPicture, &held, failure);
  if (plain < 0) return nullptr;
  // The readers take a name: the open file's own, which reaches it however deep it lies.
  const std::string name = "/proc/self/fd/" + std::to_string(plain);
  return readImageFile(name.c_str(), header, failure);
}

// Three routes lead to the same reader: standard input, a name that is neither plain file nor
// folder (such as a pipe), and the rest by name. Each leaves its reason in `failure`, and one
// place at the end words the message.
PixelBuffer* readPicture(const char* name, ImageHeader* header, std::string* problem) {
  Failure failure;
  PixelBuffer* pixels = nullptr;
  if (namesStandardStream(name)) {
    if (::isatty(STDIN_FILENO) == 1)
      failure = failureOf(FailureReason::kBadArgument, "standard input is a terminal; redirect a picture into it");
    else
      pixels = readPictureFrom(STDIN_FILENO, header, &failure);
  } else if (queryEntryKind(name, true) == EntryKind::kOther) {
    // Not blocking, so that a pipe without a writer cannot hold the open: it reads as empty.
    FileDescriptor stream(::open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!stream.isOpen()) {
      // errno is taken at once, before another call can overwrite it.
      failure = failureFromErrno(errno);
    } else {
      ::fcntl(stream.fd(), F_SETFL, ::fcntl(stream.fd(), F_GETFL) & ~O_NONBLOCK);
      // Blocking mode has been restored by now, so a writer that pauses is waited for; otherwise a
      // read with no data ready would fail.
      pixels = readPictureFrom(stream.fd(), header, &failure);
    }
  } else {
    pixels = readImageFile(name, header, &failure);
  }
  if (pixels == nullptr)
    *problem = joinText({"cannot read '", namesStandardStream(name) ? "standard input" : name, "' as a picture: ",
                         failure.text});
  return pixels;
}

uint32_t writePicture(const char* name, uint32_t code, const PixelBuffer* pixels,
                      const ImageHeader* header, std::string* problem) {
  Failure failure;
  if (namesStandardStream(name)) {
    // Tested before encoding, so a refusal costs no work and no binary data reaches the screen.
    if (std::string refusal = standardOutputRefusal(); !refusal.empty()) return *problem = refusal, 1;
    std::vector<uint8_t> bytes;
    // The whole picture is encoded in memory first, so a failed encoding leaves standard output
    // without a partial picture.
    if ((failure = encodePicture(pixels, header, code, "stdout", &bytes)))
      return *problem = joinText({"cannot write standard output: ", failure.text}), 1;
    // writeAll bypasses stdio, so text still held in its buffer must go out first or it would land
    // after the picture.
    std::fflush(stdout);
    // A non-zero result is an errno value, which strerror turns into words.
    if (int error = writeAll(STDOUT_FILENO, bytes.data(), bytes.size()))
      return *problem = joinText({"cannot write standard output: ", std::strerror(error)}), 1;
    return 0;
  }
  if (writeImageFile(pixels, header, name, code, &failure) == 0) return 0;
  *problem = joinText({"cannot write '", name, "': ", failure.text});
  return 1;
}

}  // namespace pell::tool
