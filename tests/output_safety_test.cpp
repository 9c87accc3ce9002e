// Output is never lost or half-written: a full disk or a failed rename leaves an existing
// file as it was and no temporary file behind, and targets that are not plain files (devices,
// pipes, links) are written without replacing the node itself, by every front that writes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "pell/decode/image_procedures.h"
#include "pell/platform/file_descriptor.h"
#include "pell/platform/files.h"
#include "pell/platform/folders.h"
#include "pell/platform/profile.h"
#include "pell/services/path_split.h"
#include "pell/services/whole_file.h"
#include "pell/toolkit/bitmap_file.h"
#include "pell/toolkit/image_procs/image_procs.h"
#include "pell/toolkit/image_write.h"
#include "picture_fixture.h"
#include "test_support.h"

namespace pell::test {
namespace {

namespace fs = std::filesystem;

const std::string kSource = dataPath("conformance/plane_copies_and_mask.tqf");

// The sorted names directly in a folder. Directory order is unspecified and the tests compare
// whole lists, so an unsorted list could fail at random. Names that start with a dot are listed
// too, so a hidden temporary would show.
std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Each writer is given more than the disk holds and has to return 1 with the old bytes still under
// the name; the lists of names then show that no temporary stayed behind.
TEST(OutputSafety, AFullDiskLeavesEveryKindOfOutputAsItWas) {
  installImageProcedures();
  TempDir dir;
  // Declared after dir, so it is destroyed first, before the folder it is mounted in.
  SmallDisk disk(dir.file("small"), "size=16k");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small file system here";
  const std::vector<uint8_t> old(3000, 0x5A);
  // The depths are ones the writers take, so that it is the disk that fails and not the format:
  // the RGB group takes 4 bits alone and GIF no more than 8.
  struct Case {
    const char* name;
    uint32_t bits;
  } cases[] = {{"x.BMP", 8}, {"x.JPG", 24}, {"x.GIF", 8}, {"x.IPF", 8},
               {"x.RGB", 4}, {"x.CGD", 4},  {"x.CGX", 4}, {"x.BLK", 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.file(std::string("small/") + c.name);
    writeBytes(path, old);
    // Noise hardly compresses, so the output outgrows the 16384 bytes of the disk: 200 x 200
    // pixels are 20000 bytes at 4 bits and 40000 at 8.
    Picture picture = makePicture(200, 200, c.bits, Pattern::kNoise);
    EXPECT_EQ(writeImageFile(picture.pixels.get(), &picture.header, path.c_str(), ioProcCodeForName(c.name)), 1u);
    EXPECT_EQ(readBytes(path), old);
    EXPECT_EQ(namesIn(dir.file("small")), std::vector<std::string>{c.name});
    fs::remove(path);
  }

  std::string direct = dir.file("small/direct.bmp");
  writeBytes(direct, old);
  // 640 x 400 pixels at 4 bits are 128000 bytes, nearly eight times the disk.
  Picture screen = makePicture(640, 400, 4, Pattern::kNoise);
  EXPECT_EQ(writeBitmapFile(direct.c_str(), screen.pixels.get(), &screen.header), 1u);
  EXPECT_EQ(readBytes(direct), old);
  fs::remove(direct);

  std::string whole = dir.file("small/whole.bin");
  writeBytes(whole, old);
  const std::vector<uint8_t> large(64 * 1024, 0xC3);
  EXPECT_EQ(writeWholeFile(whole.c_str(), large.data(), static_cast<uint32_t>(large.size())), 1u);
  EXPECT_EQ(readBytes(whole), old);
  fs::remove(whole);

  std::string ini = dir.file("small/APP.INI");
  ProfileHandle profile = openProfile(ini.c_str());
  ASSERT_NE(profile, kNoProfile);
  ASSERT_EQ(writeProfileData(profile, "APP", "KEY", "kept", 4), 0u);
  std::vector<uint8_t> before = readBytes(ini);
  EXPECT_EQ(writeProfileData(profile, "APP", "BIG", large.data(), static_cast<uint32_t>(large.size())), 1u);
  EXPECT_EQ(readBytes(ini), before);
  // The key is asked for through the same handle after the failure, so the open profile must keep
  // its earlier value as well as the file. length goes in as the room in value and comes out as
  // the bytes found, here 4.
  char value[8] = {};
  uint32_t length = sizeof value;
  EXPECT_EQ(queryProfileData(profile, "APP", "KEY", value, &length), 0u);
  EXPECT_EQ(std::string(value, length), "kept");
  closeProfile(profile);
  EXPECT_EQ(namesIn(dir.file("small")), std::vector<std::string>{"APP.INI"});
}

// The last step, the rename over the target, fails when the target is a mount point.
TEST(OutputSafety, AFailedRenameLeavesTheTargetAndNoTemporary) {
  TempDir dir;
  const std::vector<uint8_t> old = {'o', 'l', 'd'};
  writeBytes(dir.file("pic.BMP"), old);
  writeBytes(dir.file("cover"), old);
  // A rename onto a mount point fails with EBUSY, while a temporary can still be made and filled
  // beside it, so the run can get as far as the last step.
  if (::mount(dir.file("cover").c_str(), dir.file("pic.BMP").c_str(), nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "cannot bind-mount here";
  RunResult r = runProgram(PELLCVT_PATH, {kSource, dir.file("pic.BMP")});
  std::vector<std::string> left = dir.entries();
  ::umount(dir.file("pic.BMP").c_str());
  EXPECT_EQ(r.exitCode, 6);
  EXPECT_NE(r.out.find("Error: File cannot save.\r\n"), std::string::npos);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(left, (std::vector<std::string>{"cover", "pic.BMP"}));
  // With the mount gone the covered file shows again. While it was up, the name pic.BMP led to
  // cover, so a write in place would have changed cover; hence both are compared.
  EXPECT_EQ(readBytes(dir.file("pic.BMP")), old);
  EXPECT_EQ(readBytes(dir.file("cover")), old);
}

// True when the path, links followed, is a character device with these numbers. A plain file put
// in the device's place fails the type check.
bool isCharacterDevice(const std::string& path, unsigned major, unsigned minor) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && ::major(st.st_rdev) == major &&
         ::minor(st.st_rdev) == minor;
}

TEST(OutputSafety, DevicesArePassedTheBytesAndNeverReplaced) {
  // On Linux device 1,7 fails every write with ENOSPC and 1,3 accepts and drops all bytes, which
  // gives one failing and one succeeding target.
  if (!isCharacterDevice("/dev/full", 1, 7) || !isCharacterDevice("/dev/null", 1, 3))
    GTEST_SKIP() << "no /dev/full and /dev/null here";
  TempDir dir;
  std::vector<std::string> devBefore = namesIn("/dev");
  fs::create_symlink("/dev/full", dir.file("full.BMP"));
  fs::create_symlink("/dev/null", dir.file("null.GIF"));
  struct Case {
    std::string output;
    int exitCode;
    const char* last;
  } cases[] = {
      {dir.file("full.BMP"), 6, "Error: File cannot save.\r\n"},
      {dir.file("null.GIF"), 0, "\r\nComplite.\r\n"},
      // The name has no extension, so no format: refused before anything is opened.
      {"/dev/full", 5, "Error: Could not convert. (Put out Image is not support image ?)\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    RunResult r = runProgram(PELLCVT_PATH, {kSource, c.output}, dir.path().string());
    EXPECT_EQ(r.exitCode, c.exitCode);
    // For a shorter transcript the subtraction below would wrap round and substr would throw.
    ASSERT_GE(r.out.size(), std::string(c.last).size());
    EXPECT_EQ(r.out.substr(r.out.size() - std::string(c.last).size()), c.last);
    EXPECT_EQ(r.err, "");
  }
  const uint8_t bytes[] = {1, 2, 3};
  EXPECT_EQ(writeWholeFile(dir.file("full.BMP").c_str(), bytes, 3), 1u);
  EXPECT_EQ(writeWholeFile(dir.file("null.GIF").c_str(), bytes, 3), 0u);

  EXPECT_TRUE(isCharacterDevice("/dev/full", 1, 7));
  EXPECT_TRUE(isCharacterDevice("/dev/null", 1, 3));
  EXPECT_EQ(namesIn("/dev"), devBefore);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"full.BMP", "null.GIF"}));
  EXPECT_TRUE(fs::is_symlink(dir.file("full.BMP")));
  EXPECT_TRUE(fs::is_symlink(dir.file("null.GIF")));
}

TEST(OutputSafety, APipeReceivesTheFileAndStaysAPipe) {
  TempDir dir;
  std::string pipe = dir.file("pipe.BMP");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // Held open for reading, so the program's open does not wait; the picture fits the pipe.
  int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  RunResult r = runProgram(PELLCVT_PATH, {kSource, pipe});
  std::string received;
  char buffer[4096];
  // Read returns 0 once the buffer is empty and no writer is left, so the loop ends without
  // waiting.
  ssize_t got;
  while ((got = ::read(reader, buffer, sizeof buffer)) > 0) received.append(buffer, static_cast<std::size_t>(got));
  ::close(reader);
  EXPECT_EQ(r.exitCode, 0);
  ASSERT_EQ(runProgram(PELLCVT_PATH, {kSource, dir.file("plain.BMP")}).exitCode, 0);
  std::vector<uint8_t> plain = readBytes(dir.file("plain.BMP"));
  EXPECT_EQ(received, std::string(plain.begin(), plain.end()));
  struct stat st;
  ASSERT_EQ(::lstat(pipe.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"pipe.BMP", "plain.BMP"}));
}

TEST(OutputSafety, ALinkKeepsPointingAtTheFileItNames) {
  TempDir dir;
  fs::create_directory(dir.file("real"));
  writeBytes(dir.file("real/pic.bmp"), {'o', 'l', 'd'});
  ::chmod(dir.file("real/pic.bmp").c_str(), 0640);
  // The target is relative to the link's folder. Both that folder and real are listed at the end,
  // since a temporary could be left in either.
  fs::create_symlink("real/pic.bmp", dir.file("link.BMP"));
  RunResult r = runProgram(PELLCVT_PATH, {kSource, "link.BMP"}, dir.path().string());
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(fs::is_symlink(dir.file("link.BMP")));
  std::vector<uint8_t> written = readBytes(dir.file("real/pic.bmp"));
  ASSERT_GE(written.size(), 2u);
  EXPECT_EQ(written[0], 'B');
  EXPECT_EQ(written[1], 'M');
  EXPECT_EQ(fs::status(dir.file("real/pic.bmp")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(namesIn(dir.file("real")), std::vector<std::string>{"pic.bmp"});
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"link.BMP", "real"}));
}

