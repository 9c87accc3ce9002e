// Readers against files that lie, end anywhere or ask for far more work than their picture:
// each is refused (with its reason) before anything is allocated for the picture it claims
// or any of the work is done, and none reads outside the file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "pell/decode/image_procedures.h"
#include "pell/platform/message_box.h"
#include "pell/services/path_split.h"
#include "pell/toolkit/image_read.h"
#include "pell/toolkit/image_write.h"
#include "picture_fixture.h"
#include "png_chunks.h"
#include "test_support.h"

namespace pell::test {
namespace {

class HostileInput : public ::testing::Test {
 protected:
  void SetUp() override {
    installImageProcedures();
    setMessageBoxSink([](const char*, const char*) {});
  }
  void TearDown() override { setMessageBoxSink({}); }
  // kNone when the file gives a picture, else why not (and in `text`, the failure's text).
  FailureReason readReason(const std::string& name, const std::vector<uint8_t>& bytes,
                           std::string* text = nullptr) {
    std::string path = dir.file(name);
    // A fresh file each time: truncating one in place can wait for the disk.
    std::filesystem::remove(path);
    writeBytes(path, bytes);
    ImageHeader header{};
    Failure failure;
    PixelBufferOwner pixels(readImageFile(path.c_str(), &header, &failure));
    EXPECT_EQ(pixels != nullptr, !failure);
    if (text != nullptr) *text = failure.text != nullptr ? failure.text : "";
    return failure.reason;
  }
  bool readsAnything(const std::string& name, const std::vector<uint8_t>& bytes) {
    return readReason(name, bytes) == FailureReason::kNone;
  }
  std::vector<uint8_t> written(uint32_t width, uint32_t height, uint32_t bits, const std::string& name) {
    Picture picture = makePicture(width, height, bits, Pattern::kSmooth);
    std::string path = dir.file(name);
    EXPECT_EQ(writeImageFile(picture.pixels.get(), &picture.header, path.c_str(), ioProcCodeForName(path.c_str())), 0u);
    return readBytes(path);
  }
  TempDir dir;
};

// A bitmap with a 40-byte information header and `extra` zero bytes after it.
std::vector<uint8_t> bitmap(int32_t width, int32_t height, uint16_t bits, std::size_t extra,
                            uint32_t dataOffset = 54, uint32_t compression = 0, uint32_t used = 0) {
  std::vector<uint8_t> file(54 + extra, 0);
  file[0] = 'B', file[1] = 'M';
  putU32le(&file[10], dataOffset);
  putU32le(&file[14], 40);
  putI32le(&file[18], width), putI32le(&file[22], height);
  putU16le(&file[26], 1), putU16le(&file[28], bits);
  putU32le(&file[30], compression), putU32le(&file[46], used);
  return file;
}

// A GIF whose screen and first image have the given sizes, with a few bytes of image data.
std::vector<uint8_t> gif(uint16_t screenWidth, uint16_t screenHeight, uint16_t left, uint16_t width,
                         uint16_t height, bool withImage = true) {
  std::vector<uint8_t> file = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0};
  putU16le(&file[6], screenWidth), putU16le(&file[8], screenHeight);
  if (withImage) {
    std::vector<uint8_t> image = {0x2C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 0x4C, 0x01, 0};
    putU16le(&image[1], left), putU16le(&image[5], width), putU16le(&image[7], height);
    file.insert(file.end(), image.begin(), image.end());
  }
  file.push_back(0x3B);
  return file;
}

std::vector<uint8_t> withJpegSize(std::vector<uint8_t> file, uint16_t width, uint16_t height) {
  for (std::size_t i = 2; i + 9 < file.size(); ++i) {
    if (file[i] == 0xFF && (file[i + 1] == 0xC0 || file[i + 1] == 0xC2)) {
      file[i + 5] = uint8_t(height >> 8), file[i + 6] = uint8_t(height);
      file[i + 7] = uint8_t(width >> 8), file[i + 8] = uint8_t(width);
      break;
    }
  }
  return file;
}

std::vector<uint8_t> withU32(std::vector<uint8_t> file, std::size_t offset, uint32_t value) {
  putU32le(&file[offset], value);
  return file;
}

// A PNG of one grey pixel whose header chunk is followed by `between` and, unless
// `cutAfterBetween`, its pixel data and end.
std::vector<uint8_t> onePixelPng(const std::vector<uint8_t>& between, bool cutAfterBetween = false) {
  std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto add = [&file](const std::vector<uint8_t>& bytes) { file.insert(file.end(), bytes.begin(), bytes.end()); };
  add(pngChunk("IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8, 0, 0, 0, 0}));
  add(between);
  if (cutAfterBetween) return file;
  add(pngChunk("IDAT", {0x78, 0x01, 0x63, 0x60, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01}));
  add(pngChunk("IEND", {}));
  return file;
}

// The first 11 bytes of a chunk that claims 2 GiB: what a 44-byte file holds after its header.
std::vector<uint8_t> hugeChunkStart(const char* type) {
  std::vector<uint8_t> chunk = pngChunk(type, {'a', 'b', 'c'}, 0x7FFFFFFF);
  chunk.resize(11);
  return chunk;
}

// A progressive grey JPEG of 694 scans, libjpeg's most: the DC scan, then every AC
// coefficient alone, first at 10 bits of precision dropped and then refined ten times.
std::vector<uint8_t> manyScanJpeg(int side) {
  std::vector<jpeg_scan_info> script(1 + 63 * 11);
  script[0] = {1, {0}, 0, 0, 0, 0};
  std::size_t n = 1;
  for (int k = 1; k <= 63; ++k) {
    script[n++] = {1, {0}, k, k, 0, 10};
    for (int al = 9; al >= 0; --al) script[n++] = {1, {0}, k, k, al + 1, al};
  }
  jpeg_compress_struct c{};
  jpeg_error_mgr errors{};
  c.err = jpeg_std_error(&errors);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long length = 0;
  jpeg_mem_dest(&c, &buffer, &length);
  c.image_width = c.image_height = static_cast<JDIMENSION>(side);
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  c.scan_info = script.data();
  c.num_scans = static_cast<int>(script.size());
  c.optimize_coding = TRUE;
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(static_cast<std::size_t>(side));
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) row[x] = uint8_t(x * 3 + y);
    JSAMPROW line = row.data();
    jpeg_write_scanlines(&c, &line, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::vector<uint8_t> file(buffer, buffer + length);
  std::free(buffer);
  return file;
}

TEST_F(HostileInput, FilesThatLieOrAskForEndlessWorkAreRefusedWithTheirReason) {
  using R = FailureReason;
  std::vector<uint8_t> jpeg = written(8, 8, 24, "small.jpg");
  std::vector<uint8_t> ipf = written(3, 2, 4, "small.ipf");
  std::vector<uint8_t> masked = bitmap(1, 1, 32, 16, 66, 3);
  putU32le(&masked[54], 0x7C00), putU32le(&masked[58], 0x03E0), putU32le(&masked[62], 0x001F);
  std::vector<uint8_t> twoRuns = masked;
  putU32le(&twoRuns[54], 0x0F0F);
  // A 16-bit bitmap that says it has bit fields and holds none: its first pixels are
  // taken for the masks.
  std::vector<uint8_t> noMasks = bitmap(4, 4, 16, 32, 54, 3);
  for (std::size_t i = 54; i < noMasks.size(); i += 2) putU16le(&noMasks[i], 0x001F);
  std::vector<uint8_t> rleCut = bitmap(4, 4, 8, 1024 + 6, 54 + 1024, 1);
  rleCut[54 + 1024] = 4, rleCut[54 + 1024 + 2] = 0, rleCut[54 + 1024 + 4] = 4;  // row, end, row
  std::vector<uint8_t> scans = manyScanJpeg(64);
  struct Case {
    const char* what;
    const char* name;
    std::vector<uint8_t> bytes;
    FailureReason reason;
    const char* text = "";  // a part of the failure's text
  } cases[] = {
      {"width beyond 16 bits", "a.bmp", bitmap(70000, 1, 8, 1024 + 70000), R::kTooLarge},
      {"height beyond 16 bits", "a.bmp", bitmap(1, -70000, 8, 1024 + 4 * 70000), R::kTooLarge},
      {"negative width", "a.bmp", bitmap(-4, 1, 8, 1024 + 4), R::kDamaged},
      {"picture beyond the size limit", "a.bmp", bitmap(65535, 65535, 24, 64), R::kTooLarge},
      {"many rows claimed, two present", "a.bmp", bitmap(1, 65535, 24, 8), R::kEndsEarly},
      {"palette past the end", "a.bmp", bitmap(1, 1, 8, 16, 54, 0, 256), R::kEndsEarly},
      {"pixel data past the end", "a.bmp", bitmap(1, 1, 24, 4, 1u << 30), R::kEndsEarly},
      {"pixel data inside the header", "a.bmp", bitmap(1, 1, 24, 4, 10), R::kDamaged},
      {"RLE of row ends only: a black pixel", "a.bmp", bitmap(1, 1, 8, 1024 + 4, 54 + 1024, 1), R::kNone},
      {"RLE cut short", "a.bmp", rleCut, R::kEndsEarly},
      {"RLE claiming 65535 x 4096 in eight bytes", "a.bmp", bitmap(65535, 4096, 8, 1024 + 8, 54 + 1024, 1), R::kDamaged, "claims"},
      {"RLE on 24-bit pixels", "a.bmp", bitmap(1, 1, 24, 8, 54, 1), R::kDamaged},
      {"32-bit masks of 5 bits", "a.bmp", masked, R::kNone},
      {"a mask of two runs of bits", "a.bmp", twoRuns, R::kDamaged},
      {"16-bit bit fields without their masks", "a.bmp", noMasks, R::kDamaged},
      {"a JPEG inside a bitmap", "a.bmp", bitmap(1, 1, 0, 16, 54, 4), R::kFormNotSupported},
      {"Huffman coding in a 64-byte header", "a.bmp", withU32(withU32(bitmap(8, 1, 1, 80, 86, 3), 14, 64), 10, 86), R::kFormNotSupported},
      {"information header of 56 bytes", "a.bmp", withU32(bitmap(1, 1, 24, 200), 14, 56), R::kFormNotSupported},
      {"information header of 200 bytes", "a.bmp", withU32(bitmap(1, 1, 24, 200), 14, 200), R::kNotThisFormat},
      {"GIF screen beyond the size limit", "a.gif", gif(65535, 65535, 0, 1, 1), R::kTooLarge},
      {"GIF screen far too large for its file", "a.gif", gif(16000, 16000, 0, 1, 1), R::kDamaged},
      {"GIF image past 16 bits", "a.gif", gif(10, 10, 65000, 1000, 1), R::kTooLarge},
      {"GIF without an image", "a.gif", gif(1, 1, 0, 1, 1, false), R::kFormNotSupported},
      {"JPEG far too large for its file", "a.jpg", withJpegSize(jpeg, 8000, 8000), R::kDamaged},
      {"JPEG beyond the size limit", "a.jpg", withJpegSize(jpeg, 65000, 65000), R::kTooLarge},
      {"JPEG of no rows", "a.jpg", withJpegSize(jpeg, 8, 0), R::kFormNotSupported},
      {"JPEG of 694 scans over 64 x 64 pixels", "a.jpg", scans, R::kNone},
      {"JPEG of 694 scans over 4096 x 4096 pixels", "a.jpg", withJpegSize(scans, 4096, 4096), R::kTooLarge, "scans"},
      {"PNG text chunk claiming 2 GiB", "a.png", onePixelPng(hugeChunkStart("tEXt"), true), R::kEndsEarly},
      {"PNG suggested palette claiming 2 GiB", "a.png", onePixelPng(hugeChunkStart("sPLT"), true), R::kEndsEarly},
      {"PNG compressed text claiming 2 GiB", "a.png", onePixelPng(hugeChunkStart("zTXt"), true), R::kEndsEarly},
      {"PNG colour profile claiming 2 GiB", "a.png", onePixelPng(hugeChunkStart("iCCP"), true), R::kEndsEarly},
      {"PNG with text chunks: skipped", "a.png", onePixelPng(pngChunk("tEXt", {'k', 0, 'v'})), R::kNone},
      {"IPF width beyond 16 bits", "a.ipf", withU32(ipf, 8, 70000), R::kTooLarge},
      {"IPF row length that disagrees", "a.ipf", withU32(ipf, 20, 3), R::kDamaged},
      {"IPF data offset that disagrees", "a.ipf", withU32(ipf, 24, 28), R::kDamaged},
      {"IPF data longer than the file", "a.ipf", withU32(withU32(ipf, 12, 3), 28, 6), R::kEndsEarly},
      {"IPF palette larger than the depth", "a.ipf", withU32(ipf, 16, 4 | 17 << 16), R::kDamaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text;
    EXPECT_EQ(readReason(c.name, c.bytes, &text), c.reason);
    EXPECT_NE(text.find(c.text), std::string::npos) << text;
  }
}

// The worst inputs kept as fixtures (and fuzzing seeds): each gives its picture or its
// reason, and a program reading it stays within a small, fixed amount of memory (a text
// chunk's claim alone once made libpng reserve and clear 2 GiB).
TEST_F(HostileInput, TheKeptWorstInputsStayCheap) {
  const struct {
    const char* file;
    FailureReason reason;
  } cases[] = {
      {"jpeg_694_scans_64.jpg", FailureReason::kNone},
      {"jpeg_694_scans_4096.jpg", FailureReason::kTooLarge},
      {"png_text_claims_2gib.png", FailureReason::kEndsEarly},
      {"png_splt_claims_2gib.png", FailureReason::kEndsEarly},
      {"png_ztxt_8mib_each.png", FailureReason::kNone},
      {"rle8_claims_65535x4096.bmp", FailureReason::kDamaged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::string path = dataPath(std::string("hostile/") + c.file);
    EXPECT_EQ(readReason(c.file, readBytes(path)), c.reason);
    MeasuredRun run = runMeasuringPeak(PELLTOOL_PATH, {"expand", path, dir.file("out.bmp")});
    EXPECT_GT(run.peakResidentKb, 0) << run.err;
    EXPECT_LT(run.peakResidentKb, 128 * 1024) << run.err;
  }
}

// Every prefix of a valid file: nothing crashes or reads past the end, and only a prefix
// long enough to hold the picture gives one (a bitmap's last row may come in part; a GIF
// needs nothing after the first image's data).
TEST_F(HostileInput, EveryPrefixOfAValidFileIsSafe) {
  struct Case {
    const char* name;
    uint32_t bits;
    std::size_t missingAllowed;  // bytes at the end whose loss still gives a picture
  } cases[] = {
      {"p.bmp", 8, 15},  // the top row of 16 bytes may come with only its first
      {"p.gif", 4, 1},
      {"p.jpg", 24, 0},
      {"p.ipf", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> file = written(13, 7, c.bits, c.name);
    for (std::size_t keep = 0; keep < file.size(); ++keep) {
      std::vector<uint8_t> prefix(file.begin(), file.begin() + keep);
      bool read = readsAnything(c.name, prefix);
      if (keep + c.missingAllowed < file.size()) {
        EXPECT_FALSE(read) << keep << " bytes";
      }
    }
  }
}

// Inputs the fuzzer once broke the readers with: read them again (under the sanitizers in a
// sanitized build); each may or may not be a picture.
TEST_F(HostileInput, EarlierFuzzFindingsStaySafe) {
  std::filesystem::path folder = dataPath("fuzz_regressions/fuzz_image_read");
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    SCOPED_TRACE(entry.path().string());
    readsAnything(entry.path().filename().string(), readBytes(entry.path().string()));
    ++count;
  }
  EXPECT_GT(count, 0);
}

}  // namespace
}  // namespace pell::test
