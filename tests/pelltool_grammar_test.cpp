// One command-line language for every pelltool command: '-' and streams as inputs, '-o -'
// and '-o FILE' as outputs, option values matched by prefix with a "did you mean", colours
// in every form, palettes known by their content, and the batch console (-q, -v, the bar).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <string>
#include <vector>

#include "pelltool/batch_console.h"
#include "test_support.h"

namespace pell::test {
namespace {

namespace fs = std::filesystem;

// Reads the file byte for byte. A file that cannot be opened gives an empty string, just as an
// empty file does, so tests check an exit code or the file's existence before they rely on the
// content.
std::string readAllOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// GoogleTest builds a new fixture object for each test, so SetUp runs again and a file left by one
// test is not an input of the next. The commands run with the test's folder as working directory
// and so take bare names, while the test process itself reaches the same files through path().
class PelltoolGrammar : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fixtures are made by the commands under test only where nothing else is checked:
    // a 24-bit picture, a TQF16 file encoded from it, and a four-colour picture.
    ASSERT_EQ(tool({"fractal", "-s", "64x40", "pic.bmp"}).exitCode, 0);
    // Encoding reads pic.bmp, so it has to follow the first command. A failed ASSERT here ends
    // SetUp, and GoogleTest then skips the test body.
    ASSERT_EQ(tool({"encode", "-q", "pic.bmp", "-o", "pic.tqf"}).exitCode, 0);
    // Depth 4 keeps this picture within 16 colours, so it can serve as a palette source where the
    // 24-bit pic.bmp is refused.
    ASSERT_EQ(tool({"fractal", "-s", "16x16", "-d", "4", "-m", "mandelbrot", "four.bmp"}).exitCode, 0);
  }
  std::string path(const std::string& name) const { return dir.file(name); }
  RunResult tool(const std::vector<std::string>& arguments) const {
    return runProgram(PELLTOOL_PATH, arguments, dir.path().string());
  }
  // A shell line in the test's folder, with "pelltool" standing for the program.
  RunResult shell(const std::string& line) const {
    // Bash is named outright because the lines use process substitution, which plain sh need not
    // have. The program becomes a shell function that passes "$@" on, so arguments keep their
    // spaces, and the exit code is that of the last command in the line.
    return runProgram("/bin/bash", {"-c", "pelltool() { \"" + std::string(PELLTOOL_PATH) + "\" \"$@\"; }; " + line},
                      dir.path().string());
  }
  TempDir dir;
};

TEST_F(PelltoolGrammar, StandardInputPipesAndProcessSubstitutionAreInputs) {
  // Bash picks the descriptor number behind <(...), so the third line has sed turn it into N
  // before the comparison. Lines ending in head compare just the first bytes of binary output.
  const struct {
    const char* line;
    const char* out;  // what standard output begins with
  } cases[] = {
      {"pelltool info - < pic.tqf", "-: TQF16 picture, "},
      {"cat pic.tqf | pelltool info /dev/stdin", "/dev/stdin: TQF16 picture, "},
      {"pelltool info <(cat pic.tqf) | sed 's/[0-9]*:/N:/'", "/dev/fd/N: TQF16 picture, "},
      {"cat pic.tqf | pelltool palette -", "GIMP Palette\nName: stdin\n"},
      {"cat pic.tqf | pelltool palette - -o - -f pal", "JASC-PAL\r\n"},
      {"cat four.bmp | pelltool expand - - | head -c 4", "\x89PNG"},
      {"cat pic.bmp | pelltool encode - -o - 2>/dev/null | pelltool info - | head -1", "-: TQF16 picture, "},
      {"cat pic.tqf | pelltool convert - -o - -t bmp 2>/dev/null | head -c 2", "BM"},
      {"pelltool convert -q <(cat pic.tqf) -o - -t gif | head -c 4", "GIF8"},
      {"pelltool convert -q <(cat pic.tqf) -o sub.bmp && head -c 2 sub.bmp", "BM"},
      {"pelltool replace-colour <(cat four.bmp) - 1 red | head -c 4", "\x89PNG"},
  };
  for (const auto& c : cases) {
    RunResult r = shell(c.line);
    // rfind with position 0 tries a match at the very start and nowhere else, so this is a prefix
    // test that does not scan the whole output. It gives 0 on a match and npos otherwise.
    EXPECT_EQ(r.out.rfind(c.out, 0), 0u) << c.line << "\n" << r.out.substr(0, 80) << "\n" << r.err;
  }
}

