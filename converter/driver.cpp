#include "driver.h"

#include <cstdint>
#include <string>

#include "pell/decode/convert_source.h"
#include "pell/decode/tqf16/format.h"
#include "pell/platform/files.h"
#include "pell/services/console.h"
#include "pell/services/path_split.h"
#include "pell/services/whole_file.h"
#include "pell/toolkit/image_write.h"

namespace pell {

namespace {

const char* const productVersion = "Limited Tavrel Version 1.50";
const char* const multimediaVersion = "Limited Multimedia Tavrel Version 1.25";

void printBanner() {
  printLine("TQF16(Tavrel) to Bitmap(MM-Image) Converter  Version 1.00");
  printLine("for Multimedia Tavrel - MM Graphic cordec extender(DORPIX) system");
  printLine("Copyright (C) 2026 the pellcvt developers. Free to use and share.\n");
}

void printUsage() {
  printLine("Web:    http://pellcvt.example/");
  printLine("E-mail: pellcvt@pellcvt.example\n");
  printLine(productVersionText());
  printLine(multimediaVersionText());
  printLine("\nUsage: <SourceFile> [<PutoutFile or directory>]");
  printLine("for Example. PELLCVT.EXE SAMPLE.TQF PUTOUT.JPG");
}

bool isDirectory(const std::string& path) {
  uint8_t record[kStatusRecordLength] = {};
  return queryPathStatus(path.c_str(), record) == 0 &&
         (readU32le(record + kStatusAttributeOffset) & kAttributeDirectory) != 0;
}

// The output name: the argument as a file name; or, when it names a directory, the
// directory, a slash, the source's base name and ".BMP"; or that base name and ".BMP" in
// the current folder. Names grow as needed, so none is cut.
std::string outputNameFor(const char* source, const char* argument) {
  char baseName[kNameBufferLength];
  splitPath(source, nullptr, nullptr, baseName, nullptr);
  std::string name;
  if (argument != nullptr) {
    std::string given = argument;
    if (!given.empty() && given.back() == '/') given.pop_back();
    if (!isDirectory(given)) return given;
    name = given + "/";
  }
  return name + baseName + ".BMP";
}

}  // namespace

const char* productVersionText() { return productVersion; }
const char* multimediaVersionText() { return multimediaVersion; }

int runConverter(int argc, char** argv) {
  printBanner();
  if (argc <= 1) {
    printUsage();
    return kExitUsage;
  }
  const char* source = argv[1];
  std::string output = outputNameFor(source, argc > 2 ? argv[2] : nullptr);
  printFormatted("From: %s\n", source);
  printFormatted("To:   %s\n", output.c_str());

  uint32_t byteCount = 0;
  // Nothing past the longest useful stream can change the picture: it is left unread.
  BlockOwner block(loadFileHead(source, kTqf16LongestUsefulFile, &byteCount));
  if (!block) {
    printLine("Error: Cannot load source file.");
    return kExitNotLoaded;
  }
  ImageHeader header{};
  PixelBufferOwner pixels(convertSource(block.get(), byteCount, &header));
  block.reset();  // the source goes as soon as the conversion has returned
  if (!pixels) {
    printLine("Error: Cannot convert (Broken file ?).");
    return kExitNotConvertible;
  }
  IoProcCode code = ioProcCodeForName(output.c_str());
  if (code == 0) {
    pixels.reset();
    printLine("Error: Could not convert. (Put out Image is not support image ?)");
    return kExitFormatNotSupported;
  }
  uint32_t written = writeImageFile(pixels.get(), &header, output.c_str(), code);
  pixels.reset();  // released before the result is looked at
  if (written != 0) {
    printLine("Error: File cannot save.");
    return kExitNotWritten;
  }
  printLine("\nComplite.");
  return kExitDone;
}

}  // namespace pell
