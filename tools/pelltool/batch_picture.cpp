/*
 * Holds the in-memory steps that convertBatchItem strings together: read a source, decode it,
 * optionally stretch it, and encode it for the chosen format. Bitmaps are held by an owner until
 * they are handed out, so an early return frees them.
 */
#include <algorithm>

#include "pell/decode/convert_source.h"
#include "pell/services/image_formats.h"
#include "pell/toolkit/screen_proportions.h"
#include "pelltool/batch_convert.h"

namespace pell {

std::string readFailureText(const Failure& failure) {
  return std::string("cannot read: ") + (failure.text != nullptr ? failure.text : "failed");
}

Failure loadTqf16Source(int folder, const char* name, std::vector<uint8_t>* bytes, uint64_t* fileLength,
                        const std::atomic<bool>* stop) {
  return loadInputAt(folder, name, kMaxSourceBytes, true, bytes, fileLength, stop);
}

IoProcCode ioProcCodeForExtension(const std::string& extension) {
  // Refuses a separator or an inner dot before the table is asked, so "tar.gz" gives 0.
  if (extension.empty() || extension.find_first_of("./\\") != std::string::npos) return 0;
  const ImageFormat* format = imageFormatForExtension(extension, kOfferedByPelltool);
  return format != nullptr ? procCodeOf(*format) : 0;
}

PixelBuffer* convertTqf16Bytes(const uint8_t* bytes, std::size_t count, const BatchOptions& options,
                               ImageHeader* header, std::string* reason) {
  // Cut to the limit before the count is narrowed to 32 bits below.
  count = std::min<std::size_t>(count, kMaxSourceBytes);
  Failure failure;
  PixelBufferOwner pixels(convertSourceQuietly(bytes, static_cast<uint32_t>(count), header, nullptr,
                                               options.palette, &failure));
  if (!pixels) {
    *reason = failure.text != nullptr ? failure.text : kBrokenSourceReason;
    return nullptr;
  }
  if (options.aspect) {
    // The stretched copy is complete before reset() frees the old bitmap. On failure the old one
    // is freed too and null is returned.
    pixels.reset(stretchRowsForAspect(pixels.get(), header, header));
    if (!pixels) *reason = failureOf(FailureReason::kNoMemory).text;
  }
  return pixels.release();
}

Failure encodePicture(const PixelBuffer* pixels, const ImageHeader* header, IoProcCode code,
                      const std::string& name, std::vector<uint8_t>* bytes) {
  const ImageProcedure* procedure = findImageProcedure(code);
  if (procedure == nullptr || procedure->write == nullptr)
    return failureOf(FailureReason::kBadArgument, "no image procedure writes that format");
  std::size_t length = std::size_t{header->height()} * rowStride(*header);
  // convertBatchItem passes the vector that still holds the source's bytes.
  bytes->clear();
  return procedure->write(header->bytes, pixels, length, name.c_str(), *bytes);
}

}  // namespace pell
