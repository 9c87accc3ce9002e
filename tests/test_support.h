// Shared helpers of the test suite: temporary folders, files, running the built programs,
// and reading images with a reader that is not ours.
#pragma once
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "pell/platform/failure.h"

namespace pell {
// Failure reasons by name in test messages.
void PrintTo(FailureReason reason, std::ostream* out);
}  // namespace pell

namespace pell::test {

// Built with AddressSanitizer, which brings its own allocator and reads /proc at start.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Run under a processor emulator (the cross build's tests, under qemu-user): what the kernel
// tells of the process (its memory map, its pages) is the emulator's.
#if defined(PELL_TEST_EMULATED)
constexpr bool kEmulated = true;
#else
constexpr bool kEmulated = false;
#endif

std::string dataPath(const std::string& relative);  // under tests/data

std::vector<uint8_t> readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// A fresh folder, removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  // Names of the entries in the folder, sorted.
  std::vector<std::string> entries() const;

 private:
  std::filesystem::path path_;
};

// Catches what this process writes on standard output from its making until text() is
// called, which stops the catch and returns the bytes.
class CapturedStdout {
 public:
  CapturedStdout();
  ~CapturedStdout();
  CapturedStdout(const CapturedStdout&) = delete;
  CapturedStdout& operator=(const CapturedStdout&) = delete;
  std::string text();

 private:
  int saved_ = -1;
  std::FILE* file_ = nullptr;
};

struct RunResult {
  int exitCode = -1;
  std::string out;  // standard output, byte for byte
  std::string err;  // standard error
};

// Runs `program` with `arguments` in `workingDirectory` (empty: the current one), with no
// standard input.
RunResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& workingDirectory = "");

// Where a run's standard streams come from and go: a file for standard input (empty:
// /dev/null), a file that standard output is written into instead of being caught (such as
// /dev/full), and a signal sent to the program once `signalWhen` says so (it is asked every
// few milliseconds while the program runs).
struct RunOptions {
  std::string workingDirectory;
  std::string standardInput;
  std::string standardOutput;
  int signal = 0;
  bool (*signalWhen)(const std::string& workingDirectory) = nullptr;
};
RunResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const RunOptions& options);

// Runs `program` with `arguments` (standard output thrown away) through a small launcher,
// and gives its largest resident set in KiB, -1 when it could not be told. Started straight
// from this process, the program would be charged with this process's own peak too (the
// kernel carries it over), which under the sanitizers passes any bound by itself.
struct MeasuredRun {
  int exitCode = -1;
  std::string err;
  long peakResidentKb = -1;
};
MeasuredRun runMeasuringPeak(const std::string& program, const std::vector<std::string>& arguments);

// A picture as another library reads it: mode "P" (palette indexes) or "RGB".
struct ForeignImage {
  bool ok = false;
  int width = 0;
  int height = 0;
  std::string mode;
  std::vector<uint32_t> palette;  // 0xRRGGBB, for mode P
  std::vector<uint32_t> pixels;   // top row first; an index (P) or 0xRRGGBB (RGB)
  std::string error;
};

// Reads an image file with Pillow (Debian's python3-pil), never with our own code.
ForeignImage readWithPillow(const std::string& path);

// A tmpfs of a few pages (`size`, as mount takes it) mounted on a folder for the object's
// lifetime; mounted() is false where the test may not mount (not root).
class SmallDisk {
 public:
  SmallDisk(const std::string& folder, const char* size);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::string folder_;
  bool mounted_ = false;
};

// Reads an image file with a script in tests/tools that prints the same plain form as the
// Pillow reader; for our own formats, the script is written from their description alone.
ForeignImage readWithTool(const std::string& script, const std::string& path);

// Converts the picture to RGB through its palette, so pictures of either mode compare.
std::vector<uint32_t> toRgb(const ForeignImage& image);

}  // namespace pell::test
