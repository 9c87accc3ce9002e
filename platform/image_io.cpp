/*
 * Keeps a mutex-guarded list of image procedures and moves pictures between files and callers
 * through handles. Opening for reading loads and decodes the whole file at once, so later header
 * and read calls only copy out of memory. Opening for writing starts an atomic output file; the
 * header must be set before the first rows, which may then come in pieces. The last missing byte
 * triggers the encoding, and the file takes its name only at close. The first failure while
 * writing stays in the handle, stops further writes and is what close reports.
 */
#include "pell/platform/image_io.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "pell/platform/file_descriptor.h"
#include "pell/platform/files.h"
#include "pell/platform/le_bytes.h"

namespace pell {

namespace {

constexpr std::size_t kIdentifyHeadLength = 4096;

// The standard form's pixel data: `height` rows of ceil(width * bits / 8) bytes padded to a
// multiple of 4 (header offsets 32, 36 and 42).
uint64_t standardDataLength(const uint8_t* header) {
  // Width 5 at 24 bits gives 120 bits, so 15 bytes, padded to 16; a height of 3 then makes 48
  // bytes. The width is widened to 64 bits first, as width times bits can pass 32.
  uint64_t rowBytes = (uint64_t{readU32le(header + 32)} * readU16le(header + 42) + 7) / 8;
  return uint64_t{readU32le(header + 36)} * ((rowBytes + 3) & ~uint64_t{3});
}

std::mutex registryMutex;
// Built on first use, so a procedure that installs itself during static initialisation finds the
// list ready. Callers hold registryMutex while they use the reference.
std::vector<ImageProcedure>& registry() {
  static std::vector<ImageProcedure> procedures;
  return procedures;
}

// Later steps run only while `failure` is empty, and `file` closes the handle on every way out.
// The size is checked before the resize, so an oversized file costs no memory.
Failure loadFileBytes(const char* name, std::vector<uint8_t>& bytes) {
  FileHandle handle;
  Failure failure;
  if (openFileForReading(name, &handle, &failure) != 0) return failure;
  FileDescriptor file(handle);
  uint8_t record[kStatusRecordLength];
  if (queryFileStatus(file.fd(), record, &failure) == 0 &&
      readU32le(record + kStatusSizeOffset) > kMaxImageFileBytes)
    failure = failureOf(FailureReason::kTooLarge, "image files past 1 GiB are not read");
  if (!failure) {
    try {
      bytes.resize(readU32le(record + kStatusSizeOffset));
    } catch (const std::bad_alloc&) {
      failure = failureOf(FailureReason::kNoMemory);
    }
  }
  std::size_t actual = 0;
  if (!failure) readFile(file.fd(), bytes.data(), bytes.size(), &actual, &failure);
  return failure;
}

void report(Failure* failure, Failure what) {
  if (failure != nullptr) *failure = what;
}

}  // namespace

struct ImageIoFile {
  ImageProcedure procedure;
  bool writing = false;
  std::string name;
  uint8_t header[kStandardHeaderLength] = {};
  bool headerSet = false;
  // Reading: the decoded rows and how far they have been delivered.
  std::vector<uint8_t> rows;
  // Never passes rows.size(): imageIoRead subtracts the two as unsigned values.
  std::size_t delivered = 0;
  // Writing: rows arriving in pieces wait here; a single complete write is encoded from the
  // caller's memory directly.
  std::vector<uint8_t> pending;
  // Either the whole file, kept until close writes it, or only a head, emptied as soon as it has
  // gone out with the rows.
  std::vector<uint8_t> encoded;
  bool complete = false;
  Failure failure;  // the first thing that went wrong while writing
  AtomicFile output;
};

// Overwrites an entry with the same code in place, so a code appears at most once and keeps its
// position, which decides who is asked first in imageIoIdentify. Handles already open go on with
// the procedure they copied.
void installImageProcedure(const ImageProcedure& procedure) {
  std::lock_guard lock(registryMutex);
  auto& list = registry();
  for (auto& existing : list) {
    if (existing.code == procedure.code) {
      existing = procedure;
      return;
    }
  }
  list.push_back(procedure);
}

void removeImageProcedure(IoProcCode code) {
  std::lock_guard lock(registryMutex);
  auto& list = registry();
  list.erase(std::remove_if(list.begin(), list.end(),
                            [code](const ImageProcedure& p) { return p.code == code; }),
             list.end());
}

const ImageProcedure* findImageProcedure(IoProcCode code) {
  std::lock_guard lock(registryMutex);
  for (const auto& procedure : registry()) {
    if (procedure.code == code) return &procedure;
  }
  return nullptr;
}

int32_t imageIoIdentify(const char* name, ImageFormatInfo* info, Failure* failure) {
  FileHandle handle;
  Failure why;
  if (openFileForReading(name, &handle, &why) != 0) {
    report(failure, why);
    return -1;
  }
  uint8_t record[kStatusRecordLength];
  uint8_t head[kIdentifyHeadLength];
  std::size_t headLength = 0;
  bool ok = queryFileStatus(handle, record, &why) == 0;
  if (ok) readFile(handle, head, sizeof head, &headLength);
  closeFile(handle);
  if (!ok) {
    report(failure, why);
    return -1;
  }

  std::memset(info->bytes, 0, sizeof info->bytes);
  putU32le(info->bytes + kFormatProcCodeOffset, kPlainFileProc);
  uint64_t fileSize = readU32le(record + kStatusSizeOffset);
  // The lock is held while the identify functions run, so they must not install, remove or look up
  // procedures: one thread cannot lock a std::mutex twice. The first match in the list wins.
  std::lock_guard lock(registryMutex);
  for (const auto& procedure : registry()) {
    if (procedure.identify != nullptr && procedure.identify(head, headLength, fileSize, name)) {
      putU32le(info->bytes + kFormatProcCodeOffset, procedure.code);
      putU32le(info->bytes + kFormatMediaTypeOffset, procedure.mediaType);
      putU32le(info->bytes + kFormatFlagsOffset, procedure.capabilities);
      break;
    }
  }
  return 0;
}

ImageIoHandle imageIoOpen(const char* name, const ImageIoInfo* info, uint32_t openFlags,
                          Failure* failure) {
  if (name == nullptr || info == nullptr) {
    report(failure, failureOf(FailureReason::kBadArgument, "no file name"));
    return nullptr;
  }
  const ImageProcedure* found = findImageProcedure(readU32le(info->bytes + kInfoProcCodeOffset));
  auto file = std::make_unique<ImageIoFile>();
  // Anything without the read bit is a write: kOpenWriteNewImage (0x40089) has bit 0x4 clear.
  file->writing = (openFlags & kOpenRead) == 0;
  if (found == nullptr || (file->writing ? found->write == nullptr : found->read == nullptr)) {
    report(failure, failureOf(FailureReason::kBadArgument,
                              file->writing ? "no image procedure writes that format"
                                            : "no image procedure reads that format"));
    return nullptr;
  }
  file->procedure = *found;
  file->name = name;
  if (file->writing) {
    if (file->output.open(name) != 0) {
      report(failure, file->output.failure());
      return nullptr;
    }
    // Ownership passes to the caller until imageIoClose takes it back.
    return file.release();
  }
  std::vector<uint8_t> bytes;
  Failure why = loadFileBytes(name, bytes);
  if (!why) why = file->procedure.read(bytes.data(), bytes.size(), name, file->header, file->rows);
  if (why) {
    report(failure, why);
    return nullptr;
  }
  file->headerSet = true;
  return file.release();
}

uint32_t imageIoSendMessage(ImageIoHandle handle, uint32_t, intptr_t, intptr_t) {
  return handle == nullptr ? 1 : 0;
}

uint32_t imageIoQueryHeaderLength(ImageIoHandle handle, int32_t* length) {
  if (handle == nullptr) return 1;
  if (length != nullptr) *length = static_cast<int32_t>(kStandardHeaderLength);
  return 0;
}

// Serves reading handles only. A longer buffer is accepted and `count` then tells that 1116 bytes
// were filled, whereas imageIoSetHeader insists on the exact length.
uint32_t imageIoGetHeader(ImageIoHandle handle, void* header, int32_t length, int32_t* count) {
  if (handle == nullptr || handle->writing || !handle->headerSet || header == nullptr ||
      length < static_cast<int32_t>(kStandardHeaderLength))
    return 1;
  std::memcpy(header, handle->header, kStandardHeaderLength);
  if (count != nullptr) *count = static_cast<int32_t>(kStandardHeaderLength);
  return 0;
}

uint32_t imageIoSetHeader(ImageIoHandle handle, const void* header, int32_t length,
                          int32_t* count) {
  if (handle == nullptr || !handle->writing || header == nullptr ||
      length != static_cast<int32_t>(kStandardHeaderLength))
    return 1;
  std::memcpy(handle->header, header, kStandardHeaderLength);
  handle->headerSet = true;
  // Rows gathered so far were measured against the previous header, so they are dropped. A
  // recorded failure is kept, and imageIoWrite goes on refusing.
  handle->pending.clear();
  handle->complete = false;
  if (count != nullptr) *count = length;
  return 0;
}

int32_t imageIoRead(ImageIoHandle handle, void* buffer, int32_t count) {
  if (handle == nullptr || handle->writing || count < 0) return -1;
  std::size_t left = handle->rows.size() - handle->delivered;
  std::size_t take = std::min<std::size_t>(left, static_cast<std::size_t>(count));
  if (take > 0) std::memcpy(buffer, handle->rows.data() + handle->delivered, take);
  handle->delivered += take;
  return static_cast<int32_t>(take);
}

namespace {

// Encodes the whole picture, or for a format whose file ends in the rows as they are, only
// the head, and writes it with the rows at once: a picture's rows are never copied.
Failure encodeAndWrite(ImageIoFile& file, const uint8_t* rows, std::size_t rowBytes) {
  const ImageProcedure& procedure = file.procedure;
  if (procedure.writeHead == nullptr)
    return procedure.write(file.header, rows, rowBytes, file.name.c_str(), file.encoded);
  if (Failure failure = procedure.writeHead(file.header, rowBytes, file.name.c_str(), file.encoded))
    return failure;
  if (file.output.write(file.encoded.data(), file.encoded.size(), rows, rowBytes) != 0)
    return file.output.failure();
  // imageIoClose writes `encoded` whichever way was taken, so a head left here would land in the
  // file a second time, after the rows.
  file.encoded.clear();  // written
  return {};
}

}  // namespace

int32_t imageIoWrite(ImageIoHandle handle, const void* data, int32_t count) {
  if (handle == nullptr || !handle->writing || !handle->headerSet || count < 0 ||
      handle->failure)
    return -1;
  if (handle->complete) return 0;
  uint64_t total = standardDataLength(handle->header);
  if (total > INT32_MAX) {
    handle->failure = failureOf(FailureReason::kTooLarge, "the picture data passes 2 GiB");
    return -1;
  }
  std::size_t expected = static_cast<std::size_t>(total);
  const auto* bytes = static_cast<const uint8_t*>(data);
  // Takes no more than is missing: with 48 expected and 40 pending, a call with 16 bytes takes 8
  // and answers 8.
  std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(count),
                                           expected - handle->pending.size());
  const uint8_t* rows = bytes;
  // Only a first call that brings the whole picture skips the copy. When the header gives zero
  // bytes, even a call with a count of 0 does; without that call imageIoClose reports missing
  // data.
  if (!(handle->pending.empty() && take == expected)) {
    handle->pending.insert(handle->pending.end(), bytes, bytes + take);
    rows = handle->pending.data();
  }
  if (rows == bytes || handle->pending.size() == expected) {
    handle->complete = true;
    handle->failure = encodeAndWrite(*handle, rows, expected);
    // Assigning a new vector gives the memory back now; clear() would keep it until close.
    handle->pending = std::vector<uint8_t>();
  }
  return handle->failure ? -1 : static_cast<int32_t>(take);
}

uint32_t imageIoClose(ImageIoHandle handle, uint32_t, Failure* failure) {
  if (handle == nullptr) {
    report(failure, failureOf(FailureReason::kBadArgument, "no open image file"));
    return 1;
  }
  // Takes the handle back: it is gone after this call, whether the close succeeds or fails.
  std::unique_ptr<ImageIoFile> file(handle);
  if (!file->writing) return 0;
  // Nothing half-written reaches the disk.
  Failure why = file->failure;
  if (!why && !file->complete)
    why = failureOf(FailureReason::kBadArgument, "the picture data was not all handed over");
  // An image is written again from its source at will: the atomic replacement is kept, the
  // flush to the disk (most of a small conversion's time) is not.
  if (!why && (file->output.write(file->encoded.data(), file->encoded.size()) != 0 ||
               file->output.commit(AtomicFile::Durability::replaceOnly) != 0))
    why = file->output.failure();
  report(failure, why);
  return why ? 1 : 0;
}

}  // namespace pell