TEST_F(PelltoolGrammar, AStreamPastItsLimitIsCutOrRefusedAsItArrives) {
  // An endless stream: info reads a TQF16 source up to its longest useful length and stops;
  // a picture (here as a palette) is refused once it passes its limit, never held whole.
  RunResult info = shell("pelltool info /dev/zero");
  // Exit code 1 reports a source that was read and refused; the oversized palette below is a bad
  // option value and gives 2.
  EXPECT_EQ(info.exitCode, 1);
  // Its length is not known, and none is made up.
  EXPECT_EQ(info.out.rfind("/dev/zero: refused, a stream read up to 384058 bytes\n", 0), 0u) << info.out;
  RunResult json = shell("pelltool info --json /dev/zero");
  EXPECT_NE(json.out.find("\"bytes_read\":384058,\"stream_cut\":true"), std::string::npos) << json.out;
  // The closing quote belongs to the search text, so "bytes_read" does not match and just a plain
  // "bytes" field would fail the test.
  EXPECT_EQ(json.out.find("\"bytes\":"), std::string::npos) << json.out;
  // The braces join both outputs into one stream. Its first line is that of a GIMP palette, and
  // the zeros after it never end, so the command can return only by giving up at its limit.
  RunResult palette = shell("{ printf 'GIMP Palette\\n'; cat /dev/zero; } | pelltool encode pic.bmp -o x.tqf --palette -");
  EXPECT_EQ(palette.exitCode, 2);
  EXPECT_NE(palette.err.find("larger than 1 MiB"), std::string::npos) << palette.err;
  EXPECT_FALSE(fs::exists(path("x.tqf")));
}

