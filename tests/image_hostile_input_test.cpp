// Readers against files that lie or end anywhere: each is refused before anything is
// allocated for the picture it claims, and none reads outside the file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "pell/decode/image_procedures.h"
#include "pell/platform/message_box.h"
#include "pell/services/path_split.h"
#include "pell/toolkit/image_read.h"
#include "pell/toolkit/image_write.h"
#include "picture_fixture.h"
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
  bool readsAnything(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string path = dir.file(name);
    // A fresh file each time: truncating one in place can wait for the disk.
    std::filesystem::remove(path);
    writeBytes(path, bytes);
    ImageHeader header{};
    PixelBuffer* pixels = readImageFile(path.c_str(), &header);
    if (pixels != nullptr) freeBlock(pixels);
    return pixels != nullptr;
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

TEST_F(HostileInput, HeadersThatLieAreRefused) {
  std::vector<uint8_t> jpeg = written(8, 8, 24, "small.jpg");
  std::vector<uint8_t> ipf = written(3, 2, 4, "small.ipf");
  std::vector<uint8_t> masked = bitmap(1, 1, 32, 16, 66, 3);
  putU32le(&masked[54], 0x7C00), putU32le(&masked[58], 0x03E0), putU32le(&masked[62], 0x001F);
  struct Case {
    const char* what;
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"width beyond 16 bits", "a.bmp", bitmap(70000, 1, 8, 1024 + 70000)},
      {"height beyond 16 bits", "a.bmp", bitmap(1, -70000, 8, 1024 + 4 * 70000)},
      {"negative width", "a.bmp", bitmap(-4, 1, 8, 1024 + 4)},
      {"picture beyond the size limit", "a.bmp", bitmap(65535, 65535, 24, 64)},
      {"many rows claimed, two present", "a.bmp", bitmap(1, 65535, 24, 8)},
      {"palette past the end", "a.bmp", bitmap(1, 1, 8, 16, 54, 0, 256)},
      {"pixel data past the end", "a.bmp", bitmap(1, 1, 24, 4, 1u << 30)},
      {"pixel data inside the header", "a.bmp", bitmap(1, 1, 24, 4, 10)},
      {"run-length compression", "a.bmp", bitmap(1, 1, 8, 1024 + 4, 54 + 1024, 1)},
      {"masks that split bytes", "a.bmp", masked},
      {"unknown information header", "a.bmp", withU32(bitmap(1, 1, 24, 200), 14, 200)},
      {"GIF screen beyond the size limit", "a.gif", gif(65535, 65535, 0, 1, 1)},
      {"GIF screen far too large for its file", "a.gif", gif(16000, 16000, 0, 1, 1)},
      {"GIF image past 16 bits", "a.gif", gif(10, 10, 65000, 1000, 1)},
      {"GIF without an image", "a.gif", gif(1, 1, 0, 1, 1, false)},
      {"JPEG far too large for its file", "a.jpg", withJpegSize(jpeg, 8000, 8000)},
      {"JPEG beyond the size limit", "a.jpg", withJpegSize(jpeg, 65000, 65000)},
      {"JPEG of no rows", "a.jpg", withJpegSize(jpeg, 8, 0)},
      {"IPF width beyond 16 bits", "a.ipf", withU32(ipf, 8, 70000)},
      {"IPF row length that disagrees", "a.ipf", withU32(ipf, 20, 3)},
      {"IPF data offset that disagrees", "a.ipf", withU32(ipf, 24, 28)},
      {"IPF data longer than the file", "a.ipf", withU32(withU32(ipf, 12, 3), 28, 6)},
      {"IPF palette larger than the depth", "a.ipf", withU32(ipf, 16, 4 | 17 << 16)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(readsAnything(c.name, c.bytes));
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
