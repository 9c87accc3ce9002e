// Image I/O: a registry of image procedures keyed by four-character code, and the
// open / header / read / write / close calls through which images travel in the standard
// form (the 1116-byte image header followed by bottom-up padded rows).
//
// The procedures live above this layer (they speak the image header) and register
// themselves at start; this layer only keeps files, handles and the order of calls.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pell/platform/failure.h"
#include "pell/platform/export.h"

PELL_PUBLIC_API_BEGIN

namespace pell {

// Four characters, the first in bits 0-7, so the little-endian word reads in order.
using IoProcCode = uint32_t;
constexpr IoProcCode makeIoProcCode(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) |
         (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
         (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}
constexpr IoProcCode kPlainFileProc = makeIoProcCode('D', 'O', 'S', ' ');

constexpr std::size_t kStandardHeaderLength = 1116;
// The largest image file that is read: four times the largest picture the toolkit takes
// (256 MiB of rows), room enough for any format's overhead. A larger file is refused before
// anything is reserved for it.
constexpr uint64_t kMaxImageFileBytes = uint64_t{1} << 30;
constexpr uint32_t kMediaTypeImage = 1;
constexpr uint32_t kCanReadTranslated = 0x1;
constexpr uint32_t kCanWriteTranslated = 0x2;

// Open-information block (80 bytes): the procedure code at 4-7, translation flags at 64-67.
struct ImageIoInfo {
  uint8_t bytes[80];
};
constexpr std::size_t kInfoProcCodeOffset = 4;
constexpr std::size_t kInfoTranslateOffset = 64;
constexpr uint32_t kTranslateData = 0x1;
constexpr uint32_t kTranslateHeader = 0x2;

// Format information filled by identification: code at 4-7, media type at 12-15,
// capability flags at 16-19.
struct ImageFormatInfo {
  uint8_t bytes[64];
};
constexpr std::size_t kFormatProcCodeOffset = 4;
constexpr std::size_t kFormatMediaTypeOffset = 12;
constexpr std::size_t kFormatFlagsOffset = 16;

// Open flags.
constexpr uint32_t kOpenRead = 0x4;
constexpr uint32_t kOpenWriteNewImage = 0x40089;

// A procedure works on memory only. `read` turns a whole file into a standard header and
// bottom-up rows (which may fall short of the header's image size for a truncated file);
// `write` turns a standard header and its rows into the bytes of a whole file. Both answer
// no failure (kNone) on success, else the reason: kNotThisFormat, kFormNotSupported with a
// text that names the form, kEndsEarly, kDamaged, kTooLarge, kNoMemory, or (writing)
// kBadArgument for a picture the format cannot hold.
struct ImageProcedure {
  IoProcCode code;
  uint32_t mediaType;
  uint32_t capabilities;
  // Recognises a file from its first bytes, its full size and its name (which may be null).
  bool (*identify)(const uint8_t* head, std::size_t headLength, uint64_t fileSize,
                   const char* name);
  Failure (*read)(const uint8_t* file, std::size_t size, const char* name,
                  uint8_t header[kStandardHeaderLength], std::vector<uint8_t>& rows);
  Failure (*write)(const uint8_t header[kStandardHeaderLength], const uint8_t* rows,
                   std::size_t rowBytes, const char* name, std::vector<uint8_t>& file);
  // Null, or for a format whose file is a head followed by the standard form's rows as they
  // are: gives the head alone, which the file then receives together with the rows, taken
  // straight from the caller's memory in one gathered write. The same bytes as `write`.
  Failure (*writeHead)(const uint8_t header[kStandardHeaderLength], std::size_t rowBytes,
                       const char* name, std::vector<uint8_t>& head);
};

// Installs (or replaces) the procedure for its code.
void installImageProcedure(const ImageProcedure& procedure);
void removeImageProcedure(IoProcCode code);
const ImageProcedure* findImageProcedure(IoProcCode code);

using ImageIoHandle = struct ImageIoFile*;

// The calls below that take a `failure` fill it, when given, with why they failed.

// -1 when the file cannot be opened; otherwise 0 with the record filled. A file that no
// procedure recognises gets the plain-file code, media type 0 and no capabilities.
int32_t imageIoIdentify(const char* name, ImageFormatInfo* info, Failure* failure = nullptr);
// Null when no installed procedure answers to the block's code or the file cannot be opened;
// for reading, also when the procedure cannot read the file (its reason is the failure).
ImageIoHandle imageIoOpen(const char* name, const ImageIoInfo* info, uint32_t openFlags,
                          Failure* failure = nullptr);
// Messages that configure a procedure are accepted without effect.
uint32_t imageIoSendMessage(ImageIoHandle handle, uint32_t message, intptr_t param1,
                            intptr_t param2);
uint32_t imageIoQueryHeaderLength(ImageIoHandle handle, int32_t* length);
// 0 when the header was delivered.
uint32_t imageIoGetHeader(ImageIoHandle handle, void* header, int32_t length, int32_t* count);
// 0 when the procedure accepted the header.
uint32_t imageIoSetHeader(ImageIoHandle handle, const void* header, int32_t length,
                          int32_t* count);
// Bytes delivered (0 at the end), or -1 on error.
int32_t imageIoRead(ImageIoHandle handle, void* buffer, int32_t count);
// Bytes taken, or -1 on error. The file is produced at close, once the image is complete.
int32_t imageIoWrite(ImageIoHandle handle, const void* data, int32_t count);
// 0 when the file was closed cleanly: for a written image, when every byte was written and
// the file renamed into place whole (not flushed to the disk: an image can be made again).
// Otherwise the failure is the first thing that went wrong since the open: the procedure's
// refusal of the picture, the data left incomplete, or the file's write or rename.
uint32_t imageIoClose(ImageIoHandle handle, uint32_t flags, Failure* failure = nullptr);

}  // namespace pell

PELL_PUBLIC_API_END
