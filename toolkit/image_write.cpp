/*
 * Saves a bitmap through an image procedure: open a new image, set the header, pass all rows in
 * one write, close. The result is 0 only when each of these succeeded, and once the open has
 * succeeded every path closes the handle. The form that takes only a name first finds the
 * procedure code from the extension, then goes the same way.
 */
#include "pell/toolkit/image_write.h"

#include <cstring>
#include <string>

#include "pell/services/image_formats.h"

namespace pell {

namespace {
constexpr uint32_t kMessageSetFlags = 3624;
constexpr uint32_t kMessageTranslateAll = 3625;

// Made once from the table, kept for the life of the process: a failure's text is static.
const char* noFormatText() {
  static const std::string text =
      "no format this library writes has the name's extension (" +
      listImageExtensions(kOfferedByPelltool) + ")";
  return text.c_str();
}
}  // namespace

uint32_t writeImageFile(const PixelBuffer* pixels, const ImageHeader* header, const char* name,
                        IoProcCode code) {
  return writeImageFile(pixels, header, name, code, nullptr);
}

uint32_t writeImageFile(const PixelBuffer* pixels, const ImageHeader* header, const char* name,
                        IoProcCode code, Failure* failure) {
  // Cleared first, so that a reason from an earlier call does not outlive a successful save.
  if (failure != nullptr) *failure = {};
  ImageIoInfo info;
  std::memset(info.bytes, 0, sizeof info.bytes);
  putU32le(info.bytes + kInfoProcCodeOffset, code);
  putU32le(info.bytes + kInfoTranslateOffset, kTranslateData | kTranslateHeader);

  ImageIoHandle handle = imageIoOpen(name, &info, kOpenWriteNewImage, failure);
  if (handle == nullptr) return 1;
  uint32_t flagsCell = 0;
  // This message carries the address of a cell holding 0, not the value itself. The results of
  // both messages are ignored, so a procedure that rejects them can still write.
  imageIoSendMessage(handle, kMessageSetFlags, reinterpret_cast<intptr_t>(&flagsCell), 0);
  imageIoSendMessage(handle, kMessageTranslateAll, 1, 0);

  int32_t count = 0;
  if (imageIoSetHeader(handle, header, static_cast<int32_t>(kImageHeaderLength), &count) != 0) {
    imageIoClose(handle, 0);
    if (failure != nullptr)
      *failure = failureOf(FailureReason::kBadArgument, "the image procedure refused the header");
    return 1;
  }
  // The whole pixel data goes over in one piece; a short write or a failed close is a
  // failed save, not a success. The close tells why.
  uint64_t dataLength = uint64_t{header->height()} * rowStride(*header);
  // The write takes a signed 32-bit length, so a larger one is refused instead of being cut: 65535
  // rows of 65536 bytes make 4294901760, past 2147483647. The write is then skipped, but the close
  // still runs.
  bool tooLarge = dataLength > INT32_MAX;
  bool written = !tooLarge && imageIoWrite(handle, pixels, static_cast<int32_t>(dataLength)) ==
                                  static_cast<int32_t>(dataLength);
  uint32_t closed = imageIoClose(handle, 0, failure);
  // Set after the close, which is given the same failure and could otherwise replace this reason.
  if (tooLarge && failure != nullptr)
    *failure = failureOf(FailureReason::kTooLarge, "the picture data passes 2 GiB");
  return (written && closed == 0) ? 0 : 1;
}

IoProcCode imageProcCodeForName(const char* name) {
  const ImageFormat* format = imageFormatForName(name, kOfferedByPelltool);
  return format == nullptr ? 0 : procCodeOf(*format);
}

uint32_t writeImageFileForName(const PixelBuffer* pixels, const ImageHeader* header,
                               const char* name, Failure* failure) {
  IoProcCode code = imageProcCodeForName(name);
  // Tested before anything is opened, so a name with an unknown extension does not touch the file.
  if (code == 0) {
    if (failure != nullptr) *failure = failureOf(FailureReason::kBadArgument, noFormatText());
    return 1;
  }
  return writeImageFile(pixels, header, name, code, failure);
}

}  // namespace pell