// The cases run in order in one folder and build on each other: "there" must exist before the
// third case, and the file "e" made by the fifth is a second source for many.png after the loop.
TEST_F(PelltoolGrammar, OutputNamesFollowOneRule) {
  fs::create_directory(path("there"));
  const struct {
    std::vector<std::string> arguments;
    const char* made;  // the file that must exist afterwards
    // An empty string is a prefix of everything, so for the two encode cases only the exit code
    // and the file's existence are tested.
    const char* begins;  // its first bytes
  } cases[] = {
      {{"convert", "pic.tqf", "-o", "one.bmp"}, "one.bmp", "BM"},           // the format from the name
      {{"convert", "pic.tqf", "-o", "named", "-t", "gif"}, "named", "GIF8"},  // a file without extension
      {{"convert", "pic.tqf", "-o", "there"}, "there/pic.png", "\x89PNG"},  // an existing folder
      {{"convert", "pic.tqf", "-o", "new/"}, "new/pic.png", "\x89PNG"},     // a name ending in '/'
      {{"encode", "pic.bmp", "-o", "e"}, "e", ""},
      {{"encode", "pic.bmp", "-o", "there"}, "there/pic.tqf", ""},
  };
  for (const auto& c : cases) {
    RunResult r = tool(c.arguments);
    EXPECT_EQ(r.exitCode, 0) << c.made << "\n" << r.err;
    // This has to be an ASSERT: a missing file would read as empty, and the prefix check below
    // would then pass for the cases whose expected start is empty.
    ASSERT_TRUE(fs::is_regular_file(path(c.made))) << c.made;
    EXPECT_EQ(readAllOf(path(c.made)).rfind(c.begins, 0), 0u) << c.made;
  }
  // Several sources: a folder, whatever the name.
  ASSERT_EQ(tool({"convert", "pic.tqf", "e", "-o", "many.png"}).exitCode, 0);
  // With two sources the output must be a folder, so many.png becomes one in spite of its
  // extension and the picture keeps its own base name inside it.
  EXPECT_TRUE(fs::is_regular_file(path("many.png/pic.png")));

  // The other programs' form is refused with the way to say it, and nothing is written.
  for (const char* command : {"convert", "encode"}) {
    const std::string source = std::string(command) == "convert" ? "pic.tqf" : "pic.bmp";
    RunResult r = tool({command, source, "out.png"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find(" -o out.png"), std::string::npos) << r.err;
  }
  // The cases above wrote pic.png only inside folders, so one at the top level could come only
  // from the refused convert.
  EXPECT_FALSE(fs::exists(path("pic.png")));
}

TEST_F(PelltoolGrammar, OptionValuesTakePrefixesAndSuggestTheNearest) {
  // A prefix counts when it leaves one value: "gi" can only be gif and "ac" only act, while "jp"
  // begins both jpg and jpeg and is refused. Case is ignored, as BAY shows. An empty err is found
  // in any text, so those rows test the exit code alone.
  const struct {
    std::vector<std::string> arguments;
    int exitCode;
    const char* err;
  } cases[] = {
      {{"encode", "pic.bmp", "-o", "d.tqf", "--dither", "floyd"}, 0, ""},
      {{"encode", "pic.bmp", "-o", "d2.tqf", "--dither=BAY"}, 0, ""},
      {{"encode", "pic.bmp", "--dither", "flyod-steinberg"}, 2, "(did you mean floyd-steinberg?)"},
      {{"convert", "pic.tqf", "-t", "pgn"}, 2, "--to takes bmp, jpg, jpeg, gif, "},
      {{"convert", "pic.tqf", "-t", "pgn"}, 2, "(did you mean png?)"},
      {{"convert", "pic.tqf", "-t", "jp"}, 2, "'jp' begins more than one"},
      {{"convert", "pic.tqf", "-o", "p.bmp", "-t", "gi"}, 0, ""},
      {{"palette", "pic.tqf", "-f", "ac", "-o", "p.act"}, 0, ""},
      {{"fractal", "-m", "mandelbort", "f.bmp"}, 2, "(did you mean mandelbrot?)"},
      // Long options typed with one dash are told so, not taken letter by letter.
      {{"convert", "-quality", "80", "pic.tqf"}, 2, "-quality: a long option takes two dashes, and there is no --quality"},
      {{"encode", "-overwrite", "pic.bmp"}, 2, "-overwrite: a long option takes two dashes (--overwrite)"},
      {{"encode", "-fitt", "pic.bmp"}, 2, "-fitt: a long option takes two dashes (did you mean --fit?)"},
      // Bundled letters and a value joined to its letter are still theirs.
      {{"convert", "-qaj2", "pic.tqf", "-o", "q/"}, 0, ""},
  };
  for (const auto& c : cases) {
    RunResult r = tool(c.arguments);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.arguments[0] << " " << c.err << "\n" << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  // The -t value wins over the extension: "gi" was completed to gif, so p.bmp holds a GIF.
  EXPECT_EQ(readAllOf(path("p.bmp")).rfind("GIF8", 0), 0u);
  // An ACT file has a fixed size whatever the number of colours used: 256 entries of 3 bytes make
  // 768, and 4 bytes follow them.
  EXPECT_EQ(fs::file_size(path("p.act")), 772u);
  // The help lists the formats in the spelling the messages use.
  EXPECT_NE(tool({"convert", "--help"}).out.find("bmp jpg jpeg gif"), std::string::npos);
}

TEST_F(PelltoolGrammar, ColoursInEveryFormOneParser) {
  // The same red in each form gives the same picture; what no form takes is refused.
  std::string first;
  // The same output name is written again each time, so each drawing is read back before the next
  // command replaces it. The first one becomes the reference for the other five.
  for (const char* colour : {"ff0000", "#ff0000", "#f00", "0xFF0000", "red", "RED"}) {
    RunResult r = tool({"text", "pic.bmp", "t.bmp", "1", "1", colour, "Hi"});
    ASSERT_EQ(r.exitCode, 0) << colour << "\n" << r.err;
    const std::string drawn = readAllOf(path("t.bmp"));
    if (first.empty()) first = drawn;
    EXPECT_EQ(drawn, first) << colour;
  }
  // Without this check, six runs that drew nothing would also agree with each other.
  EXPECT_NE(first, readAllOf(path("pic.bmp")));
  // Six digits may stand without a mark, but three need the '#': "f00" is refused although
  // "ff0000" and "#f00" are taken.
  for (const char* colour : {"reed", "#ff00", "f00", "#ggg"}) {
    RunResult r = tool({"text", "pic.bmp", "t2.bmp", "1", "1", colour, "Hi"});
    EXPECT_EQ(r.exitCode, 2) << colour;
    EXPECT_NE(r.err.find("#RGB, #RRGGBB or a colour name"), std::string::npos) << r.err;
  }
  // --background keeps its index form beside the colours.
  for (const char* background : {"navy", "#fff", "7"})
    EXPECT_EQ(tool({"encode", "pic.bmp", "-o", std::string("b") + background[0] + ".tqf", "--background", background})
                  .exitCode,
              0)
        << background;
  // The 1 is a palette index, which is why this uses the picture with a palette and not pic.bmp.
  EXPECT_EQ(tool({"replace-colour", "four.bmp", "r.bmp", "1", "rebeccapurple"}).exitCode, 0);
}

TEST_F(PelltoolGrammar, TextRefusesCharactersTheFontLacks) {
  // The bytes C3 A9 decode as UTF-8 to 3 * 64 + 41 = 233, which is U+00E9, so the message can show
  // the character. A control byte, or a lead byte with nothing after it, has no character to show
  // and is told as a byte.
  const struct {
    const char* text;
    const char* err;
  } cases[] = {
      {"h\xc3\xa9llo", "no glyph for '\xc3\xa9' (U+00E9)"},
      {"tab\there", "no glyph for the byte 0x09"},
      {"cut \xc3", "no glyph for the byte 0xC3"},
  };
  for (const auto& c : cases) {
    RunResult r = tool({"text", "pic.bmp", "t.bmp", "0", "0", "red", c.text});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(path("t.bmp")));
  }
  // This must come after the loop: it writes t.bmp, whose absence the loop checks. The text
  // samples the far end of the 95 printable ASCII characters, 0x20 to 0x7E.
  EXPECT_EQ(tool({"text", "pic.bmp", "t.bmp", "0", "0", "red", "All 95: ~`{}|\\"}).exitCode, 0);
}

TEST_F(PelltoolGrammar, InfoWalksFoldersAndNamesOtherFormats) {
  fs::create_directories(path("tree/sub"));
  fs::copy_file(path("pic.tqf"), path("tree/b.tqf"));
  fs::copy_file(path("pic.tqf"), path("tree/sub/a.TQF"));
  fs::copy_file(path("pic.tqf"), path("tree/b.TQF"));  // the same base name: both told
  ASSERT_EQ(tool({"convert", "pic.tqf", "-o", "pic.png"}).exitCode, 0);
  RunResult r = tool({"info", "--json", "tree", "pic.png", "pic.bmp"});
  // Two sources that are not TQF16 are enough for exit code 1, yet the three good ones are still
  // reported in full.
  EXPECT_EQ(r.exitCode, 1);
  // The walk lists names in byte order, so "b.TQF" comes before "b.tqf" because 'T' (0x54) is less
  // than 't' (0x74). Position 0 pins it as the first line of all.
  EXPECT_EQ(r.out.find("{\"file\":\"tree/b.TQF\",\"ok\":true"), 0u) << r.out;
  EXPECT_NE(r.out.find("\n{\"file\":\"tree/b.tqf\",\"ok\":true"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n{\"file\":\"tree/sub/a.TQF\",\"ok\":true"), std::string::npos);
  // A picture of another format is named, and no size is made up for it.
  for (const char* line : {"{\"file\":\"pic.png\",\"ok\":false,\"reason\":\"a PNG picture, not TQF16\",\"bytes\":",
                           "{\"file\":\"pic.bmp\",\"ok\":false,\"reason\":\"a bitmap picture, not TQF16\",\"bytes\":"}) {
    const std::size_t at = r.out.find(line);
    ASSERT_NE(at, std::string::npos) << line << "\n" << r.out;
    // Cuts out this one line, because the lines of the good files are free to hold a width or a
    // rect.
    const std::string rest = r.out.substr(at, r.out.find('\n', at) - at);
    EXPECT_EQ(rest.find("width"), std::string::npos) << rest;
    EXPECT_EQ(rest.find("rect"), std::string::npos) << rest;
  }
  RunResult palette = tool({"palette", "pic.png"});
  EXPECT_EQ(palette.exitCode, 1);
  EXPECT_NE(palette.err.find("pic.png: a PNG picture, not TQF16"), std::string::npos) << palette.err;

  // palette walks a folder as convert does: a palette file per source, mirrored below -o.
  fs::create_directories(path("walk/sub"));
  fs::copy_file(path("pic.tqf"), path("walk/one.tqf"));
  fs::copy_file(path("pic.tqf"), path("walk/sub/two.tqf"));
  RunResult walked = tool({"palette", "-f", "pal", "walk", "-o", "pals"});
  EXPECT_EQ(walked.exitCode, 0) << walked.err;
  EXPECT_EQ(walked.out, "2 written, 0 failed, 0 skipped\n");
  // The bytes can be compared although the sources have different names because a JASC palette
  // holds no name; the GIMP form has a Name line and would differ.
  EXPECT_EQ(readAllOf(path("pals/sub/two.pal")), tool({"palette", "-f", "pal", "pic.tqf"}).out);
  EXPECT_TRUE(fs::is_regular_file(path("pals/one.pal")));
}

TEST_F(PelltoolGrammar, EncodeReadsEveryPaletteThatPaletteWrites) {
  // Each written under a name that says nothing, and through a process substitution.
  std::string reference;
  // All three files must give the same encoded bytes, so each format has to carry the same colours
  // in the same order. With dithering off and the same source picture, the palette is what could
  // make a difference.
  for (const char* format : {"gpl", "act", "pal"}) {
    ASSERT_EQ(tool({"palette", "-f", format, "pic.tqf", "-o", std::string("colours-") + format}).exitCode, 0);
    RunResult r = tool({"encode", "-q", "pic.bmp", "-o", std::string("by-") + format, "--palette",
                        std::string("colours-") + format, "--dither", "none"});
    ASSERT_EQ(r.exitCode, 0) << format << "\n" << r.err;
    const std::string file = readAllOf(path(std::string("by-") + format));
    if (reference.empty()) reference = file;
    EXPECT_EQ(file, reference) << format;
  }
  // No -f is given, so the pipe carries the GIMP form, and it must still match the reference made
  // from files.
  RunResult substituted =
      shell("pelltool encode -q pic.bmp -o by-pipe --dither none --palette <(pelltool palette pic.tqf)");
  ASSERT_EQ(substituted.exitCode, 0) << substituted.err;
  EXPECT_EQ(readAllOf(path("by-pipe")), reference);

  // A picture of at most 16 colours serves as palette: its colours are the file's.
  RunResult picture = tool({"encode", "-q", "pic.bmp", "-o", "by-picture.tqf", "--palette", "four.bmp"});
  ASSERT_EQ(picture.exitCode, 0) << picture.err;
  RunResult many = tool({"encode", "pic.bmp", "-o", "x.tqf", "--palette", "pic.bmp"});
  EXPECT_EQ(many.exitCode, 2);
  EXPECT_NE(many.err.find("pic.bmp: the picture has more than 16 colours"), std::string::npos) << many.err;
}

TEST_F(PelltoolGrammar, PaletteNamesWithLineBreaksReadBackAndWriteFailuresSayWhy) {
  const std::string name = "two\nlines.tqf";
  fs::copy_file(path("pic.tqf"), path(name));
  ASSERT_EQ(tool({"palette", name, "-o", "broken.gpl"}).exitCode, 0);
  // A raw line break would split the name and leave "lines" as a line of its own in the palette,
  // so it is written as '?'. The encode below proves that the file can be read back.
  EXPECT_NE(readAllOf(path("broken.gpl")).find("Name: two?lines\n"), std::string::npos);
  EXPECT_EQ(tool({"encode", "-q", "pic.bmp", "-o", "x.tqf", "--palette", "broken.gpl"}).exitCode, 0);

  // A missing parent folder is not created for a plain file name. The command line itself is
  // valid, so the failure to write gives 1 and not 2.
  RunResult r = tool({"palette", "pic.tqf", "-o", "missing/folder/p.gpl"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("cannot write 'missing/folder/p.gpl': the folder does not exist"), std::string::npos) << r.err;
}

TEST_F(PelltoolGrammar, BatchLinesComeInPlanOrderAndQuietSaysNothing) {
  fs::create_directories(path("many"));
  // Makes pa.bmp to pl.bmp, whose alphabetical order is also the order expected in the output.
  for (int i = 0; i < 12; ++i) fs::copy_file(path("pic.bmp"), path("many/p" + std::string(1, char('a' + i)) + ".bmp"));
  // With -j 4 the files may finish in any order, so matching the whole text shows that lines are
  // held back until their turn.
  RunResult verbose = tool({"encode", "-v", "-j", "4", "many", "-o", "out"});
  ASSERT_EQ(verbose.exitCode, 0) << verbose.err;
  std::string expected;
  for (int i = 0; i < 12; ++i) {
    const std::string letter(1, char('a' + i));
    expected += "many/p" + letter + ".bmp -> out/p" + letter + ".tqf\n";
  }
  EXPECT_EQ(verbose.out, expected + "12 encoded, 0 failed, 0 skipped\n");

  // The third command repeats the first into the same folder, so the files already there are
  // skipped; even that must not be told under -q.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"encode", "-q", "many", "-o", "quiet"},
        std::vector<std::string>{"convert", "-q", "pic.tqf", "-o", "quiet.png"},
        std::vector<std::string>{"encode", "-q", "many", "-o", "quiet"}}) {  // all skipped
    RunResult r = tool(arguments);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "") << arguments[0];
  }
}