// An unnamed pipe whose ends can be closed one at a time; the reader meets its end once every copy
// of the write end is closed. Close-on-exec keeps the ends out of programs started meanwhile, and
// a failed pipe2 leaves both members as they were constructed.
struct Pipe {
  FileDescriptor read, write;
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) == 0) read.reset(fds[0]), write.reset(fds[1]);
  }
};

// What a FIFO receives while `write` runs; a thread drains it, so a file larger than the
// pipe's buffer goes through too.
std::vector<uint8_t> receiveThroughPipe(const std::string& fifo, const std::function<bool()>& write,
                                        bool* written) {
  // The order matters. Opening a FIFO for reading blocks until a writer comes, so it is opened
  // non-blocking; the open for writing then finds a reader and returns at once. The flag is
  // cleared afterwards, so that the thread waits for bytes instead of failing with EAGAIN.
  FileDescriptor reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  // A second writer held by the test: the reader sees no end before the front has written.
  FileDescriptor keeper(::open(fifo.c_str(), O_WRONLY | O_CLOEXEC));
  ::fcntl(reader.fd(), F_SETFL, 0);
  std::vector<uint8_t> received;
  // Started before write runs: a writer with more than the buffer holds would block for ever if
  // nobody read.
  std::thread drain([&] { readToEnd(reader.fd(), &received, SIZE_MAX); });
  *written = write();
  // Closes the last writer, which gives the thread its end of file even when write failed without
  // opening the FIFO; joining first would hang.
  keeper.reset();
  drain.join();
  return received;
}

