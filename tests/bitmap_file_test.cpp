// Bitmap files with the 64-byte information block: the layout, atomic replacement, reading
// the block back, and Pillow reading what we wrote.
#include "pell/toolkit/bitmap_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "bitmap_fixture.h"
#include "pell/platform/le_bytes.h"
#include "test_support.h"

namespace pell::test {
namespace {

// Expected sizes, worked out by hand. The data offset is 14 bytes of file header, 64 of
// information block and 4 per palette entry: 14 + 64 + 4 * 16 = 142 for 4 bits. Rows are padded to
// 4 bytes, so 9 pixels of 1 bit take 2 bytes, stored as 4, and three rows make 12.
struct SizeCase {
  uint16_t width, height, bits;
  uint32_t paletteEntries, dataOffset, imageSize, fileSize;
};

TEST(BitmapFile, LaysOutHeaderInfoPaletteAndRows) {
  const SizeCase cases[] = {
      {640, 400, 4, 16, 142, 128000, 128142},
      {3, 2, 8, 256, 1102, 8, 1110},
      {5, 2, 24, 0, 78, 32, 110},
      {9, 3, 1, 2, 86, 12, 98},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bits);
    Bitmap b(c.width, c.height, c.bits);
    fillPattern(b);
    // Fields the writer replaces hold junk; the fields after them must pass unchanged.
    for (std::size_t i = 52; i < 92; ++i) b.header.bytes[i] = static_cast<uint8_t>(i);
    // Wrong on purpose: the file must still say compression 0 and block length 64.
    b.header.setCompression(7);
    b.header.setInfoLength(40);
    // Copied after the junk is set, so the comparison after writing shows that the writer leaves
    // the caller's header as it was.
    ImageHeader before = b.header;

    TempDir dir;
    ASSERT_EQ(writeBitmapFile(dir.file("a.bmp").c_str(), b.pixels.get(), &b.header), 0u);
    EXPECT_EQ(std::memcmp(before.bytes, b.header.bytes, kImageHeaderLength), 0);
    std::vector<uint8_t> file = readBytes(dir.file("a.bmp"));
    ASSERT_EQ(file.size(), c.fileSize);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(readU32le(&file[2]), c.fileSize);
    EXPECT_EQ(readU32le(&file[6]), 0u);
    EXPECT_EQ(readU32le(&file[10]), c.dataOffset);

    // The information block follows the 14-byte file header. Its byte i corresponds to header byte
    // 28 + i.
    const uint8_t* info = &file[14];
    EXPECT_EQ(readU32le(info + 0), 64u);
    EXPECT_EQ(readU32le(info + 4), c.width);
    EXPECT_EQ(readU32le(info + 8), c.height);
    EXPECT_EQ(readU16le(info + 12), 1);
    EXPECT_EQ(readU16le(info + 14), c.bits);
    EXPECT_EQ(readU32le(info + 16), 0u);
    EXPECT_EQ(readU32le(info + 20), c.imageSize);
    // These come from header bytes 52 to 71, which hold junk, so zeros here prove that the writer
    // sets them itself.
    for (int i = 24; i < 44; ++i) EXPECT_EQ(info[i], 0) << "info byte " << i;
    // Header bytes 72 to 91 are passed through as they are.
    for (int i = 44; i < 64; ++i) EXPECT_EQ(info[i], before.bytes[28 + i]) << "info byte " << i;

    EXPECT_EQ(std::memcmp(&file[78], before.palette(), 4 * c.paletteEntries), 0);
    EXPECT_EQ(std::memcmp(&file[c.dataOffset], b.pixels.get(), c.imageSize), 0);
  }
}

// The old file is 5000 bytes and the new one 110, so writing over it in place without cutting it
// would leave an old tail. The folder listing shows that no temporary file remains.
TEST(BitmapFile, ReplacesALongerFileWholly) {
  TempDir dir;
  std::string name = dir.file("over.bmp");
  writeBytes(name, std::vector<uint8_t>(5000, 0xEE));
  Bitmap b(5, 2, 24);
  ASSERT_EQ(writeBitmapFile(name.c_str(), b.pixels.get(), &b.header), 0u);
  EXPECT_EQ(readBytes(name).size(), 110u);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"over.bmp"});
}

TEST(BitmapFile, UncreatableFileFails) {
  TempDir dir;
  Bitmap b(5, 2, 24);
  EXPECT_EQ(writeBitmapFile(dir.file("no/such/folder/x.bmp").c_str(), b.pixels.get(), &b.header), 1u);
  EXPECT_EQ(writeBitmapFile("", b.pixels.get(), &b.header), 1u);
}

