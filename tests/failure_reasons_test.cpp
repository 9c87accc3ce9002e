// A failure carries its reason up to whoever prints it: the image reader and writer, the
// whole-file loader and pelltool's messages say why, not only that, something failed.
#include <gtest/gtest.h>


#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "pell/decode/image_procedures.h"
#include "pell/platform/image_io.h"
#include "pell/platform/message_box.h"
#include "pell/services/path_split.h"
#include "pell/toolkit/image_procs/image_procs.h"
#include "pell/toolkit/image_read.h"
#include "pell/toolkit/image_write.h"
#include "picture_fixture.h"
#include "test_support.h"

namespace pell::test {
namespace {

namespace fs = std::filesystem;
using R = FailureReason;

// Each test gets its own temporary directory and an empty list of message box texts, so a test can
// check both what a failure left on disk and whether it showed a box.
class FailureReasons : public ::testing::Test {
 protected:
  void SetUp() override {
    installImageProcedures();
    // The sink holds a pointer to this fixture, so TearDown has to replace it before the fixture
    // is destroyed; otherwise a later message box would write into a dead vector.
    setMessageBoxSink([this](const char*, const char* text) { boxes.push_back(text); });
  }
  void TearDown() override { setMessageBoxSink({}); }

  std::string put(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string path = dir.file(name);
    writeBytes(path, bytes);
    return path;
  }
  // A picture written by our own writer, as bytes.
  std::vector<uint8_t> written(const std::string& name, uint32_t bits) {
    // The format follows from the extension in the name, so "a.jpg" gives a JPEG and "a.gif" a
    // GIF. These are the intact bytes that the tests then cut or damage.
    Picture picture = makePicture(47, 33, bits, Pattern::kSmooth);
    std::string path = dir.file(name);
    EXPECT_EQ(writeImageFile(picture.pixels.get(), &picture.header, path.c_str(), ioProcCodeForName(name.c_str())), 0u);
    std::vector<uint8_t> bytes = readBytes(path);
    // Removed once read, so that the directory holds only the files a test puts there itself.
    fs::remove(path);
    return bytes;
  }
  TempDir dir;
  std::vector<std::string> boxes;
};

// A bitmap with a 40-byte information header; `extra` zero bytes follow it.
std::vector<uint8_t> bitmap(int32_t width, int32_t height, uint16_t bits, uint32_t compression,
                            std::size_t extra) {
  // Four bytes for each of the 2^bits colours: 8 bits give 1024 bytes, 24 bits none. A depth of 0,
  // used for the embedded PNG case, gives a single entry of 4 bytes.
  uint32_t palette = bits <= 8 ? 4u << bits : 0;
  // 54 is the 14-byte file header plus the 40-byte information header. The pixels begin after the
  // palette, and `extra` alone decides how many of them are present, whatever the width and height
  // claim.
  std::vector<uint8_t> file(54 + palette + extra, 0);
  file[0] = 'B', file[1] = 'M';
  putU32le(&file[2], static_cast<uint32_t>(file.size()));
  putU32le(&file[10], 54 + palette);
  putU32le(&file[14], 40);
  // A negative height marks a bitmap stored top row first, which the top_down_cut case relies on.
  putI32le(&file[18], width), putI32le(&file[22], height);
  putU16le(&file[26], 1), putU16le(&file[28], bits);
  putU32le(&file[30], compression);
  return file;
}

// The file with the byte `offset` after the first occurrence of `pattern` set to `value`.
std::vector<uint8_t> withByteAfter(std::vector<uint8_t> bytes, std::vector<uint8_t> pattern, int offset,
                                   uint8_t value) {
  // The offset counts from the end of the pattern, so -1 is the pattern's own last byte. After the
  // JPEG frame marker FF C0 come two length bytes and then the sample precision: offset 2 with 12
  // asks for 12-bit samples, and offset -1 with C3 turns the marker into the lossless one. Without
  // a match the bytes come back unchanged.
  auto at = std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end());
  if (at != bytes.end()) *(at + static_cast<std::ptrdiff_t>(pattern.size()) + offset) = value;
  return bytes;
}

// `keep` must not exceed the size, since resize would then append zeros instead of cutting.
std::vector<uint8_t> cut(std::vector<uint8_t> bytes, std::size_t keep) {
  bytes.resize(keep);
  return bytes;
}

TEST_F(FailureReasons, AnUnreadableFileSaysWhy) {
  fs::create_directory(dir.file("folder.bmp"));
  std::vector<uint8_t> jpeg = written("a.jpg", 24);
  std::vector<uint8_t> gif = written("a.gif", 8);
  std::vector<uint8_t> damagedJpeg = jpeg;
  // Forty bytes in the middle are overwritten and the length stays the same, so the reader has to
  // report damage and not an early end.
  for (std::size_t i = damagedJpeg.size() / 2; i < damagedJpeg.size() / 2 + 40; ++i) damagedJpeg[i] = 0xFF;
  // The cut bitmaps are a whole number of rows short: a row of 8 pixels at 24 bits takes 24 bytes,
  // so rows_cut holds three of its eight rows and top_down_cut seven. The 70000 pixel width is
  // refused for exceeding 65535, although its file is tiny.
  struct Case {
    std::string path;
    FailureReason reason;
    const char* text;  // a part of the failure's text
  } cases[] = {
      {dir.file("missing.bmp"), R::kNoSuchFile, "No such file"},
      {dir.file("folder.bmp"), R::kNotAFile, "folder"},
      {put("notes.txt", {'h', 'e', 'l', 'l', 'o', '\n'}), R::kNotThisFormat, "not a picture"},
      {put("png_inside.bmp", bitmap(4, 4, 0, 5, 16)), R::kFormNotSupported, "JPEG or PNG"},
      {put("twelve_bits.jpg", withByteAfter(jpeg, {0xFF, 0xC0}, 2, 12)), R::kFormNotSupported, "8-bit samples"},
      {put("lossless.jpg", withByteAfter(jpeg, {0xFF, 0xC0}, -1, 0xC3)), R::kFormNotSupported, "lossless"},
      {put("cut.jpg", cut(jpeg, jpeg.size() / 2)), R::kEndsEarly, "cut short"},
      {put("damaged.jpg", damagedJpeg), R::kDamaged, "damaged"},
      {put("cut.gif", cut(gif, gif.size() / 2)), R::kEndsEarly, "cut short"},
      {put("rows_cut.bmp", bitmap(8, 8, 24, 0, 24 * 3)), R::kEndsEarly, "ends early"},
      {put("top_down_cut.bmp", bitmap(8, -8, 24, 0, 24 * 7)), R::kEndsEarly, "cut short"},
      {put("wide.bmp", bitmap(70000, 1, 24, 0, 64)), R::kTooLarge, "65535"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ImageHeader header{};
    // A fresh Failure for each case, so a reason left by the case before cannot satisfy the
    // checks.
    Failure failure;
    EXPECT_EQ(readImageFile(c.path.c_str(), &header, &failure), nullptr);
    EXPECT_EQ(failure.reason, c.reason);
    ASSERT_NE(failure.text, nullptr);
    EXPECT_NE(std::string(failure.text).find(c.text), std::string::npos) << failure.text;
  }
  // The caller prints the reason: this form shows no message box.
  EXPECT_EQ(boxes, std::vector<std::string>{});

  std::string huge = put("huge.bmp", bitmap(1, 1, 24, 0, 4));
  std::error_code error;
  // Growing the file by its size alone avoids writing that many bytes from here. The headers still
  // describe a 1 x 1 picture, so only the file's length can be the ground for refusal. Where the
  // file system does not allow such a size, this check is passed over.
  fs::resize_file(huge, kMaxImageFileBytes + 1, error);
  if (!error) {
    ImageHeader header{};
    Failure failure;
    EXPECT_EQ(readImageFile(huge.c_str(), &header, &failure), nullptr);
    EXPECT_EQ(failure.reason, R::kTooLarge);
  }
}

TEST_F(FailureReasons, AFailedWriteSaysWhy) {
  fs::create_directory(dir.file("folder.bmp"));
  writeBytes(dir.file("plain"), {1});
  // Its 40,000 pixel bytes also serve the full disk check below, where they cannot fit in 16k.
  Picture picture = makePicture(200, 200, 8, Pattern::kNoise);
  Picture deep = makePicture(4, 4, 16, Pattern::kNoise);
  // Each case has one obstacle: a folder that is absent, a plain file used as a folder, a folder
  // in the place of the file, a depth or size the format does not take, or a code that names no
  // format.
  struct Case {
    std::string path;
    const Picture* picture;
    IoProcCode code;
    FailureReason reason;
    const char* text;
  } cases[] = {
      {dir.file("missing/x.bmp"), &picture, kBitmapProc, R::kNoSuchFile, "the folder does not exist"},
      {dir.file("plain/x.bmp"), &picture, kBitmapProc, R::kNoSuchFile, "not a folder"},
      {dir.file("folder.bmp"), &picture, kBitmapProc, R::kNotAFile, "folder"},
      {dir.file("x.bmp"), &deep, kBitmapProc, R::kBadArgument, "1, 4, 8 or 24 bits"},
      {dir.file("x.rgb"), &picture, kRawPlanesProc, R::kBadArgument, "640 x 400"},
      {dir.file("x.bmp"), &picture, makeIoProcCode('N', 'O', 'N', 'E'), R::kBadArgument, "format"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Failure failure;
    // The writer returns 1 for every kind of failure, so the reason is the only thing that tells
    // them apart.
    EXPECT_EQ(writeImageFile(c.picture->pixels.get(), &c.picture->header, c.path.c_str(), c.code, &failure), 1u);
    EXPECT_EQ(failure.reason, c.reason);
    ASSERT_NE(failure.text, nullptr);
    EXPECT_NE(std::string(failure.text).find(c.text), std::string::npos) << failure.text;
  }
  // Just the two entries made above remain: no refused write left a file, and the existing folder
  // and plain file are still there.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"folder.bmp", "plain"}));

  // This part needs the right to mount a file system; without it the test is reported as skipped,
  // though the checks above have already run.
  SmallDisk disk(dir.file("small"), "size=16k");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small file system here";
  Failure failure;
  std::string full = dir.file("small/x.bmp");
  EXPECT_EQ(writeImageFile(picture.pixels.get(), &picture.header, full.c_str(), kBitmapProc, &failure), 1u);
  EXPECT_EQ(failure.reason, R::kIoError);
  EXPECT_STREQ(failure.text, "No space left on device");
  // The write fails after the file system has accepted the path, so an empty folder shows that the
  // unfinished file was taken away again.
  EXPECT_TRUE(fs::is_empty(dir.file("small")));
}

// pelltool prints the reason after what it could not do.
TEST_F(FailureReasons, PelltoolNamesTheReason) {
  std::string embedded = put("png_inside.bmp", bitmap(4, 4, 0, 5, 16));
  // The whole error output is compared, so the command name, the quoted path, the reason and the
  // line end all belong to the expected text.
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{"expand", embedded, dir.file("o.bmp")},
       "pelltool expand: cannot read '" + embedded +
           "' as a picture: bitmaps that hold a JPEG or PNG picture are not read\n"},
      {{"expand", dir.file("absent.bmp"), dir.file("o.bmp")},
       "pelltool expand: cannot read '" + dir.file("absent.bmp") + "' as a picture: No such file or directory\n"},
      {{"fractal", "--size", "8x8", dir.file("missing/x.bmp")},
       "pelltool fractal: cannot write '" + dir.file("missing/x.bmp") + "': the folder does not exist\n"},
  };
  for (const Case& c : cases) {
    RunResult run = runProgram(PELLTOOL_PATH, c.arguments);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, c.message);
  }
  // Neither o.bmp nor the missing folder was created; the input is all that remains.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"png_inside.bmp"});
}

}  // namespace
}  // namespace pell::test
