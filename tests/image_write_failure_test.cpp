// Writers that cannot write a picture report it, leave an existing file of that name as it
// was and leave no temporary file behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pell/decode/image_procedures.h"
#include "pell/services/path_split.h"
#include "pell/toolkit/image_write.h"
#include "picture_fixture.h"
#include "test_support.h"

namespace pell::test {
namespace {

// Drives the image writers into refusals and checks the returned code 1 together with what is left
// in the folder. The first test puts a small file at the target path before each refused picture,
// so an overwrite as well as a stray temporary file would show. It ends with a code that has no
// procedure behind it. The second test points several writers, and then the converter program, at
// a folder that is missing. Both call installImageProcedures before the first save.
TEST(ImageWriteFailure, RefusedPicturesLeaveTheExistingFileAsItWas) {
  installImageProcedures();
  struct Case {
    const char* name;
    uint32_t bits, width, height;
    const char* why;
  } cases[] = {
      {"x.bmp", 16, 4, 4, "a depth the bitmap writer does not write"},
      {"x.gif", 24, 8, 8, "GIF holds palette pictures only"},
      {"x.gif", 8, 0, 8, "GIF has no empty image"},
      {"x.jpg", 24, 65535, 1, "wider than JPEG allows: the library's own error"},
      {"x.ipf", 32, 4, 4, "a depth IPF does not hold"},
      {"x.rgb", 4, 641, 10, "wider than the screen"},
      {"x.cgx", 4, 10, 401, "taller than the screen"},
      {"x.blk", 8, 10, 10, "raw planes hold 4-bit pictures only"},
  };
  const std::vector<uint8_t> previous = {'k', 'e', 'e', 'p'};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // A new folder for each case, so the listing below holds only what this case left behind.
    TempDir dir;
    std::string path = dir.file(c.name);
    writeBytes(path, previous);
    Picture picture = makePicture(c.width, c.height, c.bits, Pattern::kNoise);
    ASSERT_NE(picture.pixels, nullptr);
    EXPECT_EQ(writeImageFile(picture.pixels.get(), &picture.header, path.c_str(), ioProcCodeForName(c.name)), 1u);
    EXPECT_EQ(readBytes(path), previous);
    // Exactly one entry, the target itself: a temporary file left next to it would make the list
    // longer.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{c.name});
  }

  TempDir dir;  // a code that no procedure answers to does not open
  std::string path = dir.file("x.bmp");
  // Nothing is written to this path beforehand, so the empty listing shows that the failed open
  // created no file either.
  Picture picture = makePicture(4, 4, 4, Pattern::kNoise);
  EXPECT_EQ(writeImageFile(picture.pixels.get(), &picture.header, path.c_str(), makeIoProcCode('N', 'O', 'N', 'E')), 1u);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{});
}

TEST(ImageWriteFailure, AFolderThatDoesNotExistFailsTheSave) {
  installImageProcedures();
  TempDir dir;
  Picture picture = makePicture(5, 3, 4, Pattern::kNoise);
  for (const char* name : {"a.bmp", "a.jpg", "a.gif", "a.ipf", "a.cgx"}) {
    std::string path = dir.file(std::string("missing/") + name);
    EXPECT_EQ(writeImageFile(picture.pixels.get(), &picture.header, path.c_str(), ioProcCodeForName(name)), 1u) << name;
  }
  // The same failure seen from outside: the program turns it into exit code 6 and puts its message
  // on standard output, not on the error stream.
  RunResult run = runProgram(PELLCVT_PATH, {dataPath("conformance/plane_copies_and_mask.tqf"),
                                            dir.file("missing/out.gif")});
  EXPECT_EQ(run.exitCode, 6);
  EXPECT_NE(run.out.find("Error: File cannot save."), std::string::npos);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{});
}

}  // namespace
}  // namespace pell::test
