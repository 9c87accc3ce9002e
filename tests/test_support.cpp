/*
 * Runs programs as child processes with their output caught, and gives tests folders, mounts and a
 * redirected stdout that clean up after themselves. The four-argument runProgram() spawns the
 * child, drains its two pipes, reaps it and returns the result. readWithTool() and
 * runMeasuringPeak() launch Python scripts through it and parse what they print. A child that
 * could not be started shows as exit code -1.
 */
#include "test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

extern char** environ;

namespace pell::test {

std::string dataPath(const std::string& relative) {
  return std::string(PELL_TEST_DATA) + "/" + relative;
}

// A file that cannot be opened gives an empty vector, just as an empty file does.
std::vector<uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TempDir::TempDir() {
  // mkdtemp() fills in the X's in place, so it needs a writable string.
  std::string pattern = (std::filesystem::temp_directory_path() / "pell-test-XXXXXX").string();
  char* made = ::mkdtemp(pattern.data());
  path_ = made != nullptr ? std::filesystem::path(made) : std::filesystem::path();
}

TempDir::~TempDir() {
  std::error_code ignored;
  // A test may have taken rights away; give them back so that everything can go.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
  // A tree deeper than the system's path limit is beyond remove_all; rm walks any depth.
  if (std::filesystem::exists(path_, ignored)) runProgram("/bin/rm", {"-rf", path_.string()});
}

CapturedStdout::CapturedStdout() {
  // Text still buffered from before belongs to the old stdout; without this flush it would land in
  // the capture.
  std::fflush(stdout);
  file_ = std::tmpfile();
  saved_ = ::dup(STDOUT_FILENO);
  if (file_ != nullptr && saved_ >= 0) ::dup2(::fileno(file_), STDOUT_FILENO);
}

CapturedStdout::~CapturedStdout() {
  // Puts stdout back if the test never called text(); after an earlier call it does nothing.
  text();
  if (file_ != nullptr) std::fclose(file_);
}

std::string CapturedStdout::text() {
  std::string caught;
  if (saved_ < 0) return caught;
  // Bytes still in stdio's buffer must reach the file before the descriptor is switched back.
  std::fflush(stdout);
  ::dup2(saved_, STDOUT_FILENO);
  ::close(saved_);
  // Marks the catch as stopped, so a second call returns an empty string and leaves stdout alone.
  saved_ = -1;
  if (file_ == nullptr) return caught;
  std::rewind(file_);
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0;) caught.append(buffer, n);
  return caught;
}

SmallDisk::SmallDisk(const std::string& folder, const char* size) : folder_(folder) {
  std::filesystem::create_directory(folder_);
  mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, size) == 0;
}

SmallDisk::~SmallDisk() {
  // Unmounts only what this object mounted. The folder itself stays, and it can be removed only
  // after this, so a SmallDisk must go before the TempDir it lies in.
  if (mounted_) ::umount(folder_.c_str());
}

std::vector<std::string> TempDir::entries() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_))
    names.push_back(entry.path().filename().string());
  // Directory iteration has no fixed order.
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

// Reads until end of stream, which comes only when the last copy of the pipe's write end is
// closed, then closes `fd`.
std::string drain(int fd) {
  std::string text;
  char buffer[65536];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
  ::close(fd);
  return text;
}

}  // namespace

RunResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& workingDirectory) {
  RunOptions options;
  options.workingDirectory = workingDirectory;
  return runProgram(program, arguments, options);
}

RunResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const RunOptions& options) {
  RunResult result;
  int outPipe[2], errPipe[2];
  if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string input = options.standardInput.empty() ? "/dev/null" : options.standardInput;
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  if (options.standardOutput.empty())
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, options.standardOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  posix_spawn_file_actions_addclose(&actions, outPipe[0]);
  posix_spawn_file_actions_addclose(&actions, errPipe[0]);
  // File actions run in the order they were added: with the change of folder last, relative stream
  // paths still start from the caller's folder.
  if (!options.workingDirectory.empty())
    posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  // The child has its own copies of the write ends. Ours must be closed before drain(), or it
  // would wait forever for the end of the stream.
  posix_spawn_file_actions_destroy(&actions);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  if (spawned != 0) {
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    return result;
  }
  std::atomic<bool> ended{false};
  std::thread signaller;
  if (options.signal != 0) {
    // Sends the signal at most once, at once if there is no `signalWhen`. The predicate is called
    // on this thread, not on the test's.
    signaller = std::thread([&] {
      while (!ended.load()) {
        if (options.signalWhen == nullptr || options.signalWhen(options.workingDirectory)) {
          ::kill(pid, options.signal);
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }
  std::string err;
  // Both pipes are read at the same time: a child blocked on a full stderr pipe would never finish
  // the stdout we wait for.
  std::thread errReader([&] { err = drain(errPipe[0]); });
  result.out = drain(outPipe[0]);
  errReader.join();
  result.err = err;
  int status = 0;
  ::waitpid(pid, &status, 0);
  ended.store(true);
  if (signaller.joinable()) signaller.join();
  // Death by a signal is reported as shells do: SIGTERM (15) gives 143.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

MeasuredRun runMeasuringPeak(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<std::string> launched{std::string(PELL_TEST_TOOLS) + "/peak_memory.py", program};
  launched.insert(launched.end(), arguments.begin(), arguments.end());
  RunResult run = runProgram("/usr/bin/python3", launched);
  MeasuredRun measured{run.exitCode, run.err};
  char* end = nullptr;
  // Accepts only a number followed directly by a newline: "5120\n" gives 5120, while empty output
  // or "5120 kB" leaves -1.
  long kb = std::strtol(run.out.c_str(), &end, 10);
  if (end != run.out.c_str() && *end == '\n') measured.peakResidentKb = kb;
  return measured;
}

ForeignImage readWithPillow(const std::string& path) { return readWithTool("read_image.py", path); }

ForeignImage readWithTool(const std::string& script, const std::string& path) {
  ForeignImage image;
  RunResult run = runProgram("/usr/bin/python3", {std::string(PELL_TEST_TOOLS) + "/" + script, path});
  if (run.exitCode != 0) {
    image.error = run.err;
    return image;
  }
  // Expects width, height and mode, then hex words: "2 1 RGB ff0000 00ff00" is one row of two
  // pixels. Mode P puts one word and exactly 256 colours before the pixels.
  std::istringstream in(run.out);
  in >> image.width >> image.height >> image.mode;
  if (image.mode == "P") {
    std::string word;
    in >> word;  // PALETTE
    for (int i = 0; i < 256; ++i) {
      in >> word;
      image.palette.push_back(static_cast<uint32_t>(std::stoul(word, nullptr, 16)));
    }
  }
  std::string word;
  while (in >> word) image.pixels.push_back(static_cast<uint32_t>(std::stoul(word, nullptr, 16)));
  // Too few or too many pixels leave `ok` false with `error` empty.
  image.ok = image.pixels.size() == static_cast<std::size_t>(image.width) * image.height;
  return image;
}

std::vector<uint32_t> toRgb(const ForeignImage& image) {
  if (image.mode != "P") return image.pixels;
  std::vector<uint32_t> rgb;
  rgb.reserve(image.pixels.size());
  // An index beyond the palette becomes black.
  for (uint32_t index : image.pixels) rgb.push_back(index < image.palette.size() ? image.palette[index] : 0);
  return rgb;
}

}  // namespace pell::test

namespace pell {

// GoogleTest finds this by argument-dependent lookup, so it must stay in the enum's namespace. The
// names are picked by position and must follow the order of the enum's values.
void PrintTo(FailureReason reason, std::ostream* out) {
  static const char* const kNames[] = {"kNone",        "kNoSuchFile", "kNotAFile",     "kNoAccess",
                                       "kNotThisFormat", "kFormNotSupported", "kEndsEarly",
                                       "kTooLarge",    "kNoMemory",   "kIoError",      "kBadArgument",
                                       "kDamaged"};
  auto index = static_cast<std::size_t>(reason);
  *out << (index < std::size(kNames) ? kNames[index] : "?");
}

}  // namespace pell
