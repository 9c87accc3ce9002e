// What the picture commands of pelltool share: strict parsing of their arguments, and
// reading and writing picture files with a message for the user when that fails.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "pell/platform/failure.h"
#include "pell/toolkit/image_header.h"

namespace pell::tool {

// The help of the commands that read and write pictures.
constexpr const char* kPictureFormatsHelp =
    "The output's format follows its extension, in any letter case:\n  {formats}\n"
    "Inputs: any picture the image procedures read (bitmap, JPEG, GIF, PNG, IPF, raw planes).\n"
    "INPUT '-' is standard input (pipes are read as they arrive); OUTPUT '-' writes a PNG\n"
    "picture to standard output.\n";

// Whole-text parses: no sign, no blanks, nothing left over. False when the text is not one.
bool parseNumber(const char* text, uint32_t maximum, uint32_t* value);
// "WxH" with both sides from 1 to 65535.
bool parseSize(const char* text, uint16_t* width, uint16_t* height);
// The one parser of colours for every option and operand that takes one: RRGGBB in hex
// (after '#' or "0x" too), #RGB, or a colour name of the web's style sheets ("red",
// "rebeccapurple"), in any letter case: red in bits 16-23, blue in 0-7.
constexpr const char* kColourForms = "RRGGBB, #RGB, #RRGGBB or a colour name (red, navy, ...)";
bool parseColour(const char* text, uint32_t* colour);

// The parts one after the other, for messages.
std::string joinText(std::initializer_list<std::string_view> parts);

// Prints "pelltool <command>: <message>" on the error stream and returns kToolFailed.
int toolFailure(const char* commandName, const std::string& message);

// The output formats pelltool writes, from the format table, as the help and every message
// spell them: lower case, without the dot, in the table's order.
const std::vector<std::string>& outputFormatNames();

// The image procedure that writes `name`, by its extension; 0 with `problem` set when none.
uint32_t outputFormatFor(const char* name, std::string* problem);

// The one rule for the names of inputs and outputs: "-" is standard input where a command
// reads a picture or a palette, and standard output where it writes one. Any other input
// name is a file or a stream (a named pipe, /dev/stdin, a process substitution), read as its
// bytes arrive, with the same limits as a file.
bool namesStandardStream(std::string_view name);

// The input `name` as loadInputAt reads it (`head`: the first `maxBytes` bytes; otherwise
// the whole, refused when larger). `length` receives the file's length, or the bytes a
// stream gave.
Failure loadInput(const std::string& name, uint64_t maxBytes, bool head, std::vector<uint8_t>* bytes,
                  uint64_t* length = nullptr);

// A picture read from a stream is held whole before it is decoded; a larger one is refused.
constexpr uint64_t kLargestStreamedPicture = uint64_t{256} << 20;

// The one rule for what -o NAME names, the same in every command: standard output for "-";
// a folder when NAME is one, ends in '/', or more than one picture goes in (several sources,
// or a folder); otherwise the file of the one picture.
enum class OutputName { kStandardOutput, kFolder, kFile };
OutputName outputNameKind(const std::string& name, const std::vector<std::string>& sources);

// What the batch commands (convert, encode, palette of several files) read by one rule: the
// sources with '-' (standard input) alone, -o by the rule above, -q and -v (not both), -j N.
struct BatchCommandLine {
  std::vector<std::string> sources;
  bool fromStandardInput = false;
  bool toStandardOutput = false;
  std::string outputFile;    // -o FILE, for one picture
  std::string outputFolder;  // -o DIR
  bool quiet = false;
  bool verbose = false;
  unsigned workers = 0;  // 0: one per core
};

// 0, or the exit code of the usage error printed for `commandName`.
int readBatchCommandLine(const char* commandName, const class Arguments& arguments, BatchCommandLine* line);

// For the form other programs take, COMMAND IN OUT with OUT not there yet: the hint to name
// the output with -o. Empty when the operands are no such pair.
std::string outputOperandHint(const std::vector<std::string>& sources, const char* commandName);

// The extension of the last component of `path`, without the dot; empty for none.
std::string extensionOf(const std::string& path);

// Empty when standard output may take a picture; otherwise why not (a terminal).
std::string standardOutputRefusal();

// When `bytes` begin as a picture of another format does, its name ("PNG"); else null.
const char* otherPictureFormat(const uint8_t* bytes, std::size_t count);

// Reads a picture into `header` and a new buffer (free it with freeBlock); null with
// `problem` set when the file cannot be read as a picture.
// `name` follows the input rule above.
PixelBuffer* readPicture(const char* name, ImageHeader* header, std::string* problem);

// The picture behind the open descriptor `fd` (a file, or a stream held in memory first).
PixelBuffer* readPictureFrom(int fd, ImageHeader* header, Failure* failure);

// Writes the picture in the format that `code` names; "-" writes it to standard output.
// 0 when done; 1 with `problem` set.
uint32_t writePicture(const char* name, uint32_t code, const PixelBuffer* pixels,
                      const ImageHeader* header, std::string* problem);

}  // namespace pell::tool
