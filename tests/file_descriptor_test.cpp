// The descriptor owner and the one pair of I/O loops: short transfers continued across
// pieces, interrupted calls retried unless a stop was asked for, limits exact.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "pell/platform/file_descriptor.h"
#include "test_support.h"

namespace pell::test {
namespace {

bool isOpenDescriptor(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

struct Pipe {
  FileDescriptor read, write;
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) == 0) read.reset(fds[0]), write.reset(fds[1]);
  }
};

TEST(FileDescriptor, ClosesOnceWhenItsLastOwnerGoes) {
  int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  {
    FileDescriptor first(fd);
    FileDescriptor second(std::move(first));
    EXPECT_FALSE(first.isOpen());
    FileDescriptor third;
    third = std::move(second);
    EXPECT_EQ(third.fd(), fd);
    EXPECT_TRUE(isOpenDescriptor(fd));
  }
  EXPECT_FALSE(isOpenDescriptor(fd));

  FileDescriptor closed(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  int held = closed.fd();
  EXPECT_EQ(closed.close(), 0);
  EXPECT_FALSE(closed.isOpen());
  EXPECT_FALSE(isOpenDescriptor(held));
  EXPECT_EQ(closed.close(), EBADF);
}

// A pipe takes 64 KiB at a time, so a write of several pieces ends short many times, often
// in the middle of a piece; an empty piece in between must not end the write.
TEST(WriteAll, GathersPiecesThroughManyShortWrites) {
  Pipe pipe;
  ASSERT_TRUE(pipe.read.isOpen());
  std::vector<uint8_t> a(300000), c(77777);
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<uint8_t>(i * 7);
  for (std::size_t i = 0; i < c.size(); ++i) c[i] = static_cast<uint8_t>(i * 13 + 1);
  std::vector<uint8_t> expected = a;
  expected.insert(expected.end(), c.begin(), c.end());

  std::vector<uint8_t> received;
  std::thread reader([&] { readToEnd(pipe.read.fd(), &received, SIZE_MAX); });
  const BytePiece pieces[] = {{a.data(), a.size()}, {nullptr, 0}, {c.data(), c.size()}};
  std::size_t written = 0;
  EXPECT_EQ(writeAll(pipe.write.fd(), pieces, 3, &written), 0);
  pipe.write.reset();
  reader.join();
  EXPECT_EQ(written, expected.size());
  EXPECT_EQ(received, expected);
}

TEST(WriteAll, SaysWhyAWriteFailed) {
  Pipe pipe;
  pipe.read.reset();
  auto previous = ::signal(SIGPIPE, SIG_IGN);
  std::size_t written = 1;
  EXPECT_EQ(writeAll(pipe.write.fd(), "x", 1, &written), EPIPE);
  EXPECT_EQ(written, 0u);
  ::signal(SIGPIPE, previous);
}

TEST(ReadToEnd, TakesExactlyTheLimitAndRefusesOneByteMore) {
  TempDir dir;
  const struct {
    std::size_t size;
    std::size_t limit;
    int result;
  } cases[] = {{0, 0, 0}, {100, 100, 0}, {101, 100, EFBIG}, {200000, 200000, 0}, {200001, 200000, EFBIG}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    writeBytes(dir.file("f"), std::vector<uint8_t>(c.size, 0xA5));
    FileDescriptor file(::open(dir.file("f").c_str(), O_RDONLY | O_CLOEXEC));
    std::vector<uint8_t> bytes;
    EXPECT_EQ(readToEnd(file.fd(), &bytes, c.limit), c.result);
    if (c.result == 0) {
      EXPECT_EQ(bytes, std::vector<uint8_t>(c.size, 0xA5));
    }
  }
}

void onSignal(int) {}

// A read held by an empty pipe: a signal alone is retried; with the stop asked for, the loop
// ends with EINTR instead of waiting on.
TEST(ReadAll, AnInterruptedCallIsRetriedUnlessAStopWasAsked) {
  struct sigaction action {};
  struct sigaction previous {};
  action.sa_handler = onSignal;  // no SA_RESTART: the blocked read returns EINTR
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);
  for (bool stopAsked : {false, true}) {
    SCOPED_TRACE(stopAsked ? "stop asked" : "no stop");
    Pipe pipe;
    std::atomic<bool> stop{stopAsked};
    std::atomic<bool> done{false};
    int result = -1;
    std::size_t actual = 0;
    char byte = 0;
    std::thread reader([&] {
      result = readAll(pipe.read.fd(), &byte, 1, &actual, &stop);
      done = true;
    });
    // Signals until the reader is seen interrupted (with a stop), or a while of them (without);
    // a signal that comes before the read has begun is simply followed by the next one.
    for (int i = 0; i < (stopAsked ? 5000 : 50) && !done; ++i) {
      ::pthread_kill(reader.native_handle(), SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(done.load(), stopAsked);
    if (!done) writeAll(pipe.write.fd(), "z", 1);
    reader.join();
    EXPECT_EQ(result, stopAsked ? EINTR : 0);
    EXPECT_EQ(actual, stopAsked ? 0u : 1u);
  }
  ::sigaction(SIGUSR1, &previous, nullptr);
}

// Each set of closed standard descriptors gets /dev/null on every one of them, the open ones
// are left as they are, and the next file opened takes a number above 2. Run in a child, whose
// descriptors may be closed freely; its exit code says which check failed.
TEST(OpenStandardDescriptors, PutsTheNullDeviceOnEachClosedOneAndNoOther) {
  struct stat null;
  ASSERT_EQ(::stat("/dev/null", &null), 0);
  for (const std::vector<int>& closed : std::vector<std::vector<int>>{{}, {0}, {1}, {2}, {0, 2}, {0, 1, 2}}) {
    SCOPED_TRACE(::testing::PrintToString(closed));
    Pipe keep;  // an open descriptor 1 or 2 must still be this pipe afterwards
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int fd = 0; fd <= 2; ++fd) ::dup2(keep.write.fd(), fd);
      for (int fd : closed) ::close(fd);
      if (openStandardDescriptors() != 0) ::_exit(10);
      for (int fd = 0; fd <= 2; ++fd) {
        struct stat st;
        if (::fstat(fd, &st) != 0) ::_exit(20 + fd);
        bool wasClosed = std::find(closed.begin(), closed.end(), fd) != closed.end();
        bool isNull = S_ISCHR(st.st_mode) && st.st_rdev == null.st_rdev;
        if (isNull != wasClosed) ::_exit(30 + fd);
      }
      int next = ::open("/dev/null", O_RDONLY);
      ::_exit(next > 2 ? 0 : 40);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

}  // namespace
}  // namespace pell::test
