// Sizes that would overflow or pass the documented limits are refused before anything is
// reserved for them: pixel buffers past kMaxImageBytes, image headers that claim such a
// picture, image files past the read limit, and raw plane files whose size fits no layout.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pell/decode/image_procedures.h"
#include "pell/platform/image_io.h"
#include "pell/platform/message_box.h"
#include "pell/toolkit/image_header.h"
#include "pell/toolkit/image_procs/standard_form.h"
#include "pell/toolkit/image_read.h"
#include "test_support.h"

namespace pell::test {
namespace {

// True when `action` asks the allocator for no block: with one grant left before it, the
// grant is still there after it.
template <class Action>
bool asksForNoBlock(Action action) {
  setBlockGrantLimit(1);
  action();
  void* probe = allocateBlock(1);
  setBlockGrantLimit(-1);
  if (probe != nullptr) freeBlock(probe);
  return probe != nullptr;
}

TEST(HostileSizes, PixelBuffersPastTheLimitAskForNoBlock) {
  struct Case {
    uint16_t width, height, bits;
    bool allowed;
    const char* what;
  } cases[] = {
      {65535, 65535, 24, false, "12 GiB: past 32 bits"},
      {65535, 65535, 8, false, "one row short of 4 GiB: the image size field would wrap"},
      {65535, 65535, 65535, false, "a depth of 65535 bits"},
      {16384, 16385, 8, false, "one row past the limit"},
      {16385, 16384, 8, false, "one column past the limit (rows padded to 16388 bytes)"},
      {16384, 16384, 8, true, "exactly the limit"},
      {65535, 0, 24, true, "no rows"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImageHeader header{};
    PixelBuffer* pixels = nullptr;
    bool noBlock = asksForNoBlock([&] { pixels = allocatePixelBuffer(&header, c.width, c.height, c.bits); });
    EXPECT_EQ(pixels != nullptr, c.allowed);
    EXPECT_EQ(noBlock, !c.allowed);
    EXPECT_EQ(standardSizeAllowed(c.width, c.height, c.bits), c.allowed);
    if (pixels != nullptr) {
      EXPECT_EQ(header.imageSize(), uint64_t{c.height} * rowStrideFor(c.width, c.bits));
      freeBlock(pixels);
    }
  }
  // Readers hand over sizes of up to 32 bits before taking them to 16.
  EXPECT_FALSE(standardSizeAllowed(uint64_t{1} << 32, 1, 1));
  EXPECT_FALSE(standardSizeAllowed(1, 0xFFFFFFFFull, 1));
  EXPECT_FALSE(standardSizeAllowed(65536, 1, 1));
  EXPECT_FALSE(standardSizeAllowed(1, 1, 0xFFFFFFFFu));
}

class HostileFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    installImageProcedures();
    setMessageBoxSink([this](const char*, const char* text) { boxes.push_back(text); });
  }
  void TearDown() override { setMessageBoxSink({}); }
  // Reads the file through readImageFile; true when that gave a picture.
  bool reads(const std::string& path) {
    ImageHeader header{};
    PixelBuffer* pixels = readImageFile(path.c_str(), &header);
    if (pixels != nullptr) freeBlock(pixels);
    return pixels != nullptr;
  }
  // True when reading the file gives nothing and asks for no block (no pixel buffer) on the
  // way.
  bool refusedUnallocated(const std::string& path) {
    bool read = true;
    return asksForNoBlock([&] { read = reads(path); }) && !read;
  }
  std::string put(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string path = dir.file(name);
    std::filesystem::remove(path);
    writeBytes(path, bytes);
    return path;
  }
  TempDir dir;
  std::vector<std::string> boxes;
};

// A bitmap with a 40-byte information header and `rows` bytes of pixel data.
std::vector<uint8_t> bitmap(int32_t width, int32_t height, uint16_t bits, std::size_t rows) {
  uint32_t palette = bits <= 8 ? 4u << bits : 0;
  std::vector<uint8_t> file(54 + palette + rows, 0);
  file[0] = 'B', file[1] = 'M';
  putU32le(&file[2], static_cast<uint32_t>(file.size()));
  putU32le(&file[10], 54 + palette);
  putU32le(&file[14], 40);
  putI32le(&file[18], width), putI32le(&file[22], height);
  putU16le(&file[26], 1), putU16le(&file[28], bits);
  return file;
}

// A bitmap with the 12-byte core header, whose sizes are 16 bits wide.
std::vector<uint8_t> coreBitmap(uint16_t width, uint16_t height, uint16_t bits) {
  std::vector<uint8_t> file(26 + 64, 0);
  file[0] = 'B', file[1] = 'M';
  putU32le(&file[10], 26);
  putU32le(&file[14], 12);
  putU16le(&file[18], width), putU16le(&file[20], height);
  putU16le(&file[22], 1), putU16le(&file[24], bits);
  return file;
}

// An IPF file whose fields agree with each other for the size claimed; `present` bytes of
// pixel data follow.
std::vector<uint8_t> ipf(uint32_t width, uint32_t height, uint16_t bits, std::size_t present) {
  uint32_t entries = bits == 24 ? 0 : 1u << bits;
  uint32_t rowLength = static_cast<uint32_t>((uint64_t{width} * bits + 7) / 8);
  std::vector<uint8_t> file(32 + 4 * entries + present, 0);
  file[0] = 'I', file[1] = 'P', file[2] = 'F', file[3] = 0x1A;
  putU16le(&file[4], 1), putU16le(&file[6], 32);
  putU32le(&file[8], width), putU32le(&file[12], height);
  putU16le(&file[16], bits), putU16le(&file[18], static_cast<uint16_t>(entries));
  putU32le(&file[20], rowLength);
  putU32le(&file[24], 32 + 4 * entries);
  putU32le(&file[28], static_cast<uint32_t>(uint64_t{height} * rowLength));
  return file;
}

TEST_F(HostileFiles, HeadersPastTheLimitAreRefusedBeforeThePixelBuffer) {
  struct Case {
    const char* what;
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"one row past the limit", "a.bmp", bitmap(16384, 16385, 8, 4 * 16384)},
      {"the most negative height", "a.bmp", bitmap(4, INT32_MIN, 8, 64)},
      {"the widest core header at 24 bits", "a.bmp", coreBitmap(65535, 65535, 24)},
      {"IPF one row past the limit, fields agreeing", "a.ipf", ipf(16384, 16385, 8, 16384)},
      {"IPF rows whose total passes 32 bits", "a.ipf", ipf(65535, 65535, 24, 1024)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(refusedUnallocated(put(c.name, c.bytes)));
  }
  // The same refusal as the tool reports it: a message and exit code 1, nothing written.
  std::string path = put("big.bmp", bitmap(16384, 16385, 8, 4 * 16384));
  RunResult run = runProgram(PELLTOOL_PATH, {"expand", path, dir.file("out.bmp")});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("pelltool expand: cannot read '" + path + "' as a picture"), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists(dir.file("out.bmp")));
}

