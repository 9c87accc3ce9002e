// No debris: a file being written has no name until it is complete, so a process killed at
// any moment leaves the old file, byte for byte, or the complete new one, and nothing else.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "pell/platform/files.h"
#include "pell/platform/le_bytes.h"
#include "test_support.h"

extern char** environ;

namespace pell::test {
namespace {

// Starts a program with no standard streams of its own; its process id, or -1.
pid_t startQuietly(const std::vector<std::string>& command) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd < 3; ++fd) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
  std::vector<char*> argv;
  for (const auto& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The /proc path of a descriptor that `pid` holds open on a file in `folder` (a file with no
// name there shows as "folder/#inode (deleted)"); empty when there is none.
std::string openFileIn(pid_t pid, const std::string& folder) {
  std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  std::string found;
  if (DIR* dir = ::opendir(fds.c_str())) {
    while (dirent* entry = ::readdir(dir)) {
      std::string link = fds + "/" + entry->d_name;
      char target[4096];
      ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
      if (length > 0 && std::string(target, length).rfind(folder + "/", 0) == 0) found = link;
    }
    ::closedir(dir);
  }
  return found;
}

bool exited(pid_t pid) {
  int status;
  return ::waitpid(pid, &status, WNOHANG) == pid;
}

// Waits until `ready` says so or the program ends; false when it ended first.
bool waitFor(pid_t pid, const std::function<bool()>& ready) {
  for (;;) {
    if (ready()) return true;
    if (exited(pid)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

int64_t sizeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// The whole new picture: the core header of an 8000 x 8000 24-bit bitmap and all its rows.
constexpr int64_t kNewSize = 14 + 12 + int64_t{8000} * 8000 * 3;
bool isCompleteNewPicture(const std::vector<uint8_t>& head, int64_t size) {
  return size == kNewSize && head.size() >= 26 && head[0] == 'B' && head[1] == 'M' &&
         readU32le(&head[2]) == kNewSize && readU16le(&head[18]) == 8000 &&
         readU16le(&head[20]) == 8000 && readU16le(&head[24]) == 24;
}

std::vector<uint8_t> headOf(const std::string& path, std::size_t count) {
  std::vector<uint8_t> head(count);
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return {};
  head.resize(std::fread(head.data(), 1, count, file));
  std::fclose(file);
  return head;
}

// Kills the writer while it renders (nothing open yet), when half of the picture's bytes
// are in the file, and when all of them are (racing the step that names it).
TEST(NoDebris, AKilledWriteLeavesTheOldFileOrTheWholeNewOneAndNothingElse) {
  TempDir dir;
  const std::string folder = dir.path().string(), big = dir.file("big.bmp");
  const std::vector<uint8_t> old(5000, 0x3C);
  struct Moment {
    const char* what;
    int64_t writtenBeforeKill;  // -1: while rendering, before anything is open
  } moments[] = {{"while rendering", -1}, {"half written", kNewSize / 2}, {"all written", kNewSize}};
  for (const Moment& m : moments) {
    SCOPED_TRACE(m.what);
    writeBytes(big, old);
    pid_t pid = startQuietly({PELLTOOL_PATH, "fractal", "--size", "8000x8000", big});
    ASSERT_GT(pid, 0);
    bool running = true;
    if (m.writtenBeforeKill < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      EXPECT_EQ(openFileIn(pid, folder), "");
    } else {
      running = waitFor(pid, [&] { return sizeOf(openFileIn(pid, folder)) >= m.writtenBeforeKill; });
    }
    if (running) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"big.bmp"});
    int64_t size = sizeOf(big);
    if (size == static_cast<int64_t>(old.size())) {
      EXPECT_EQ(readBytes(big), old);
    } else {
      EXPECT_TRUE(isCompleteNewPicture(headOf(big, 26), size)) << size << " bytes";
    }
    if (m.writtenBeforeKill < 0) {
      EXPECT_EQ(readBytes(big), old);
    }
  }
}

// While a file is written nothing new is in its folder; the name appears whole at commit.
TEST(NoDebris, TheFileHasNoNameUntilItIsComplete) {
  TempDir dir;
  writeBytes(dir.file("kept"), {7});
  for (const char* name : {"kept", "new.bin"}) {
    SCOPED_TRACE(name);
    AtomicFile file;
    ASSERT_EQ(file.open(dir.file(name).c_str()), 0u);
    ASSERT_EQ(file.write("abc", 3), 0u);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"kept"});
    ASSERT_EQ(file.commit(AtomicFile::Durability::replaceOnly), 0u);
    EXPECT_EQ(readBytes(dir.file(name)), (std::vector<uint8_t>{'a', 'b', 'c'}));
  }
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"kept", "new.bin"}));
}

// Without /proc an unnamed file could not be named, so the named temporary is used; the
// result is the same. Run in a mount namespace of its own, where /proc can be taken away.
TEST(NoDebris, WithoutProcTheNamedTemporaryStillGivesTheWholeFile) {
  if (::geteuid() != 0 || ::access("/usr/bin/unshare", X_OK) != 0) GTEST_SKIP() << "needs root and unshare";
  if (kSanitized) GTEST_SKIP() << "the sanitizers read their options and threads from /proc";
  TempDir dir;
  writeBytes(dir.file("x.bmp"), {1, 2, 3});
  std::string command = "umount -l /proc && exec '" + std::string(PELLTOOL_PATH) + "' fractal --size 64x48 '" +
                        dir.file("x.bmp") + "'";
  RunResult run = runProgram("/usr/bin/unshare", {"--mount", "--propagation", "private", "/bin/sh", "-c", command});
  if (run.exitCode != 0 && run.err.find("umount") != std::string::npos) GTEST_SKIP() << run.err;
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"x.bmp"});
  EXPECT_EQ(sizeOf(dir.file("x.bmp")), 14 + 12 + 64 * 48 * 3);
}

}  // namespace
}  // namespace pell::test
