// JPEG files through libjpeg-turbo.
//
// Written at quality 95 with 4:4:4 sampling (no chroma subsampling, so the sharp colour
// edges of a 16-colour picture keep their colour) and optimised Huffman tables. Palette
// pictures are expanded to colour one row at a time; 24-bit rows go to the library as they
// stand. Read to 24 bits; grey files arrive as grey colour. CMYK and YCCK files come from
// the library as CMYK (stored inverted when the file carries Adobe's marker, as Adobe's
// programs write them) and become red = (255 - C)(255 - K) / 255, rounded, and so on.
//
// A progressive file can hold hundreds of scans, and the decoder walks every block of the
// picture once per scan however little each holds, so a small file can ask for minutes of
// work. The scans are counted from the markers before anything is decoded; a file that
// asks for more passes over its picture than any real one needs is refused.
//
// libjpeg reports errors by calling error_exit, which by default ends the process; ours
// jumps back to the call that started the work. Warnings about a corrupt or cut stream are
// errors here too: the library would otherwise fill the missing part with grey.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

#include <jpeglib.h>
#include <jerror.h>

#include "pell/toolkit/image_header.h"
#include "pell/toolkit/image_procs/image_procs.h"
#include "pell/toolkit/image_procs/jpeg_scans.h"
#include "pell/toolkit/image_procs/standard_form.h"

