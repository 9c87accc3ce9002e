#include "pelltool/picture_args.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "pell/services/image_formats.h"
#include "pell/services/path_split.h"
#include "pell/toolkit/image_read.h"
#include "pell/toolkit/image_write.h"
#include "pell/platform/folders.h"
#include "pelltool/batch_convert.h"
#include "pelltool/command.h"

namespace pell::tool {

namespace {

bool parseDigits(const char* text, uint32_t base, uint64_t maximum, uint64_t* value) {
  if (text == nullptr || *text == '\0') return false;
  uint64_t v = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    uint32_t digit;
    if (*p >= '0' && *p <= '9') {
      digit = static_cast<uint32_t>(*p - '0');
    } else if (base == 16 && ((*p | 0x20) >= 'a' && (*p | 0x20) <= 'f')) {
      digit = static_cast<uint32_t>((*p | 0x20) - 'a' + 10);
    } else {
      return false;
    }
    v = v * base + digit;
    if (v > maximum) return false;
  }
  *value = v;
  return true;
}

}  // namespace

bool parseNumber(const char* text, uint32_t maximum, uint32_t* value) {
  uint64_t v;
  if (!parseDigits(text, 10, maximum, &v)) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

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

bool parseColour(const char* text, uint32_t* colour) {
  if (text == nullptr) return false;
  if (text[0] == '#')
    text += 1;
  else if (text[0] == '0' && (text[1] | 0x20) == 'x')
    text += 2;
  uint64_t v;
  if (std::strlen(text) != 6 || !parseDigits(text, 16, 0xFFFFFF, &v)) return false;
  *colour = static_cast<uint32_t>(v);
  return true;
}

std::string joinText(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (std::string_view part : parts) text.append(part);
  return text;
}

int toolFailure(const char* commandName, const std::string& message) {
  std::fprintf(stderr, "pelltool %s: %s\n", commandName, message.c_str());
  return kToolFailed;
}

std::string knownOutputExtensions() {
  std::string known;
  for (const ImageFormat& format : kImageFormats) {
    if ((format.programs & kOfferedByPelltool) == 0) continue;
    if (!known.empty()) known += ' ';
    known += format.extension;
  }
  return known;
}

uint32_t outputFormatFor(const char* name, std::string* problem) {
  // Standard output takes the default picture format.
  if (namesStandardStream(name)) name = "stdout.png";
  const ImageFormat* format = imageFormatForName(name, kOfferedByPelltool);
  if (format == nullptr) {
    *problem = joinText({"no output format for '", name, "' (extensions: ", knownOutputExtensions(), ")"});
    return 0;
  }
  return procCodeOf(*format);
}

bool namesStandardStream(std::string_view name) { return name == "-"; }

Failure loadInput(const std::string& name, uint64_t maxBytes, bool head, std::vector<uint8_t>* bytes,
                  uint64_t* length) {
  if (namesStandardStream(name)) {
    if (::isatty(STDIN_FILENO) == 1)
      return failureOf(FailureReason::kBadArgument, "standard input is a terminal; redirect a file into it");
    return loadDescriptor(STDIN_FILENO, maxBytes, head, bytes, length);
  }
  return loadInputAt(AT_FDCWD, name.c_str(), maxBytes, head, bytes, length);
}

std::string standardOutputRefusal() {
  return ::isatty(STDOUT_FILENO) == 1 ? "standard output is a terminal; redirect it to a file or a pipe" : "";
}

const char* otherPictureFormat(const uint8_t* bytes, std::size_t count) {
  auto begins = [&](std::string_view magic) {
    return count >= magic.size() && std::memcmp(bytes, magic.data(), magic.size()) == 0;
  };
  if (begins("\x89PNG\r\n\x1a\n")) return "PNG";
  if (begins("GIF87a") || begins("GIF89a")) return "GIF";
  if (begins("\xff\xd8\xff")) return "JPEG";
  if (begins("BM")) return "bitmap";
  return nullptr;
}

PixelBuffer* readPictureFrom(int fd, ImageHeader* header, Failure* failure) {
  FileDescriptor held;
  int plain = plainFileOf(fd, kLargestStreamedPicture, &held, failure);
  if (plain < 0) return nullptr;
  // The readers take a name: the open file's own, which reaches it however deep it lies.
  const std::string name = "/proc/self/fd/" + std::to_string(plain);
  return readImageFile(name.c_str(), header, failure);
}

PixelBuffer* readPicture(const char* name, ImageHeader* header, std::string* problem) {
  Failure failure;
  PixelBuffer* pixels = nullptr;
  if (namesStandardStream(name)) {
    if (::isatty(STDIN_FILENO) == 1)
      failure = failureOf(FailureReason::kBadArgument, "standard input is a terminal; redirect a picture into it");
    else
      pixels = readPictureFrom(STDIN_FILENO, header, &failure);
  } else if (queryEntryKind(name, true) == EntryKind::kOther) {
    FileDescriptor stream(::open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!stream.isOpen())
      failure = failureFromErrno(errno);
    else
      pixels = readPictureFrom(stream.fd(), header, &failure);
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
    if (std::string refusal = standardOutputRefusal(); !refusal.empty()) return *problem = refusal, 1;
    std::vector<uint8_t> bytes;
    if ((failure = encodePicture(pixels, header, code, "stdout", &bytes)))
      return *problem = joinText({"cannot write standard output: ", failure.text}), 1;
    std::fflush(stdout);
    if (int error = writeAll(STDOUT_FILENO, bytes.data(), bytes.size()))
      return *problem = joinText({"cannot write standard output: ", std::strerror(error)}), 1;
    return 0;
  }
  if (writeImageFile(pixels, header, name, code, &failure) == 0) return 0;
  *problem = joinText({"cannot write '", name, "': ", failure.text});
  return 1;
}

}  // namespace pell::tool
