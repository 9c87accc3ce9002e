// Bad command lines and odd names for pellcvt and pelltool: missing and unreadable sources,
// folders, pipes and devices as sources, very long names, blanks, quotes, leading dashes and
// bytes beyond ASCII, folders that do not exist or may not be written. Each run ends with its
// message and exit code, and the folder tree afterwards, content hashes included, is the one
// before plus exactly the files the run was asked to write.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

namespace pell::test {
namespace {

namespace fs = std::filesystem;

// What the source's picture (rectangle 11, 120, 17, 180) prints once it is converted.
const std::string kProgress = "Top 220\r\nBtm 280\r\n";

// Each "./" adds two characters and stays in the same folder, so a path can grow to any length and
// still lead to the same file: 2040 of them make 4080 characters, 2100 make 4200.
std::string dotSlashes(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += "./";
  return text;
}

// FNV-1a with 64 bits: each byte is xored in before the multiplication, which wraps modulo 2^64.
// An empty file gives the starting value.
uint64_t contentHash(const std::string& path) {
  uint64_t hash = 14695981039346656037ull;
  for (uint8_t byte : readBytes(path)) hash = (hash ^ byte) * 1099511628211ull;
  return hash;
}

// Every entry under `root`: its kind, rights and, for files, a hash of the content; links are
// not followed.
using Tree = std::map<std::string, std::string>;
Tree treeOf(const fs::path& root) {
  Tree tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // Names are kept relative to the root so that they can be compared with the names in a case's
    // `created`.
    std::string name = fs::relative(entry.path(), root).string();
    // The status is the entry's own, not that of a link's target, so a link that leads nowhere is
    // recorded like any other.
    fs::file_status status = entry.symlink_status();
    std::string rights = std::to_string(static_cast<unsigned>(status.permissions()));
    switch (status.type()) {
      case fs::file_type::regular:
        tree[name] = "file " + rights + " " + std::to_string(contentHash(entry.path().string()));
        break;
      case fs::file_type::directory: tree[name] = "folder " + rights; break;
      case fs::file_type::symlink: tree[name] = "link " + fs::read_symlink(entry.path()).string(); break;
      // The fixture's pipe lands here. It is recorded by kind and rights alone, because opening it
      // to hash its content would wait for a writer.
      default: tree[name] = "other " + rights; break;
    }
  }
  return tree;
}

// The prefix that runs a program without root's rights: none when the tests do not run as
// root; setpriv as nobody when they do; no value when rights cannot be dropped here.
std::optional<std::vector<std::string>> unprivilegedPrefix() {
  // An empty list is still a value: it tells the caller to run the program directly, while nullopt
  // tells it to skip the test.
  if (::geteuid() != 0) return std::vector<std::string>{};
  for (const char* setpriv : {"/usr/bin/setpriv", "/bin/setpriv"}) {
    if (!fs::exists(setpriv)) continue;
    // The supplementary groups are cleared as well, since root's groups could otherwise still open
    // a file by its group rights. The closing "--" keeps setpriv from reading the program's own
    // arguments as its options.
    std::vector<std::string> prefix = {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    std::vector<std::string> probe(prefix.begin() + 1, prefix.end());
    probe.push_back(PELLCVT_PATH);
    // The probe is the full prefix followed by pellcvt without arguments. Any exit code but 1
    // moves on to the next place, and when neither place serves, the caller gets no value.
    if (runProgram(prefix[0], probe).exitCode == 1) return prefix;  // the usage screen
  }
  return std::nullopt;
}

// One pelltool run and what it must show and leave behind. The tables fill the fields by position,
// and a row may stop after `created` because `out` has a default.
struct PelltoolCase {
  std::vector<std::string> arguments;
  int exitCode;
  std::string message;               // found on the error stream; empty: the stream is empty
  std::vector<std::string> created;  // relative to the working folder
  std::string out = "";              // the whole standard output, when it matters
};

// Gives each test a fresh folder of sources, odd names and restricted folders. SetUp builds it and
// records it in `baseline`; runAndCheckTree compares the folder with that record after a run and
// removes the run's files, so the cases of a table can share one folder in any order. A test that
// wants runs without root's rights must set `prefix` first.
class BadNames : public ::testing::Test {
 protected:
  void SetUp() override {
    // Reachable by the unprivileged user too.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    const std::string picture = dataPath("conformance/plane_copies_and_mask.tqf");
    // One and the same picture under every name, so the runs differ by the name alone and all
    // expect the same progress lines.
    for (const std::string& name : {std::string("pic.tqf"), std::string("my pic.tqf"),
                                    std::string("say \"hi\".tqf"), std::string("it's.tqf"),
                                    std::string("-x.tqf"), std::string("bild-\xC3\xA4\xE2\x82\xAC.tqf"),
                                    std::string("\xFF\xFE\x80.tqf"), kName255, kBare255})
      fs::copy_file(picture, dir.file(name));
    fs::copy_file(dataPath("image_read/palette.bmp"), dir.file("in.bmp"));
    fs::copy_file(std::string(PELL_SOURCE_DIR) + "/extras/font/font8x14.txt", dir.file("art.txt"));
    fs::create_directory(dir.file("folder"));
    fs::create_directory(dir.file("out dir"));
    // One key, KEY, with the text "value", which the lookup cases expect back on the standard
    // output.
    writeBytes(dir.file("texts.TXT"), {'[', 'K', 'E', 'Y', ']', '\n', 'v', 'a', 'l', 'u', 'e', '\n'});
    // No test opens the writing end. A plain blocking open for reading would wait forever, so a
    // run that ends at all shows that the program does not wait for a writer.
    ASSERT_EQ(::mkfifo(dir.file("pipe.tqf").c_str(), 0644), 0);
    // For the runs without rights: a source nobody may read, a folder nobody may write
    // (holding a file anybody may write), and one anybody may.
    fs::copy_file(picture, dir.file("secret.tqf"));
    fs::copy_file(dataPath("image_read/palette.bmp"), dir.file("secret.bmp"));
    // With no rights at all even the owner is refused, but root is not. That is why the cases on
    // these two files run through `prefix` when the tests run as root.
    fs::permissions(dir.file("secret.tqf"), fs::perms::none);
    fs::permissions(dir.file("secret.bmp"), fs::perms::none);
    fs::create_directory(dir.file("ro"));
    writeBytes(dir.file("ro/old.BMP"), {'o', 'l', 'd'});
    // All rights less the three execute bits, 0666: anybody may write the file, so a refusal to
    // replace it can only come from its folder.
    fs::permissions(dir.file("ro/old.BMP"), fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec));
    // A second copy of the texts, where lookup can read them but cannot make its profile beside
    // them.
    writeBytes(dir.file("ro/texts.TXT"), readBytes(dir.file("texts.TXT")));
    fs::permissions(dir.file("ro"), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
    // Takes the folder from 0755 to 0555. This has to follow the writing of the files inside,
    // because an owner other than root can add nothing afterwards.
    fs::permissions(dir.file("ro"), fs::perms::owner_write, fs::perm_options::remove);
    fs::create_directory(dir.file("rw"));
    // Set explicitly, since the rights a folder gets when it is made are cut by the umask.
    fs::permissions(dir.file("rw"), fs::perms::all);
    // Must stay the last step: an entry added or a right changed after it would show as a
    // difference in every run.
    baseline = treeOf(dir.path());
  }
  void TearDown() override {
    // Deleting the entries of `ro` needs the right to write that folder, so an owner other than
    // root must have it back before the tree can be removed.
    fs::permissions(dir.file("ro"), fs::perms::owner_all, fs::perm_options::add);
  }

  // Runs the program in the folder, then checks that the tree is the baseline plus `created`
  // (each of which must exist) and puts it back as it was.
  RunResult runAndCheckTree(const std::string& program, const std::vector<std::string>& arguments,
                            const std::vector<std::string>& created, bool unprivileged = false) {
    std::vector<std::string> command = arguments;
    std::string runner = program;
    // With an empty prefix the tests already run without root's rights, and the program is started
    // directly.
    if (unprivileged && !prefix.empty()) {
      // Both insertions go to the front, so the program has to go in first and the options second.
      // The result is setpriv, its options, "--", the program, then the program's arguments.
      command.insert(command.begin(), program);
      command.insert(command.begin(), prefix.begin() + 1, prefix.end());
      runner = prefix[0];
    }
    // The run starts inside the folder, so relative names in the arguments and in `created` mean
    // entries of the tree recorded in `baseline`.
    RunResult result = runProgram(runner, command, dir.path().string());
    Tree after = treeOf(dir.path());
    for (const std::string& name : created) {
      // Each expected entry is struck from the tree once it is found, so that the rest can be
      // compared with the baseline as a whole. A folder that the run makes needs its own name in
      // the list besides those of its files.
      EXPECT_TRUE(after.count(name)) << "not created: " << name;
      after.erase(name);
    }
    // Catches a temporary file left behind, a source whose content changed and rights that were
    // altered. An entry that is not in `created` is not removed below, so it shows again in the
    // later runs of the same test: look at the first failing case.
    EXPECT_EQ(after, baseline);
    // Removing a folder takes its files along, and remove_all accepts a name that is already gone,
    // so "nowhere" may stand before "nowhere/pic.png" in the list.
    for (const std::string& name : created) fs::remove_all(dir.file(name));
    return result;
  }

  void runPelltoolCases(const std::vector<PelltoolCase>& cases, bool unprivileged) {
    for (const PelltoolCase& c : cases) {
      std::string shown;
      // Each argument is cut to 40 characters, since some cases pass paths of more than 4000.
      // Shorter ones are shown whole, and the quotes make an empty one visible.
      for (const auto& a : c.arguments) shown.append("'").append(a, 0, 40).append("' ");
      SCOPED_TRACE(shown);
      RunResult r = runAndCheckTree(PELLTOOL_PATH, c.arguments, c.created, unprivileged);
      EXPECT_EQ(r.exitCode, c.exitCode);
      if (c.message.empty()) {
        EXPECT_EQ(r.err, "");
      } else {
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
      }
      // A run that fails must print exactly `out`, thus nothing when the row gives none. A
      // successful run with an empty `out` is not checked, so a row that cares about its output
      // must state it.
      if (!c.out.empty() || c.exitCode != 0) {
        EXPECT_EQ(r.out, c.out);
      }
    }
  }

  TempDir dir;
  Tree baseline;
  // Empty until a test assigns the value of unprivilegedPrefix; element 0 is the program to start
  // and the rest are its first arguments.
  std::vector<std::string> prefix;
  // 251 + 4 = 255 bytes, the usual limit for one name in a folder. Replacing the extension by
  // another of three letters keeps the length, so the output can still be made.
  const std::string kName255 = std::string(251, 'n') + ".tqf";
  // Has no extension to replace, so pellcvt's output name grows to 255 + 4 = 259 bytes and cannot
  // be made.
  const std::string kBare255 = std::string(255, 'a');
};

// One pellcvt run. `exitCode` also selects the message and the progress lines that expectedTail
// puts together, so no row states them itself.
struct PellcvtCase {
  const char* what;
  std::vector<std::string> arguments;
  int exitCode;
  // The name after the program has completed it: the arguments "pic.tqf" and "ro" show
  // "ro/pic.BMP".
  std::string to;                    // the output name the run shows
  std::vector<std::string> created;  // relative to the working folder
};

// The transcript after the banner: the two names, the conversion's lines when it got there,
// and the one message of the stage that ended the run.
std::string expectedTail(const PellcvtCase& c) {
  // Keyed by exit code and compared byte for byte, so the spelling here has to equal what the
  // program prints. A code without an entry makes at() throw; a case with a new code needs its
  // message added first.
  static const std::map<int, std::string> messages = {
      {0, "\r\nComplite.\r\n"},
      {3, "Error: Cannot load source file.\r\n"},
      {4, "Error: Cannot convert (Broken file ?).\r\n"},
      {5, "Error: Could not convert. (Put out Image is not support image ?)\r\n"},
      {6, "Error: File cannot save.\r\n"},
  };
  std::string source = c.arguments.empty() ? "" : c.arguments[0];
  // Codes 3 and 4 end the run before the picture is converted, so they show no progress lines.
  // With "pic.tqf" and "nowhere/x.BMP", code 6, the tail is both names, the Top and Btm lines and
  // "Error: File cannot save."
  return "From: " + source + "\r\nTo:   " + c.to + "\r\n" + (c.exitCode >= 5 || c.exitCode == 0 ? kProgress : "") +
         messages.at(c.exitCode);
}

// Compares only the end of the output, so the banner's text may change without touching these
// tests. The error stream has to stay empty even when the run fails, because pellcvt reports on
// the standard output.
void expectTranscript(const RunResult& r, const PellcvtCase& c) {
  EXPECT_EQ(r.exitCode, c.exitCode);
  std::string tail = expectedTail(c);
  // Without this the subtraction below would wrap around on an output shorter than the tail. A
  // failure leaves this function only, and the caller's loop goes on with the next case.
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
  EXPECT_EQ(r.err, "");
}

// Goes through pellcvt's ways to end with sources and outputs that are odd but need no special
// rights; the cases about rights are in the next test.
TEST_F(BadNames, PellcvtEndsEveryRunWithItsMessageAndTouchesNothingElse) {
  const std::string name255Out = std::string(251, 'n') + ".BMP";
  const std::string bare259Out = kBare255 + ".BMP";  // longer than a name may be
  const std::string name256 = std::string(252, 'o') + ".BMP";
  // 4080 characters and the 7 of "pic.tqf" make 4087, which still fits Linux's limit of 4096 bytes
  // with the terminator; the 4200 of `pastMax` do not.
  const std::string nearMax = dotSlashes(2040);  // a path of about 4090 characters
  const std::string pastMax = dotSlashes(2100);
  const std::string utf8 = "bild-\xC3\xA4\xE2\x82\xAC";
  const std::string invalid = "\xFF\xFE\x80";
  // Code 3 stands for a source that could not be loaded, 5 for an output whose extension names no
  // format, as with "-o", and 6 for an output that could not be saved. Rows with these codes list
  // nothing in `created`, so a partly written output fails the tree check. Without a second
  // argument the output is the source's base name with ".BMP" in the working folder, even when the
  // source has a long path before it.
  const PellcvtCase cases[] = {
      {"a missing source", {"absent.tqf"}, 3, "absent.BMP", {}},
      {"an empty source name", {""}, 3, ".BMP", {}},
      {"a folder as the source", {"folder", "x.BMP"}, 3, "x.BMP", {}},
      {"a pipe as the source", {"pipe.tqf", "x.BMP"}, 3, "x.BMP", {}},
      {"a device as the source", {"/dev/null", "x.BMP"}, 3, "x.BMP", {}},
      {"a name of 255 characters", {kName255}, 0, name255Out, {name255Out}},
      {"an output name too long for the folder", {kBare255}, 6, bare259Out, {}},
      {"an output name of 256 characters", {"pic.tqf", name256}, 6, name256, {}},
      {"a source path just below the limit", {nearMax + "pic.tqf"}, 0, "pic.BMP", {"pic.BMP"}},
      {"a source path past the limit", {pastMax + "pic.tqf", "x.BMP"}, 3, "x.BMP", {}},
      {"an output path just below the limit", {"pic.tqf", nearMax + "x.BMP"}, 0, nearMax + "x.BMP", {"x.BMP"}},
      {"an output path past the limit", {"pic.tqf", pastMax + "x.BMP"}, 6, pastMax + "x.BMP", {}},
      {"blanks", {"my pic.tqf"}, 0, "my pic.BMP", {"my pic.BMP"}},
      {"a folder with a blank", {"pic.tqf", "out dir"}, 0, "out dir/pic.BMP", {"out dir/pic.BMP"}},
      {"double quotes", {"say \"hi\".tqf"}, 0, "say \"hi\".BMP", {"say \"hi\".BMP"}},
      {"a single quote", {"it's.tqf", "it's.gif"}, 0, "it's.gif", {"it's.gif"}},
      {"a leading dash", {"-x.tqf"}, 0, "-x.BMP", {"-x.BMP"}},
      {"a missing source that looks like an option", {"--help"}, 3, "--help.BMP", {}},
      {"an output that looks like an option", {"pic.tqf", "--help.gif"}, 0, "--help.gif", {"--help.gif"}},
      {"an output that is only an option", {"pic.tqf", "-o"}, 5, "-o", {}},
      {"UTF-8", {utf8 + ".tqf"}, 0, utf8 + ".BMP", {utf8 + ".BMP"}},
      {"bytes that are no UTF-8", {invalid + ".tqf"}, 0, invalid + ".BMP", {invalid + ".BMP"}},
      {"an extension with a byte beyond ASCII", {"pic.tqf", "x.bm\xC3\xA9"}, 5, "x.bm\xC3\xA9", {}},
      {"an output folder that does not exist", {"pic.tqf", "nowhere/x.BMP"}, 6, "nowhere/x.BMP", {}},
  };
  for (const PellcvtCase& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult r = runAndCheckTree(PELLCVT_PATH, c.arguments, c.created);
    expectTranscript(r, c);
  }
}

TEST_F(BadNames, PellcvtWithoutRightsToReadOrWrite) {
  std::optional<std::vector<std::string>> drop = unprivilegedPrefix();
  // A machine where rights cannot be dropped skips the test: run as root, the refusals expected
  // below would not happen.
  if (!drop) GTEST_SKIP() << "cannot run a program without root's rights here";
  prefix = *drop;
  // The last row is the counterpart of the refusals: the same user and source succeed once the
  // folder may be written, so the failures above it come from the rights of the files and folders
  // named.
  const PellcvtCase cases[] = {
      {"an unreadable source", {"secret.tqf", "rw/x.BMP"}, 3, "rw/x.BMP", {}},
      {"a read-only folder", {"pic.tqf", "ro"}, 6, "ro/pic.BMP", {}},
      {"a new file in a read-only folder", {"pic.tqf", "ro/x.gif"}, 6, "ro/x.gif", {}},
      // The file itself may be written, but it is replaced through its folder, which may not.
      {"a writable file in a read-only folder", {"pic.tqf", "ro/old.BMP"}, 6, "ro/old.BMP", {}},
      {"a folder that may be written", {"pic.tqf", "rw"}, 0, "rw/pic.BMP", {"rw/pic.BMP"}},
  };
  for (const PellcvtCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The last argument sends the run through `prefix`, which has to be set by now.
    RunResult r = runAndCheckTree(PELLCVT_PATH, c.arguments, c.created, true);
    expectTranscript(r, c);
  }
}

TEST_F(BadNames, PelltoolEndsEveryRunWithItsMessageAndTouchesNothingElse) {
  const std::string name256 = std::string(252, 'o') + ".bmp";
  const std::string name255 = std::string(251, 'f') + ".bmp";
  const std::string pastMax = dotSlashes(2100);
  const std::string utf8 = "bild-\xC3\xA4\xE2\x82\xAC";
  const std::string invalid = "\xFF\xFE\x80";
  // The summary that convert prints on the standard output. Its rows compare it whole, so they
  // check the counts along with the exit code.
  const std::string none = "0 converted, 1 failed, 0 skipped\n";
  const std::string one = "1 converted, 0 failed, 0 skipped\n";
  // fontgen reports this on the standard output, with CR LF. Its rows therefore carry the text in
  // `out` and leave `message` empty, which also demands a silent error stream.
  const std::string kNoFontPicture = "Error:EscGpCreateAlphaCodeFromBitmap rc=2\r\nCannot open source image file.\r\n";
  // Code 2 goes with a refused command line, but also with texts that lookup cannot read and with
  // characters the font lacks; code 1 goes with a file that cannot be read, written or converted.
  // A name with a leading dash is taken as an option unless "--" comes before it or "./" begins
  // it, while text takes "-1" and "-2" as coordinates. Unlike expand, convert makes a missing
  // output folder, so its row lists "nowhere" too.
  const std::vector<PelltoolCase> cases = {
      {{"frobnicate", "in.bmp"}, 2, "'frobnicate' is not a command", {}},
      {{"--frobnicate"}, 2, "unknown option --frobnicate", {}},
      {{""}, 2, "'' is not a command", {}},
      {{"expand"}, 2, "an input and an output file are needed", {}},
      {{"expand", "absent.bmp", "x.bmp"}, 1, "cannot read 'absent.bmp'", {}},
      {{"expand", "folder", "x.bmp"}, 1, "cannot read 'folder'", {}},
      {{"expand", "pipe.tqf", "x.bmp"}, 1, "cannot read 'pipe.tqf'", {}},
      {{"expand", pastMax + "in.bmp", "x.bmp"}, 1, "cannot read", {}},
      {{"expand", "in.bmp", "nowhere/x.bmp"}, 1, "cannot write 'nowhere/x.bmp'", {}},
      {{"expand", "in.bmp", name256}, 1, "cannot write", {}},
      {{"expand", "in.bmp", pastMax + "x.bmp"}, 1, "cannot write", {}},
      {{"expand", "in.bmp", "my \"pic\".bmp"}, 0, "", {"my \"pic\".bmp"}},
      {{"expand", "in.bmp", "-x.bmp"}, 2, "unknown option -x", {}},
      {{"expand", "--", "in.bmp", "-x.bmp"}, 0, "", {"-x.bmp"}},
      {{"expand", "in.bmp", utf8 + ".bmp"}, 0, "", {utf8 + ".bmp"}},
      {{"expand", "in.bmp", invalid + ".bmp"}, 0, "", {invalid + ".bmp"}},
      {{"fractal", "--size", "8x8"}, 2, "no output file given", {}},
      {{"fractal", "--size", "8x8", "nowhere/f.bmp"}, 1, "cannot write 'nowhere/f.bmp'", {}},
      {{"fractal", "--size", "8x8", "-f.bmp"}, 2, "unknown option -f", {}},
      {{"fractal", "--size", "8x8", "./-f.bmp"}, 0, "", {"-f.bmp"}},
      {{"fractal", "--size", "8x8", name255}, 0, "", {name255}},
      {{"fractal", "--size", "8x8", "--depth", "8", "out dir/it's.gif"}, 0, "", {"out dir/it's.gif"}},
      {{"replace-colour", "in.bmp", "x.bmp"}, 2, "an input, an output, a key and a colour", {}},
      {{"replace-colour", "absent.bmp", "x.bmp", "1", "ff0000"}, 1, "cannot read 'absent.bmp'", {}},
      {{"replace-colour", "in.bmp", "nowhere/x.bmp", "1", "ff0000"}, 1, "cannot write 'nowhere/x.bmp'", {}},
      {{"replace-colour", "in.bmp", utf8 + " x.bmp", "1", "ff0000"}, 0, "", {utf8 + " x.bmp"}},
      {{"lookup", "", "texts"}, 2, "expected BASEPATH NAME KEY", {}},
      {{"lookup", "nowhere/", "texts", "KEY"}, 2, "cannot read the text file 'nowhere/texts.TXT'", {}},
      {{"lookup", "folder/", "texts", "KEY"}, 2, "cannot read the text file", {}},
      {{"lookup", std::string(251, 'b'), "texts", "KEY"}, 2, "longer than 255 characters", {}},
      {{"lookup", "", "texts", "key"}, 0, "", {"texts.INI"}, "value\n"},
      {{"text"}, 2, "expected INPUT OUTPUT X Y COLOUR TEXT", {}},
      {{"text", "absent.bmp", "x.bmp", "1", "2", "3", "A"}, 1, "cannot read 'absent.bmp'", {}},
      {{"text", "pipe.tqf", "x.bmp", "1", "2", "3", "A"}, 1, "cannot read 'pipe.tqf'", {}},
      {{"text", "in.bmp", "nowhere/x.bmp", "1", "2", "3", "A"}, 1, "cannot write 'nowhere/x.bmp'", {}},
      {{"text", "in.bmp", name256, "1", "2", "3", "A"}, 1, "cannot write", {}},
      {{"text", "--", "in.bmp", "-t.bmp", "-1", "-2", "3", "--help"}, 0, "", {"-t.bmp"}},
      {{"text", "in.bmp", "t.bmp", "-1", "-2", "3", "A"}, 0, "", {"t.bmp"}},
      {{"text", "in.bmp", utf8 + " t.bmp", "0", "0", "1", "A"}, 0, "", {utf8 + " t.bmp"}},
      // Characters the font lacks are refused, never drawn as blanks.
      {{"text", "in.bmp", "t2.bmp", "0", "0", "1", utf8 + invalid}, 2, "the font has no glyph for", {}},
      {{"fontgen", "absent.bmp"}, 1, "", {}, kNoFontPicture},
      {{"fontgen", "folder"}, 1, "", {}, kNoFontPicture},
      {{"fontgen", "pipe.tqf"}, 1, "", {}, kNoFontPicture},
      {{"fontgen", pastMax + "in.bmp"}, 1, "", {}, kNoFontPicture},
      {{"fontart", "absent.txt", "x.bmp"}, 1, "absent.txt: cannot read the art file", {}},
      {{"fontart", "folder", "x.bmp"}, 1, "folder: cannot read the art file", {}},
      {{"fontart", "pipe.tqf", "x.bmp"}, 1, "pipe.tqf: cannot read the art file", {}},
      {{"fontart", "art.txt", "nowhere/x.bmp"}, 1, "cannot write 'nowhere/x.bmp'", {}},
      {{"fontart", "art.txt", name256}, 1, "cannot write", {}},
      {{"fontart", "art.txt", invalid + ".gif"}, 0, "", {invalid + ".gif"}},
      {{"convert"}, 2, "name at least one TQF16 file or folder", {}},
      {{"convert", "absent.tqf"}, 1, "absent.tqf: cannot read", {}, none},
      // A pipe named as a source is read as it arrives: one without a writer is empty.
      {{"convert", "pipe.tqf"}, 1, "pipe.tqf: shorter than the 58-byte header", {}, none},
      {{"convert", "pic.tqf", "-o", "nowhere/"}, 0, "", {"nowhere", "nowhere/pic.png"}, one},
      {{"convert", "pic.tqf", "-o", "pic.tqf"}, 1, "not converted: pic.tqf is a source", {}, none},
      {{"convert", "-x.tqf"}, 2, "unknown option -x", {}},
      {{"convert", "--", "-x.tqf"}, 0, "", {"-x.png"}, one},
      {{"convert", "my pic.tqf", "--to", "gif"}, 0, "", {"my pic.gif"}, one},
      {{"convert", invalid + ".tqf"}, 0, "", {invalid + ".png"}, one},
      {{"convert", kName255}, 0, "", {std::string(251, 'n') + ".png"}, one},
      // A folder path past the system's limit is made part by part.
      {{"convert", "pic.tqf", "-o", pastMax + "x/"}, 0, "", {"x", "x/pic.png"}, one},
  };
  runPelltoolCases(cases, false);

  // An art file far larger than any font's art is refused unread.
  TempDir other;
  { std::ofstream(other.file("big.txt")) << "glyph 20\n"; }
  // 2 << 20 is 2097152 bytes. The growth adds zeros behind the 9 bytes written above, whose stream
  // has been closed by the end of its block.
  fs::resize_file(other.file("big.txt"), 2 << 20);
  RunResult big = runProgram(PELLTOOL_PATH, {"fontart", other.file("big.txt"), other.file("x.bmp")});
  EXPECT_EQ(big.exitCode, 1);
  EXPECT_NE(big.err.find("larger than a font's art can be"), std::string::npos) << big.err;
  // This run does not go through runAndCheckTree, so the folder is checked here: the refused run
  // must not have left an x.bmp.
  EXPECT_EQ(other.entries(), std::vector<std::string>{"big.txt"});
}

TEST_F(BadNames, PelltoolWithoutRightsToReadOrWrite) {
  std::optional<std::vector<std::string>> drop = unprivilegedPrefix();
  if (!drop) GTEST_SKIP() << "cannot run a program without root's rights here";
  prefix = *drop;
  const std::string none = "0 converted, 1 failed, 0 skipped\n";
  // The messages must carry the system's own reason where a row spells it out. "ro/old.BMP" is
  // refused although anybody may write the file, since it is replaced through its folder. The
  // lookup row succeeds but creates nothing, where the same lookup in a writable folder leaves
  // texts.INI. The last row shows that this user can run pelltool and read in.bmp.
  const std::vector<PelltoolCase> cases = {
      {{"expand", "secret.bmp", "rw/x.bmp"}, 1, "cannot read 'secret.bmp' as a picture: Permission denied", {}},
      {{"expand", "in.bmp", "ro/x.bmp"}, 1, "cannot write 'ro/x.bmp': Permission denied", {}},
      {{"fractal", "--size", "8x8", "ro/old.BMP"}, 1, "cannot write 'ro/old.BMP': Permission denied", {}},
      {{"convert", "secret.tqf", "-o", "rw"}, 1, "secret.tqf: cannot read: Permission denied", {}, none},
      {{"convert", "pic.tqf", "-o", "ro"}, 1, "cannot write ro/pic.png: Permission denied", {}, none},
      // The profile cannot be made beside the texts: they are read from the text file.
      {{"lookup", "ro/", "texts", "KEY"}, 0, "", {}, "value\n"},
      {{"text", "secret.bmp", "rw/x.bmp", "1", "2", "3", "A"}, 1, "cannot read 'secret.bmp'", {}},
      {{"fontart", "art.txt", "ro/f.bmp"}, 1, "cannot write 'ro/f.bmp'", {}},
      {{"expand", "in.bmp", "rw/x.bmp"}, 0, "", {"rw/x.bmp"}},
  };
  runPelltoolCases(cases, true);
}

}  // namespace
}  // namespace pell::test
