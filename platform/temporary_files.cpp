/*
 * Makes temporary names and puts files under them, either by creating a file or by linking an
 * unnamed one. A name is only unlikely to be taken, so the exclusive create or the link decides,
 * and a clash draws another, up to kAttempts times.
 */
#include "pell/platform/temporary_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>

namespace pell {

namespace {
constexpr int kAttempts = 100;
}  // namespace

std::string temporaryName() {
  static std::atomic<uint64_t> serial{0};
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  uint64_t seed = (uint64_t(::getpid()) << 40) ^ uint64_t(now.tv_nsec) ^ (uint64_t(now.tv_sec) << 20);
  // The serial makes calls within one clock tick differ.
  uint64_t mixed = (seed + serial.fetch_add(1)) * 0x9E3779B97F4A7C15ull;
  char text[32];
  std::snprintf(text, sizeof text, ".pell-tmp-%08llx", static_cast<unsigned long long>(mixed >> 32));
  return text;
}

int createNamedTemporary(int folder, mode_t mode, std::string* name) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string candidate = temporaryName();
    int fd = ::openat(folder, candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd >= 0) {
      *name = candidate;
      return fd;
    }
    // Only a taken name is worth another try; other errors would repeat.
    if (errno != EEXIST) return -1;
  }
  return -1;
}

int linkUnnamed(int fd, int folder, const char* name) {
  if (::linkat(fd, "", folder, name, AT_EMPTY_PATH) == 0) return 0;
  if (errno == EEXIST) return -1;
  // Without the capability that AT_EMPTY_PATH asks for, the descriptor's link in /proc does.
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  // The /proc entry is a symbolic link, so it must be followed to link the file itself.
  return ::linkat(AT_FDCWD, path, folder, name, AT_SYMLINK_FOLLOW);
}

int nameUnnamed(int fd, int folder, std::string* name) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string candidate = temporaryName();
    if (linkUnnamed(fd, folder, candidate.c_str()) == 0) {
      *name = candidate;
      return 0;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

}  // namespace pell