// One rule for every front that writes a file, whichever writer it went through before: a
// plain target is replaced whole (its permissions kept), a device or pipe is written into
// (through a link too), a link is kept and what it leads to written, a folder or a link
// leading nowhere is refused;
// nothing else is left in the folder.
TEST(OutputSafety, EveryFrontThatWritesFollowsOneRule) {
  installImageProcedures();
  const std::vector<uint8_t> bytes = {'n', 'e', 'w'};
  Picture picture = makePicture(47, 33, 8, Pattern::kNoise);
  Picture screen = makePicture(640, 400, 4, Pattern::kNoise);  // more than a pipe's buffer
  using Write = std::function<bool(const std::string& folder, const std::string& name)>;
  // Each front is wrapped to return true on success. Folder and name come apart because
  // placeFileAt takes an open folder and a name in it, while the others take the joined path.
  const struct {
    const char* front;
    Write write;
  } fronts[] = {
      {"writeFileAtomically",
       [&](const std::string& f, const std::string& n) {
         return writeFileAtomically((f + "/" + n).c_str(), bytes.data(), bytes.size()) == 0;
       }},
      {"writeWholeFile",
       [&](const std::string& f, const std::string& n) {
         return writeWholeFile((f + "/" + n).c_str(), bytes.data(), static_cast<uint32_t>(bytes.size())) == 0;
       }},
      {"writeImageFile",
       [&](const std::string& f, const std::string& n) {
         return writeImageFile(picture.pixels.get(), &picture.header, (f + "/" + n).c_str(), kBitmapProc) == 0;
       }},
      {"writeBitmapFile",
       [&](const std::string& f, const std::string& n) {
         return writeBitmapFile((f + "/" + n).c_str(), screen.pixels.get(), &screen.header) == 0;
       }},
      {"placeFileAt",
       [&](const std::string& f, const std::string& n) {
         FolderHandle folder = openFolderAt(AT_FDCWD, f, false, true, nullptr);
         Failure failure;
         return placeFileAt(folder.fd(), n, bytes.data(), bytes.size(), true, nullptr, &failure) == Placed::kWritten;
       }},
  };
  for (const auto& front : fronts) {
    SCOPED_TRACE(front.front);
    TempDir dir;
    const std::string folder = dir.path().string();
    ASSERT_TRUE(front.write(folder, "new"));
    // What the front writes to a fresh name is the yardstick for its other targets, since the
    // fronts write different contents.
    const std::vector<uint8_t> expected = readBytes(dir.file("new"));
    ASSERT_FALSE(expected.empty());

    writeBytes(dir.file("old"), {'o', 'l', 'd'});
    ::chmod(dir.file("old").c_str(), 0640);
    struct stat before, after;
    ASSERT_EQ(::stat(dir.file("old").c_str(), &before), 0);
    EXPECT_TRUE(front.write(folder, "old"));
    ASSERT_EQ(::stat(dir.file("old").c_str(), &after), 0);
    EXPECT_EQ(readBytes(dir.file("old")), expected);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    // The new file exists beside the old one until the rename, so their inode numbers differ;
    // writing in place would keep the number.
    EXPECT_NE(after.st_ino, before.st_ino) << "replaced by a rename, not written over";

    if (isCharacterDevice("/dev/null", 1, 3)) {
      EXPECT_TRUE(front.write("/dev", "null"));
      EXPECT_TRUE(isCharacterDevice("/dev/null", 1, 3));
    }

    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    bool written = false;
    std::vector<uint8_t> received =
        receiveThroughPipe(dir.file("fifo"), [&] { return front.write(folder, "fifo"); }, &written);
    EXPECT_TRUE(written);
    EXPECT_EQ(received, expected);
    EXPECT_TRUE(fs::is_fifo(dir.file("fifo")));

    fs::create_directory(dir.file("real"));
    writeBytes(dir.file("real/file"), {'o', 'l', 'd'});
    fs::create_symlink("real/file", dir.file("link"));
    EXPECT_TRUE(front.write(folder, "link"));
    EXPECT_TRUE(fs::is_symlink(dir.file("link")));
    EXPECT_EQ(readBytes(dir.file("real/file")), expected);

    // What /dev/stdout is: a link in /proc that names no path.
    Pipe pipe;
    // self is this process: the fronts run inside the test, so the link leads to the write end
    // just made.
    fs::create_symlink("/proc/self/fd/" + std::to_string(pipe.write.fd()), dir.file("stdout"));
    std::vector<uint8_t> throughStdout;
    // Drained meanwhile, as the 128000 bytes of screen exceed the pipe's buffer.
    std::thread drain([&] { readToEnd(pipe.read.fd(), &throughStdout, SIZE_MAX); });
    EXPECT_TRUE(front.write(folder, "stdout"));
    // The test's own write end has to close before the join, or the thread would never see the
    // end.
    pipe.write.reset();
    drain.join();
    EXPECT_EQ(throughStdout, expected);

    fs::create_directory(dir.file("folder"));
    EXPECT_FALSE(front.write(folder, "folder"));
    EXPECT_TRUE(fs::is_directory(dir.file("folder")));
    // Following this link blindly would create nowhere in the folder, and the list below would
    // show it.
    fs::create_symlink("nowhere", dir.file("dangling"));
    EXPECT_FALSE(front.write(folder, "dangling"));
    EXPECT_TRUE(fs::is_symlink(dir.file("dangling")));

    EXPECT_EQ(dir.entries(),
              (std::vector<std::string>{"dangling", "fifo", "folder", "link", "new", "old", "real", "stdout"}));
    EXPECT_EQ(namesIn(dir.file("real")), std::vector<std::string>{"file"});
    EXPECT_TRUE(fs::is_empty(dir.file("folder")));
  }
}

}  // namespace
}  // namespace pell::test
