/*
 * Reads a picture file in steps: identify it, check that its procedure translates images, open,
 * fetch the header, allocate, read row by row, close. Both readImageFile forms run the same
 * readImage; one turns a refusal at identification into a message box, the other hands back the
 * reason. FlattenTransparency and LimitPictureClaims keep their settings in thread-local
 * variables, saving the previous one on construction and restoring it on destruction. They must
 * therefore end in reverse order, on the thread that made them.
 */
#include "pell/toolkit/image_read.h"

#include <cstring>

#include "pell/platform/image_io.h"
#include "pell/platform/message_box.h"

namespace pell {

namespace {

constexpr char kOpenImageTitle[] = "Open Image File";
constexpr char kNotInterpretedText[] =
    "Image file could not be interpreted by any permanently or temporarily installed IO "
    "procedures.";
constexpr char kNoTranslationText[] =
    "No IMAGE IO Procedures exist which can translate the data in the image file specified.";
constexpr uint32_t kCloseBeepHertz = 600;
constexpr uint32_t kCloseBeepMilliseconds = 200;

// Per thread, so that the workers of a batch each read with their own setting.
thread_local int32_t tFlatteningColour = -1;

// Rows one stride each into the buffer. Any row that brings nothing, or a row before the
// last that stops short (the rows after it would be shifted), fails the read; only the last
// row may arrive in part.
bool readRows(ImageIoHandle handle, PixelBuffer* pixels, const ImageHeader& header) {
  uint32_t height = header.height();
  uint32_t stride = rowStride(header);
  for (uint32_t row = 0; row < height; ++row) {
    // The row number is widened before the multiplication, since on a 64-bit host a large
    // picture's offset can pass 32 bits: row 50000 at a stride of 196608 starts at byte
    // 9830400000.
    int32_t count = imageIoRead(handle, pixels + std::size_t{row} * stride,
                                static_cast<int32_t>(stride));
    // A negative count must be caught here: cast to unsigned below, -1 would become 4294967295 and
    // pass for a full row.
    if (count <= 0 && stride > 0) return false;
    if (static_cast<uint32_t>(count) < stride && row + 1 < height) return false;
  }
  return true;
}

ImageIoHandle openIdentified(const char* name, IoProcCode code, Failure* failure) {
  ImageIoInfo info;
  // Zeroed first, so that the fields not set below do not reach the open as stack garbage.
  std::memset(info.bytes, 0, sizeof info.bytes);
  putU32le(info.bytes + kInfoProcCodeOffset, code);
  putU32le(info.bytes + kInfoTranslateOffset, kTranslateData | kTranslateHeader);
  return imageIoOpen(name, &info, kOpenRead, failure);
}

// Which of the two message boxes a refusal at identification asks for.
enum class Refusal { kNone, kNotInterpreted, kNoTranslation };

void report(Failure* failure, Failure what) {
  if (failure != nullptr) *failure = what;
}

// The refusal is written only in the two cases that have a message box, so the caller must set it
// to kNone beforehand. Once the open has succeeded, every way out closes the handle.
PixelBuffer* readImage(const char* name, ImageHeader* header, Failure* failure,
                       Refusal* refusal) {
  ImageFormatInfo format;
  // The refusal stays kNone here, so the message box form returns null without a word.
  if (imageIoIdentify(name, &format, failure) == -1) return nullptr;
  IoProcCode code = readU32le(format.bytes + kFormatProcCodeOffset);
  if (code == kPlainFileProc) {
    *refusal = Refusal::kNotInterpreted;
    report(failure, failureOf(FailureReason::kNotThisFormat));
    return nullptr;
  }
  if (readU32le(format.bytes + kFormatMediaTypeOffset) != kMediaTypeImage ||
      (readU32le(format.bytes + kFormatFlagsOffset) & kCanReadTranslated) == 0) {
    *refusal = Refusal::kNoTranslation;
    report(failure, failureOf(FailureReason::kFormNotSupported,
                              "recognised, but no image procedure reads it as a picture"));
    return nullptr;
  }

  ImageIoHandle handle = openIdentified(name, code, failure);
  if (handle == nullptr) return nullptr;
  // The query's own result is not looked at; starting from 0 makes a query that leaves the length
  // alone fail the comparison below.
  int32_t headerLength = 0;
  imageIoQueryHeaderLength(handle, &headerLength);
  int32_t count = 0;
  if (headerLength != static_cast<int32_t>(kImageHeaderLength) ||
      imageIoGetHeader(handle, header, static_cast<int32_t>(kImageHeaderLength), &count) != 0) {
    imageIoClose(handle, 0);
    report(failure, failureOf(FailureReason::kBadArgument, "the image procedure gave no header"));
    return nullptr;
  }
  // Each size is taken as 16 bits, as allocatePixelBuffer takes them.
  PixelBufferOwner pixels(allocatePixelBuffer(header, static_cast<uint16_t>(header->width()),
                                              static_cast<uint16_t>(header->height()),
                                              header->bitsPerPixel()));
  // The null test comes first, so readRows is not given a null buffer.
  if (!pixels || !readRows(handle, pixels.get(), *header)) {
    imageIoClose(handle, 0);
    report(failure, !pixels ? failureOf(FailureReason::kNoMemory)
                            : failureOf(FailureReason::kEndsEarly, "the pixel data ends early"));
    return nullptr;
  }
  // All rows are in by now, so a failed close costs only a beep and the picture is still returned.
  // Only the low 16 bits count: 0x10000 passes as success.
  if ((imageIoClose(handle, 0) & 0xFFFF) != 0) soundBeep(kCloseBeepHertz, kCloseBeepMilliseconds);
  return pixels.release();
}

}  // namespace

PixelBuffer* readImageFile(const char* name, ImageHeader* header) {
  Refusal refusal = Refusal::kNone;
  PixelBuffer* pixels = readImage(name, header, nullptr, &refusal);
  if (refusal == Refusal::kNotInterpreted)
    showMessageBox(kNotInterpretedText, kOpenImageTitle, kMessageBoxErrorStyle);
  if (refusal == Refusal::kNoTranslation)
    showMessageBox(kNoTranslationText, kOpenImageTitle, kMessageBoxErrorStyle);
  return pixels;
}

PixelBuffer* readImageFile(const char* name, ImageHeader* header, Failure* failure) {
  Refusal refusal = Refusal::kNone;
  Failure why;
  // Copied to the caller even on success, which overwrites a reason left from an earlier read.
  PixelBuffer* pixels = readImage(name, header, &why, &refusal);
  if (failure != nullptr) *failure = why;
  return pixels;
}

FlattenTransparency::FlattenTransparency(uint32_t colour) : previous_(tFlatteningColour) {
  // The mask keeps the stored value from being negative, so no colour can be mistaken for the -1
  // that means none: 0xFFFFFFFF is stored as 0x00FFFFFF.
  tFlatteningColour = static_cast<int32_t>(colour & 0xFFFFFF);
}

FlattenTransparency::~FlattenTransparency() { tFlatteningColour = previous_; }

int32_t flatteningColour() { return tFlatteningColour; }

namespace {
// Points at the innermost living limit without owning it.
thread_local const LimitPictureClaims* tClaimLimit = nullptr;
thread_local uint32_t tRefusedWidth = 0, tRefusedHeight = 0;
}  // namespace

LimitPictureClaims::LimitPictureClaims(uint32_t maxWidth, uint32_t maxHeight, uint64_t maxColourBytes)
    : previous_(tClaimLimit), maxWidth_(maxWidth), maxHeight_(maxHeight), maxColourBytes_(maxColourBytes) {
  // An inner limit replaces the outer one, it does not add to it: with 1000 outside and 5000
  // inside, a width of 4000 is allowed.
  tClaimLimit = this;
}

LimitPictureClaims::~LimitPictureClaims() { tClaimLimit = previous_; }

// Shared by all limits on the thread and not cleared by a new one, so ask only after
// refusedByClaim has said yes.
uint32_t LimitPictureClaims::refusedWidth() const { return tRefusedWidth; }
uint32_t LimitPictureClaims::refusedHeight() const { return tRefusedHeight; }

bool refusedByClaim(const Failure& failure) {
  // The reason alone is not enough, since other failures can also be kTooLarge.
  return failure.reason == kPictureClaimRefused.reason && failure.text != nullptr &&
         std::strcmp(failure.text, kPictureClaimRefused.text) == 0;
}

bool pictureClaimAllowed(uint64_t width, uint64_t height) {
  const LimitPictureClaims* limit = tClaimLimit;
  if (limit == nullptr) return true;
  // Sizes past 16 bits were refused before this is asked.
  const uint64_t colourBytes = height * rowStrideFor(static_cast<uint32_t>(width), 24);
  // A size equal to a limit is allowed. Every depth is charged as 24-bit colour, so a 1000 x 2000
  // palette picture counts as at least 6000000 bytes.
  if (width <= limit->maxWidth_ && height <= limit->maxHeight_ && colourBytes <= limit->maxColourBytes_) return true;
  tRefusedWidth = static_cast<uint32_t>(width);
  tRefusedHeight = static_cast<uint32_t>(height);
  return false;
}

}  // namespace pell