// The folder below `root` reached by `levels` long names, opened through descriptors only.
int openDeepFolder(const std::string& root, int levels, bool make) {
  // Each step opens a single name relative to the folder before it, so no path handed to the
  // system grows with the depth. The caller owns the returned descriptor and must close it; a
  // failure at any level gives a negative value.
  int folder = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
  for (int level = 0; level < levels && folder >= 0; ++level) {
    const std::string name = std::string(70, 'e') + std::to_string(level % 10);
    // The result is not looked at, because a folder that could not be made shows up as a failed
    // openat on the next line.
    if (make) ::mkdirat(folder, name.c_str(), 0755);
    const int next = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(folder);
    // The parent is already closed here, so one descriptor is held at a time. A negative value
    // ends the loop and is what the caller gets.
    folder = next;
  }
  return folder;
}

TEST_F(PelltoolGrammar, EncodeTakesTreesDeeperThanThePathLimit) {
  const int levels = 80;
  // Each level adds 70 letters, a digit and a slash, 72 characters, so 80 levels make 5760, above
  // the usual limit of 4096. The 80 is written out again here and has to change together with
  // levels.
  static_assert(80 * 72 > PATH_MAX);
  ASSERT_EQ(tool({"encode", "-q", "four.bmp", "-o", "reference.tqf"}).exitCode, 0);
  const std::string picture = readAllOf(path("four.bmp"));
  fs::create_directory(path("tree"));
  int folder = openDeepFolder(path("tree"), levels, true);
  ASSERT_GE(folder, 0);
  int file = ::openat(folder, "deep.bmp", O_WRONLY | O_CREAT, 0644);
  ASSERT_EQ(::write(file, picture.data(), picture.size()), static_cast<ssize_t>(picture.size()));
  ::close(file);
  ::close(folder);

  RunResult r = tool({"encode", "tree", "-o", "out"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "1 encoded, 0 failed, 0 skipped\n");
  // The output mirrors the source tree, so the same names lead down to it. Nothing is created this
  // time, and a level that encode left out makes the ASSERT below fail.
  folder = openDeepFolder(path("out"), levels, false);
  ASSERT_GE(folder, 0);
  std::string encoded;
  char buffer[4096];
  file = ::openat(folder, "deep.tqf", O_RDONLY);
  // Reads until the end of the file or an error. If the file could not be opened, encoded stays
  // empty and the comparison with the reference fails.
  for (ssize_t got; file >= 0 && (got = ::read(file, buffer, sizeof buffer)) > 0;) encoded.append(buffer, got);
  if (file >= 0) ::close(file);
  ::close(folder);
  EXPECT_EQ(encoded, readAllOf(path("reference.tqf")));
}

TEST_F(PelltoolGrammar, CompletionOffersOptionsTheirValuesAndTheRightOperands) {
  fs::create_directory(path("folder"));
  // An empty file will do: completion offers it for its extension, whose case does not matter,
  // while y.txt must not be offered.
  std::ofstream(path("x.TQF")) << "";
  std::ofstream(path("y.txt")) << "";
  const std::string completion = dataPath("../../tools/pelltool/pelltool.bash-completion");
  // Bash splits words at '=' by default, so "--to=" followed by nothing arrives as "--to", "=" and
  // an empty word, as in the second case.
  const struct {
    std::vector<std::string> words;  // after the program; the last is the word completed
    const char* offered;
  } cases[] = {
      {{"conv"}, "convert"},
      {{"convert", "--to", "=", ""}, "bmp jpg jpeg gif rgb cgd cgx blk ipf ipq png"},
      {{"convert", "--to=jp"}, "--to=jpg --to=jpeg"},
      {{"convert", "-t", "g"}, "gif"},
      {{"encode", "--dither", "f"}, "floyd-steinberg"},
      {{"encode", "--di"}, "--dither="},
      {{"fractal", "--depth", ""}, "4 8 24"},
      {{"fractal", "-m", "m"}, "mandelbrot"},
      {{"palette", "-f", ""}, "gpl act pal"},
      {{"fractal", "-s", "6"}, "640x400 64x64"},
      {{"convert", "-q", ""}, "folder pic.tqf x.TQF"},
      {{"info", "x"}, "x.TQF"},
  };
  for (const auto& c : cases) {
    std::string words;
    for (const std::string& word : std::vector<std::string>{PELLTOOL_PATH})
      words.append(1, '\'').append(word).append(1, '\'');
    // The quotes keep an empty word as an element of its own; unquoted it would vanish, and
    // COMP_CWORD would point past the end of the array.
    for (const std::string& word : c.words) words.append(" '").append(word).append(1, '\'');
    // Word 0 is the program, so the last word has the index c.words.size(): "convert -t g" gives
    // 3. The C locale makes sort compare bytes, as std::sort does on the expected words below. The
    // completion function is called directly, without an interactive shell.
    const std::string script = "export LC_ALL=C; source '" + completion + "'; COMP_WORDS=(" + words + "); COMP_CWORD=" +
                               std::to_string(c.words.size()) +
                               "; _pelltool; printf '%s\\n' \"${COMPREPLY[@]}\" | sort | tr '\\n' ' '";
    RunResult r = runProgram("/bin/bash", {"-c", script}, dir.path().string());
    std::string expected = c.offered;
    std::vector<std::string> sorted;
    for (std::size_t at = 0; at < expected.size();) {
      std::size_t end = expected.find(' ', at);
      if (end == std::string::npos) end = expected.size();
      sorted.push_back(expected.substr(at, end - at));
      at = end + 1;
    }
    std::sort(sorted.begin(), sorted.end());
    std::string joined;
    // The space after each word, the last one included, matches what tr makes of the line breaks.
    for (const std::string& word : sorted) joined += word + " ";
    EXPECT_EQ(r.out, joined) << c.words.back() << "\n" << r.err;
  }
}

TEST(BatchProgress, FitsEveryWidthAndShowsNoRateTooEarly) {
  for (int columns = 1; columns <= 100; ++columns) {
    const std::string line = progressLine(123, 4567, 12.5, columns);
    // The line must stay at least one column short of the width, so with one column it has to be
    // empty.
    EXPECT_LT(static_cast<int>(line.size()), std::max(columns, 1)) << columns << ": " << line;
  }
  // One file after a millisecond would work out as 1000 per second, which says nothing yet, so no
  // rate is shown.
  EXPECT_EQ(progressLine(1, 1, 0.001, 80).find("/s"), std::string::npos);
  EXPECT_EQ(progressLine(3, 10, 0.0, 12), "3/10");
  // 5 files in 2.0 seconds are 2.5 per second, and the 5 left take 2 seconds more. The bar fills 7
  // of its 14 cells, and the whole line is 39 characters, one less than the 40 columns.
  EXPECT_EQ(progressLine(5, 10, 2.0, 40), "[#######.......] 5/10  2.5/s  0:02 left");
  // At 20 columns the rate and the time left are dropped and the bar takes the room: 12 cells, 6
  // of them filled, in a line of 19 characters.
  EXPECT_EQ(progressLine(5, 10, 2.0, 20), "[######......] 5/10");
}

}  // namespace
}  // namespace pell::test