namespace pell {

namespace {

constexpr int kJpegQuality = 95;
// Progressive files with endless scans are a known way to stall a decoder.
constexpr int kMaxJpegScans = 1000;
// Common progressive scripts make 5 to 12 passes over the picture's blocks; small pictures
// may take any number (up to the scan limit), their work is small anyway.
constexpr uint64_t kMaxScanPasses = 32;
constexpr uint64_t kAlwaysAllowedBlockVisits = uint64_t{1} << 22;
constexpr std::size_t kFirstOutputChunk = 64 * 1024;

struct JpegErrorTrap {
  jpeg_error_mgr manager;  // first, so that the library's pointer leads back here
  std::jmp_buf jump;
  Failure failure;  // a refusal of our own; otherwise the library's message code tells
};

[[noreturn]] void leaveOnError(j_common_ptr common) {
  std::longjmp(reinterpret_cast<JpegErrorTrap*>(common->err)->jump, 1);
}

[[noreturn]] void refuse(j_common_ptr common, Failure failure) {
  reinterpret_cast<JpegErrorTrap*>(common->err)->failure = failure;
  leaveOnError(common);
}

// The reason behind the library's last message.
Failure failureForMessage(int code) {
  auto notRead = [](const char* form) { return failureOf(FailureReason::kFormNotSupported, form); };
  switch (code) {
    case JERR_NO_SOI:
    case JERR_INPUT_EMPTY: return failureOf(FailureReason::kNotThisFormat);
    case JWRN_JPEG_EOF:
    case JERR_INPUT_EOF: return failureOf(FailureReason::kEndsEarly, "the JPEG data is cut short");
    case JERR_OUT_OF_MEMORY: return failureOf(FailureReason::kNoMemory);
    case JERR_NO_BACKING_STORE:
      return failureOf(FailureReason::kTooLarge, "the JPEG needs more memory than is allowed");
    case JERR_IMAGE_TOO_BIG:
    case JERR_WIDTH_OVERFLOW:
      return failureOf(FailureReason::kTooLarge, "JPEG pictures are at most 65500 pixels a side");
    case JERR_ARITH_NOTIMPL: return notRead("arithmetic-coded JPEG is not read");
    case JERR_BAD_PRECISION: return notRead("JPEG of other than 8-bit samples is not read");
    case JERR_SOF_UNSUPPORTED:
    case JERR_NOT_COMPILED: return notRead("lossless and hierarchical JPEG are not read");
    case JERR_EMPTY_IMAGE: return notRead("JPEG that gives its height after the data is not read");
    case JERR_CONVERSION_NOTIMPL: return notRead("this JPEG colour space is not read");
  }
  return failureOf(FailureReason::kDamaged, "the JPEG data is damaged");
}

Failure trappedFailure(const JpegErrorTrap& trap) {
  return trap.failure ? trap.failure : failureForMessage(trap.manager.msg_code);
}

void judgeMessage(j_common_ptr common, int level) {
  if (level < 0 && common->err->msg_code != JWRN_EXTRANEOUS_DATA) leaveOnError(common);
}

void stayQuiet(j_common_ptr) {}

void installErrorTrap(JpegErrorTrap* trap) {
  jpeg_std_error(&trap->manager);
  trap->manager.error_exit = leaveOnError;
  trap->manager.emit_message = judgeMessage;
  trap->manager.output_message = stayQuiet;
}

void watchScans(j_common_ptr common) {
  if (common->is_decompressor &&
      reinterpret_cast<j_decompress_ptr>(common)->input_scan_number > kMaxJpegScans)
    refuse(common, failureOf(FailureReason::kTooLarge, "the JPEG has too many scans"));
}

// The compressed stream grows straight inside the procedure's output vector.
struct VectorDestination {
  jpeg_destination_mgr manager;  // first, as above
  std::vector<uint8_t>* file;
};

bool growOutput(VectorDestination* destination, std::size_t size) {
  std::size_t used = destination->file->size();
  try {
    destination->file->resize(size);
  } catch (const std::bad_alloc&) {
    return false;
  }
  destination->manager.next_output_byte = destination->file->data() + used;
  destination->manager.free_in_buffer = size - used;
  return true;
}

// Room for as many bytes as the picture has samples is reserved at once (a JPEG of noise
// at quality 95 takes about two thirds of that): it is only address space until written, and
// the stream then grows in steps inside it, never copied to a larger block and zero-filled
// no further than a step ahead of what it needs.
void startOutput(j_compress_ptr c) {
  auto* destination = reinterpret_cast<VectorDestination*>(c->dest);
  destination->file->clear();
  try {
    destination->file->reserve(std::size_t{c->image_width} * c->image_height * c->input_components);
  } catch (const std::bad_alloc&) {
    // Grown step by step instead.
  }
  if (!growOutput(destination, kFirstOutputChunk)) ERREXIT1(c, JERR_OUT_OF_MEMORY, 0);
}

// Called when the whole buffer is full.
boolean continueOutput(j_compress_ptr c) {
  auto* destination = reinterpret_cast<VectorDestination*>(c->dest);
  std::size_t size = destination->file->size();
  std::size_t room = destination->file->capacity();
  std::size_t next = size + kFirstOutputChunk <= room ? size + kFirstOutputChunk : size * 2;
  if (!growOutput(destination, next)) ERREXIT1(c, JERR_OUT_OF_MEMORY, 0);
  return TRUE;
}

void finishOutput(j_compress_ptr c) {
  auto* destination = reinterpret_cast<VectorDestination*>(c->dest);
  destination->file->resize(destination->file->size() - destination->manager.free_in_buffer);
}

void setCompressionParameters(jpeg_compress_struct* c, const ImageHeader& header) {
  c->image_width = header.width();
  c->image_height = header.height();
  c->input_components = 3;
  c->in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(c);
  jpeg_set_quality(c, kJpegQuality, TRUE);
  for (int i = 0; i < c->num_components; ++i) {
    c->comp_info[i].h_samp_factor = 1;
    c->comp_info[i].v_samp_factor = 1;
  }
  c->optimize_coding = TRUE;
}

// `scratch` holds one colour row for palette pictures.
Failure compressJpeg(const ImageHeader& header, const uint8_t* rows, uint8_t* scratch,
                     std::vector<uint8_t>& file) {
  JpegErrorTrap trap;
  jpeg_compress_struct c{};
  VectorDestination destination{};
  destination.file = &file;
  destination.manager.init_destination = startOutput;
  destination.manager.empty_output_buffer = continueOutput;
  destination.manager.term_destination = finishOutput;
  installErrorTrap(&trap);
  c.err = &trap.manager;
  if (setjmp(trap.jump) != 0) {
    jpeg_destroy_compress(&c);
    return trappedFailure(trap);
  }
  jpeg_create_compress(&c);
  c.dest = &destination.manager;
  setCompressionParameters(&c, header);
  jpeg_start_compress(&c, TRUE);
  uint32_t height = header.height(), bits = header.bitsPerPixel();
  std::size_t stride = rowStride(header);
  while (c.next_scanline < height) {
    const uint8_t* source = rows + (height - 1 - c.next_scanline) * stride;  // top row first
    JSAMPROW line = const_cast<JSAMPROW>(source);  // the library only reads input rows
    if (bits != 24) {
      expandRowToBgr(source, scratch, header.width(), bits, header);
      line = scratch;
    }
    jpeg_write_scanlines(&c, &line, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return {};
}

Failure writeJpeg(const uint8_t headerBytes[kStandardHeaderLength], const uint8_t* rows,
                  std::size_t rowBytes, const char*, std::vector<uint8_t>& file) {
  ImageHeader header;
  std::memcpy(header.bytes, headerBytes, kImageHeaderLength);
  if (Failure failure = checkStandardInput(header, rowBytes, depthsWrittenBy(kJpegProc),
                                           "JPEG is written from 1-, 4-, 8- and 24-bit pictures"))
    return failure;
  if (header.width() == 0 || header.height() == 0)
    return failureOf(FailureReason::kBadArgument, "JPEG has no empty picture");
  std::vector<uint8_t> scratch;
  try {
    if (header.bitsPerPixel() != 24) scratch.resize(3 * std::size_t{header.width()});
  } catch (const std::bad_alloc&) {
    return failureOf(FailureReason::kNoMemory);
  }
  return compressJpeg(header, rows, scratch.data(), file);
}

bool allocateRows(std::vector<uint8_t>& rows, std::size_t length) {
  try {
    rows.assign(length, 0);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// What the header and the scans' markers say that we refuse before the library or we
// allocate the picture.
Failure judgeHeader(const jpeg_decompress_struct& d, const uint8_t* file, std::size_t size) {
  if (Failure f = judgeClaimedSize(d.image_width, d.image_height, 24)) return f;
  if (!plausibleForFileSize(d.image_width, d.image_height, size))
    return failureOf(FailureReason::kDamaged, "the JPEG claims far more pixels than its data can hold");
  JpegScanWork work = measureJpegScans(file, size);
  if (work.visits > kAlwaysAllowedBlockVisits && work.visits / kMaxScanPasses > work.blocks)
    return failureOf(FailureReason::kTooLarge, "the JPEG has far more scans than its picture needs");
  return {};
}

bool isFourColour(const jpeg_decompress_struct& d) {
  return d.jpeg_color_space == JCS_CMYK || d.jpeg_color_space == JCS_YCCK;
}

// (255 - ink) * (255 - black) / 255, rounded; `inverted` samples hold 255 - ink already.
uint8_t inkToLight(uint8_t ink, uint8_t black, bool inverted) {
  uint32_t paper = inverted ? ink : 255u - ink;
  uint32_t light = inverted ? black : 255u - black;
  return static_cast<uint8_t>((paper * light + 127) / 255);
}

void convertCmykRow(const uint8_t* cmyk, uint8_t* bgr, uint32_t width, bool inverted) {
  for (uint32_t x = 0; x < width; ++x) {
    const uint8_t* p = cmyk + 4 * std::size_t{x};
    bgr[3 * std::size_t{x} + 0] = inkToLight(p[2], p[3], inverted);
    bgr[3 * std::size_t{x} + 1] = inkToLight(p[1], p[3], inverted);
    bgr[3 * std::size_t{x} + 2] = inkToLight(p[0], p[3], inverted);
  }
}

// Four-colour rows pass through a scratch row held behind the picture's rows in the same
// vector, so that the long jump of an error leaves nothing of ours to destroy.
Failure decompressJpeg(const uint8_t* file, std::size_t size, ImageHeader* header,
                       std::vector<uint8_t>& rows) {
  JpegErrorTrap trap;
  jpeg_decompress_struct d{};
  jpeg_progress_mgr progress{};
  progress.progress_monitor = watchScans;
  installErrorTrap(&trap);
  d.err = &trap.manager;
  if (setjmp(trap.jump) != 0) {
    jpeg_destroy_decompress(&d);
    return trappedFailure(trap);
  }
  jpeg_create_decompress(&d);
  d.progress = &progress;
  // A progressive file keeps every coefficient, about twice the 24-bit picture.
  d.mem->max_memory_to_use = static_cast<long>(2 * kMaxImageBytes);
  jpeg_mem_src(&d, file, static_cast<unsigned long>(size));
  jpeg_read_header(&d, TRUE);
  uint32_t width = d.image_width, height = d.image_height;
  if (Failure failure = judgeHeader(d, file, size)) refuse(reinterpret_cast<j_common_ptr>(&d), failure);
  bool fourColour = isFourColour(d);
  d.out_color_space = fourColour ? JCS_CMYK : JCS_EXT_BGR;
  jpeg_start_decompress(&d);
  std::size_t stride = rowStrideFor(width, 24);
  if (d.output_width != width || d.output_components != (fourColour ? 4 : 3))
    refuse(reinterpret_cast<j_common_ptr>(&d),
           failureOf(FailureReason::kFormNotSupported, "this JPEG colour space is not read"));
  std::size_t picture = height * stride;
  if (!allocateRows(rows, picture + (fourColour ? 4 * std::size_t{width} : 0)))
    refuse(reinterpret_cast<j_common_ptr>(&d), failureOf(FailureReason::kNoMemory));
  while (d.output_scanline < height) {
    uint8_t* row = rows.data() + (height - 1 - d.output_scanline) * stride;
    JSAMPROW line = fourColour ? rows.data() + picture : row;
    jpeg_read_scanlines(&d, &line, 1);
    if (fourColour) convertCmykRow(line, row, width, d.saw_Adobe_marker);
  }
  rows.resize(picture);
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  startStandardHeader(header, width, height, 24);
  return {};
}

Failure readJpeg(const uint8_t* file, std::size_t size, const char*,
                 uint8_t headerBytes[kStandardHeaderLength], std::vector<uint8_t>& rows) {
  ImageHeader header;
  if (Failure failure = decompressJpeg(file, size, &header, rows)) {
    rows.clear();
    return failure;
  }
  std::memcpy(headerBytes, header.bytes, kImageHeaderLength);
  return {};
}

bool identifyJpeg(const uint8_t* head, std::size_t headLength, uint64_t, const char*) {
  return headLength >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

}  // namespace

const ImageProcedure& jpegProcedure() {
  static const ImageProcedure procedure{kJpegProc, kMediaTypeImage,
                                        kCanReadTranslated | kCanWriteTranslated,
                                        identifyJpeg, readJpeg, writeJpeg, nullptr};
  return procedure;
}

}  // namespace pell