TEST_F(HostileFiles, AnImageFilePastTheReadLimitIsRefusedUnread) {
  // A valid one-pixel bitmap in front of a gigabyte of holes: read whole, it would be a
  // picture.
  std::string path = put("huge.bmp", bitmap(1, 1, 24, 4));
  std::error_code error;
  std::filesystem::resize_file(path, kMaxImageFileBytes + 1, error);
  if (error) GTEST_SKIP() << "no sparse files here";
  EXPECT_TRUE(refusedUnallocated(path));
  std::filesystem::resize_file(path, 58, error);
  EXPECT_TRUE(reads(path));
}

TEST_F(HostileFiles, RawPlaneFilesAreTakenOnlyAtTheSizesOfTheirLayouts) {
  struct Case {
    std::size_t size;
    const char* name;
    bool read;
  } cases[] = {
      {0, "a.rgb", false},          {127999, "a.rgb", false}, {128000, "a.rgb", true},
      {128000, "a.cgx", true},      {128001, "a.blk", false}, {128047, "a.blk", false},
      {128048, "a.blk", true},      {128048, "a.cgd", true},  {128048, "a.cgx", false},
      {128049, "a.rgb", false},     {131119, "a.cgx", false}, {131120, "a.cgx", true},
      {131120, "a.blk", true},      {131121, "a.cgx", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " bytes named " << c.name);
    boxes.clear();
    std::string path = put(c.name, std::vector<uint8_t>(c.size, 0x5A));
    EXPECT_EQ(reads(path), c.read);
    if (!c.read) {
      // No procedure takes the file: the reader says so.
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_NE(boxes[0].find("could not be interpreted"), std::string::npos);
      EXPECT_TRUE(refusedUnallocated(path));
    }
  }
}

}  // namespace
}  // namespace pell::test
