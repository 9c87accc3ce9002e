// What the picture commands of pelltool share: strict parsing of their arguments, and
// reading and writing picture files with a message for the user when that fails.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "pell/toolkit/image_header.h"

namespace pell::tool {

// The help of the commands that read and write pictures.
constexpr const char* kPictureFormatsHelp =
    "The output's format follows its extension, in any letter case:\n  {formats}\n"
    "Inputs: any picture the image procedures read (bitmap, JPEG, GIF, PNG, IPF, raw planes).\n";

// Whole-text parses: no sign, no blanks, nothing left over. False when the text is not one.
bool parseNumber(const char* text, uint32_t maximum, uint32_t* value);
// "WxH" with both sides from 1 to 65535.
bool parseSize(const char* text, uint16_t* width, uint16_t* height);
// A colour as RRGGBB in hex, optionally after '#' or "0x": red in bits 16-23, blue in 0-7.
bool parseColour(const char* text, uint32_t* colour);

// The parts one after the other, for messages.
std::string joinText(std::initializer_list<std::string_view> parts);

// Prints "pelltool <command>: <message>" on the error stream and returns kToolFailed.
int toolFailure(const char* commandName, const std::string& message);

// The extensions pelltool writes, from the format table, for messages and help.
std::string knownOutputExtensions();

// The image procedure that writes `name`, by its extension; 0 with `problem` set when none.
uint32_t outputFormatFor(const char* name, std::string* problem);

// Reads a picture into `header` and a new buffer (free it with freeBlock); null with
// `problem` set when the file cannot be read as a picture.
PixelBuffer* readPicture(const char* name, ImageHeader* header, std::string* problem);

// Writes the picture in the format that `code` names. 0 when done; 1 with `problem` set.
uint32_t writePicture(const char* name, uint32_t code, const PixelBuffer* pixels,
                      const ImageHeader* header, std::string* problem);

}  // namespace pell::tool