// A write that runs out of room is a failure, and the file it was to replace survives. The
// room is taken away with a file-size limit in a child process, so the test needs no full disk.
TEST(BitmapFile, FailedWriteLeavesExistingFileAlone) {
  TempDir dir;
  std::string name = dir.file("keep.bmp");
  std::vector<uint8_t> old(300, 0x5A);
  writeBytes(name, old);
  Bitmap b(640, 400, 4);

  // The limit is set in the child only, so the parent and the tests after this one keep theirs.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit, so it neither runs the TempDir destructor on the folder the
  // parent still checks nor goes on with the tests. The writer's result becomes its exit status.
  if (child == 0) {
    // By default this signal kills the process. Ignored, it lets the write fail with an error that
    // the writer can report.
    std::signal(SIGXFSZ, SIG_IGN);
    // Far below the 128142 bytes this bitmap needs.
    struct rlimit limit = {4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::_exit(static_cast<int>(writeBitmapFile(name.c_str(), b.pixels.get(), &b.header)));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Rules out a child ended by a signal, for which the exit status would mean nothing.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(readBytes(name), old);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"keep.bmp"});
}

TEST(BitmapFile, OversizedBitmapIsNotWritten) {
  ImageHeader header{};
  header.setWidth(0xFFFFFFFF);
  header.setHeight(0xFFFF);
  header.setBitsPerPixel(24);
  // Only four bytes stand behind a header that claims gigabytes, so the size has to be refused
  // before any pixel is read.
  uint8_t pixel[4] = {};
  TempDir dir;
  EXPECT_EQ(writeBitmapFile(dir.file("big.bmp").c_str(), pixel, &header), 1u);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{});
}

TEST(BitmapFile, LoadsTheInfoBlockBack) {
  TempDir dir;
  std::string name = dir.file("b.bmp");
  Bitmap b(47, 33, 8);
  fillPattern(b);
  ASSERT_EQ(writeBitmapFile(name.c_str(), b.pixels.get(), &b.header), 0u);

  ImageHeader loaded{};
  // A marker in the palette, which would be lost if loading replaced the palette as well.
  loaded.setPaletteEntry(9, {1, 2, 3, 4});
  ImageHeader before = loaded;
  uint8_t* block = loadBitmapInfo(name.c_str(), &loaded);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(loaded.width(), 47u);
  EXPECT_EQ(loaded.height(), 33u);
  EXPECT_EQ(loaded.bitsPerPixel(), 8);
  // A row of 47 bytes is padded to 48.
  EXPECT_EQ(loaded.imageSize(), 33u * 48);
  // Loading may change header bytes 28 to 91 only, the place of the information block.
  EXPECT_EQ(std::memcmp(loaded.bytes + 92, before.bytes + 92, kImageHeaderLength - 92), 0);
  EXPECT_EQ(std::memcmp(loaded.bytes, before.bytes, 28), 0);
  // The returned block holds the file from its first byte, so the data offset at byte 10 leads to
  // the pixels. The caller has to release it with freeBlock.
  EXPECT_EQ(std::memcmp(block + readU32le(block + 10), b.pixels.get(), 33 * 48), 0);
  freeBlock(block);

  // A file shorter than the block reads as zeros; a missing file leaves the header alone.
  writeBytes(name, {'B', 'M', 1, 2});
  block = loadBitmapInfo(name.c_str(), &loaded);
  ASSERT_NE(block, nullptr);
  // The zeros replace the 47 from the load before; a short file is no error.
  EXPECT_EQ(loaded.width(), 0u);
  freeBlock(block);
  ImageHeader kept = loaded;
  EXPECT_EQ(loadBitmapInfo(dir.file("missing.bmp").c_str(), &loaded), nullptr);
  EXPECT_EQ(std::memcmp(kept.bytes, loaded.bytes, kImageHeaderLength), 0);
}

TEST(BitmapFile, PillowReadsWhatWeWrite) {
  // With 47 pixels the rows end unevenly: at 4 bits the last byte is half used, and at 1, 8 and 24
  // bits padding follows.
  for (uint16_t bits : {1, 4, 8, 24}) {
    SCOPED_TRACE(testing::Message() << bits << " bits");
    Bitmap b(47, 33, bits);
    fillPattern(b);
    TempDir dir;
    std::string name = dir.file("p.bmp");
    ASSERT_EQ(writeBitmapFile(name.c_str(), b.pixels.get(), &b.header), 0u);
    ForeignImage image = readWithPillow(name);
    ASSERT_TRUE(image.ok) << image.error;
    EXPECT_EQ(image.width, 47);
    EXPECT_EQ(image.height, 33);
    if (bits == 4 || bits == 8) {
      EXPECT_EQ(image.mode, "P");
      // Stored row 0 is the bottom one while Pillow counts from the top, so stored row y is
      // picture row 32 - y.
      for (uint32_t y = 0; y < 33; ++y)
        for (uint32_t x = 0; x < 47; ++x)
          ASSERT_EQ(image.pixels[(32 - y) * 47 + x], b.value(x, y)) << x << "," << y;
    }
    // Compares colours at every depth, so it covers the palette as well as the pixels.
    EXPECT_EQ(toRgb(image), b.rgbTopFirst());
  }
}

}  // namespace
}  // namespace pell::test
