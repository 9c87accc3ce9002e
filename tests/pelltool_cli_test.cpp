// pelltool's command line as users of other tools expect it: the usual option forms, help
// and version anywhere, "did you mean", usage errors on the error stream; standard output
// checked for every command that prints; and the info and palette commands.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mini_json.h"
#include "pell/decode/cores.h"
#include "pell/decode/tqf16/inspect.h"
#include "pell/decode/tqf16_decoder.h"
#include "pell/platform/le_bytes.h"
#include "pell/services/image_formats.h"
#include "test_support.h"

namespace pell::test {
namespace {

namespace fs = std::filesystem;

RunResult pelltool(const std::vector<std::string>& arguments, const std::string& folder = "") {
  return runProgram(PELLTOOL_PATH, arguments, folder);
}

std::string lowerExtension(const char* extension) {
  std::string text = extension + 1;
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

TEST(PelltoolCommandLine, HelpVersionAndTheCommandList) {
  RunResult bare = pelltool({});
  EXPECT_EQ(bare.exitCode, 0);
  EXPECT_EQ(bare.err, "");
  for (const char* command : {"convert", "info", "palette", "fractal", "expand", "replace-colour", "lookup",
                              "text", "fontgen", "fontart"})
    EXPECT_NE(bare.out.find("\n  " + std::string(command) + " "), std::string::npos) << command;
  EXPECT_EQ(pelltool({"--help"}).out, bare.out);

  // The first line as it always was; the second names the cores this run uses, the same as
  // the tests' own process (both take PELL_CPU).
  const std::string core = coreName(activeCore());
  const std::string version = std::string("pelltool ") + PELL_PROJECT_VERSION + "\n" +
                              "cores: decoder " + core + ", merge " + core + "\n";
  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {"--version"}, {"convert", "--version"}, {"info", "x.tqf", "--version"}}) {
    RunResult r = pelltool(arguments);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, version);
  }

  // -h or --help anywhere before "--", whatever else is on the line.
  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {"convert", "--help"}, {"convert", "a.tqf", "--help"}, {"convert", "-qh"}, {"convert", "--to=bmp", "-h"}}) {
    RunResult r = pelltool(arguments);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.rfind("Usage: pelltool convert [OPTION]... SOURCE...\n", 0), 0u) << r.out;
  }
  // Every option with its default, and every format of the table that pelltool writes.
  std::string help = pelltool({"convert", "--help"}).out;
  for (const char* option : {"-o, --output=DIR", "--flat", "-t, --to=EXT", "--overwrite", "-a, --aspect",
                             "--full-range", "-j, --jobs=N", "-q, --quiet", "-v, --verbose", "-h, --help",
                             "--version", "(default: png)", "(default: one per core)"})
    EXPECT_NE(help.find(option), std::string::npos) << option;
  for (const ImageFormat& format : kImageFormats) {
    if ((format.programs & kOfferedByPelltool) == 0) continue;
    EXPECT_NE(help.find(" " + lowerExtension(format.extension)), std::string::npos) << format.extension;
    EXPECT_NE(pelltool({"fractal", "-h"}).out.find(" " + lowerExtension(format.extension)), std::string::npos);
  }
  for (const char* option : {"--mode=MODE", "(default: julia)", "(default: 640x400)", "(default: 24)"})
    EXPECT_NE(pelltool({"fractal", "--help"}).out.find(option), std::string::npos) << option;
}

TEST(PelltoolCommandLine, UsageErrorsGoToTheErrorStreamWithExitCode2) {
  const struct {
    std::vector<std::string> arguments;
    const char* message;
  } cases[] = {
      {{"convrt", "a.tqf"}, "pelltool: 'convrt' is not a command; did you mean 'convert'?\n"},
      {{"pallete"}, "did you mean 'palette'?"},
      {{"zzz"}, "pelltool: 'zzz' is not a command\n"},
      {{"-x"}, "pelltool: unknown option -x"},
      {{"convert", "a.tqf", "--ovrwrite"}, "pelltool convert: unknown option --ovrwrite (did you mean --overwrite?)\n"},
      {{"convert", "a.tqf", "--to"}, "pelltool convert: --to needs a value (EXT)\n"},
      {{"convert", "a.tqf", "-j"}, "pelltool convert: -j needs a value (N)\n"},
      {{"convert", "a.tqf", "--overwrite=yes"}, "pelltool convert: option --overwrite takes no value\n"},
      {{"convert", "a.tqf", "-Z"}, "pelltool convert: unknown option -Z\n"},
      {{"convert", "a.tqf", "-q", "-v"}, "-q and -v do not go together"},
      {{"fractal", "--depth=16", "f.bmp"}, "the depth is 4, 8 or 24 bits"},
      {{"info"}, "name at least one TQF16 file"},
      {{"palette", "a.tqf", "--format=png"}, "--format takes gpl, act or pal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    RunResult r = pelltool(c.arguments);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--help"), std::string::npos) << r.err;
  }
}

// --opt=value and --opt value, bundled short options, -xVALUE, prefixes of long names,
// options after the operands, and "--" before operands that look like options.
TEST(PelltoolCommandLine, TakesTheUsualOptionForms) {
  TempDir dir;
  fs::copy_file(dataPath("conformance/plane_copies_and_mask.tqf"), dir.file("a.tqf"));
  fs::copy_file(dataPath("conformance/plane_copies_and_mask.tqf"), dir.file("-b.tqf"));
  const struct {
    std::vector<std::string> arguments;
    const char* written;
  } cases[] = {
      {{"convert", "--to=bmp", "a.tqf"}, "a.bmp"},
      {{"convert", "a.tqf", "--to", "gif"}, "a.gif"},
      {{"convert", "-aqj2", "-tbmp", "-ostretched/", "a.tqf"}, "stretched/a.bmp"},
      {{"convert", "--over", "--to", "jpg", "a.tqf"}, "a.jpg"},
      {{"convert", "--output=o1/", "a.tqf"}, "o1/a.png"},
      {{"convert", "-oo2", "a.tqf"}, "o2"},  // one picture: the file it names
      {{"convert", "--", "-b.tqf"}, "-b.png"},
      {{"fractal", "-s8x8", "-d", "4", "--mode=mandelbrot", "f.bmp"}, "f.bmp"},
      {{"text", "f.bmp", "t.bmp", "-2", "-3", "1", "A"}, "t.bmp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    RunResult r = pelltool(c.arguments, dir.path().string());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir.file(c.written)));
  }
  // The bundle -aqj2 stretched the picture.
  EXPECT_EQ(readWithPillow(dir.file("a.bmp")).height, 60);
  EXPECT_EQ(readWithPillow(dir.file("stretched/a.bmp")).height, 72);
}

// Whatever a command prints, a lost standard output is a failure with its reason.
TEST(PelltoolCommandLine, StandardOutputThatCannotBeWrittenIsAnError) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  TempDir dir;
  fs::copy_file(dataPath("conformance/full_screen.tqf"), dir.file("a.tqf"));
  fs::create_directory(dir.file("texts"));
  std::ofstream(dir.file("texts/MSG.TXT")) << "[GREETING]\r\nHello there\r\n";
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--help"},
      {"--version"},
      {"convert", "--help"},
      {"info", "--version"},
      {"convert", "a.tqf", "--to", "bmp"},
      {"convert", "a.tqf", "-o", "-"},
      {"info", "a.tqf"},
      {"info", "--json", "a.tqf"},
      {"palette", "a.tqf"},
      {"lookup", "texts/", "MSG", "greeting"},
      {"fontgen", std::string(PELL_SOURCE_DIR) + "/extras/font/font8x14.bmp"},
  };
  for (const auto& arguments : cases) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    RunOptions options;
    options.workingDirectory = dir.path().string();
    options.standardOutput = "/dev/full";
    RunResult r = runProgram(PELLTOOL_PATH, arguments, options);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("cannot write standard output: No space left on device"), std::string::npos) << r.err;
  }
}

Json fixtureJson(const std::string& name) {
  std::ifstream in(dataPath("conformance/" + name + ".json"));
  std::stringstream text;
  text << in.rdbuf();
  return Json::parse(text.str());
}

// Names that are not UTF-8, in each ill-formed way, still give lines that a strict reader
// takes: every byte outside a well-formed sequence becomes U+FFFD; well-formed names pass.
TEST(PelltoolInfo, JsonNamesAreAlwaysWellFormedUtf8) {
  TempDir dir;
  const std::string kReplacement = "\xEF\xBF\xBD";
  const struct {
    std::string name;
    int replaced;  // bytes that become U+FFFD; 0: the name passes as it is
  } cases[] = {
      {"caf\xC3\xA9", 0},       {"last\xF4\x8F\xBF\xBF", 0}, {"overlong\xC0\xAF", 2},
      {"overlong\xE0\x80\xAF", 3}, {"overlong\xF0\x80\x80\xAF", 4}, {"surrogate\xED\xA0\x80", 3},
      {"past\xF4\x90\x80\x80", 4}, {"lead\xF5\x80", 2},         {"lead\xFF", 1},
      {"cut\xE2\x82", 2},
  };
  std::vector<std::string> arguments = {"info", "--json"};
  for (const auto& c : cases) {
    fs::copy_file(dataPath("conformance/full_screen.tqf"), dir.file(c.name));
    arguments.push_back(dir.file(c.name));
  }
  RunResult r = pelltool(arguments);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::istringstream in(r.out);
  for (const auto& c : cases) {
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    std::string shown = dir.file(c.name);
    if (c.replaced > 0) {
      shown.resize(shown.size() - static_cast<std::size_t>(c.replaced));
      for (int k = 0; k < c.replaced; ++k) shown += kReplacement;
    }
    EXPECT_EQ(Json::parse(line)["file"].text, shown);
  }
  // A reader that is not ours, strict about UTF-8 and JSON.
  std::ofstream(dir.file("lines.json"), std::ios::binary) << r.out;
  RunResult strict = runProgram("/usr/bin/python3",
                                {"-c",
                                 "import json, sys\n"
                                 "for line in open(sys.argv[1], encoding='utf-8', errors='strict'):\n"
                                 "    json.loads(line)\n",
                                 dir.file("lines.json")},
                                RunOptions{});
  EXPECT_EQ(strict.exitCode, 0) << strict.err;
}

// info against the fixtures' own descriptions: sizes, palette, code counts, clipped
// runs and trailing bytes, and the reason of a refusal.
TEST(PelltoolInfo, TellsWhatTheFixturesHold) {
  const char* names[] = {"full_screen", "plane_copies_and_mask", "copy_left_at_column_0_line_0",
                         "runs_past_the_picture", "truncated", "rect_past_the_screen"};
  std::vector<std::string> arguments = {"info", "--json"};
  for (const char* name : names) arguments.push_back(dataPath(std::string("conformance/") + name + ".tqf"));
  arguments.push_back(dataPath("conformance/absent.tqf"));
  RunResult r = pelltool(arguments);
  EXPECT_EQ(r.exitCode, 1);
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), std::size(names) + 1) << r.out;
  for (std::size_t i = 0; i < std::size(names); ++i) {
    SCOPED_TRACE(names[i]);
    Json expected = fixtureJson(names[i]);
    Json got = Json::parse(lines[i]);
    EXPECT_EQ(got["file"].text, arguments[2 + i]);
    EXPECT_EQ(got["ok"].boolean, expected["expect_exit"].number == 0);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(got["rect"][k].number, expected["rect"][k].number);
    EXPECT_EQ(got["palette"].items.size(), 16u);
    if (!got["ok"].boolean) {
      EXPECT_FALSE(got["reason"].text.empty());
      continue;
    }
    EXPECT_EQ(got["width"].number, expected["width"].number);
    EXPECT_EQ(got["height"].number, expected["height"].number);
    for (int e = 0; e < 16; ++e) {
      // The fixture holds the colours the converter gives: levels times 16.
      const Json& bgr = expected["palette_bgr"][e];
      EXPECT_EQ(got["palette"][e][0].number * 16, bgr[2].number);
      EXPECT_EQ(got["palette"][e][1].number * 16, bgr[1].number);
      EXPECT_EQ(got["palette"][e][2].number * 16, bgr[0].number);
    }
    for (const auto& [code, count] : expected["codes"].fields) {
      std::string key = code == "literal" ? code : code.substr(2);
      EXPECT_EQ(got["codes"][key].number, count.number) << code;
    }
    EXPECT_EQ(got["trailing_bytes"].number, expected["trailing_bytes"].number);
    EXPECT_EQ(got["clipped_runs"].number > 0, std::string(names[i]) == "runs_past_the_picture");
  }
  Json absent = Json::parse(lines.back());
  EXPECT_FALSE(absent["ok"].boolean);
  EXPECT_EQ(absent["reason"].text, "cannot read: No such file or directory");

  RunResult text = pelltool({"info", dataPath("conformance/truncated.tqf")});
  EXPECT_EQ(text.exitCode, 1);
  EXPECT_NE(text.out.find("refused: the code stream ends before the last plane column is complete"),
            std::string::npos)
      << text.out;
}

// The inspection follows the decoder's rules: it passes exactly the files, and every prefix
// of them, that decodeSource decodes.
TEST(PelltoolInfo, InspectionAgreesWithTheDecoder) {
  for (const char* name : {"full_screen", "plane_copies_and_mask", "runs_past_the_picture", "truncated"}) {
    std::vector<uint8_t> bytes = readBytes(dataPath(std::string("conformance/") + name + ".tqf"));
    // Every prefix of the small files; of the large one, a spread of them and its last bytes.
    const std::size_t step = std::max<std::size_t>(1, bytes.size() / 400);
    for (std::size_t length = 0; length <= bytes.size(); length += length + 64 >= bytes.size() ? 1 : step) {
      SourceKind kind;
      DecodedPlanesOwner planes(decodeSource(bytes.data(), static_cast<uint32_t>(length), &kind, nullptr));
      Tqf16Report report = inspectTqf16(bytes.data(), length);
      ASSERT_EQ(report.decodable, planes != nullptr) << name << " cut at " << length;
    }
  }
}

TEST(PelltoolPalette, WritesGimpAdobeAndJascPalettes) {
  TempDir dir;
  const std::string source = dataPath("conformance/full_screen.tqf");
  std::vector<uint8_t> tqf = readBytes(source);
  auto level = [&](int entry, int channel) {  // red, green, blue from the file's blue, red, green
    static const int offset[3] = {1, 2, 0};
    return tqf[10 + 3 * entry + offset[channel]] & 0x0F;  // only the low nibble counts
  };

  RunResult gpl = pelltool({"palette", source});
  ASSERT_EQ(gpl.exitCode, 0) << gpl.err;
  EXPECT_EQ(gpl.out.rfind("GIMP Palette\nName: full_screen\nColumns: 16\n#\n", 0), 0u) << gpl.out;
  char line[64];
  std::snprintf(line, sizeof line, "%3d %3d %3d\tIndex 15\n", level(15, 0) * 16, level(15, 1) * 16, level(15, 2) * 16);
  EXPECT_NE(gpl.out.find(line), std::string::npos) << gpl.out;

  RunResult act = pelltool({"palette", source, "-f", "act", "-o", dir.file("p.act"), "--full-range"});
  ASSERT_EQ(act.exitCode, 0) << act.err;
  std::vector<uint8_t> table = readBytes(dir.file("p.act"));
  ASSERT_EQ(table.size(), 772u);
  for (int e = 0; e < 16; ++e)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(table[3 * e + c], level(e, c) * 17) << e << " " << c;
  EXPECT_EQ(std::vector<uint8_t>(table.begin() + 768, table.end()), std::vector<uint8_t>({0, 16, 0xFF, 0xFF}));

  RunResult pal = pelltool({"palette", "--format=pal", source});
  ASSERT_EQ(pal.exitCode, 0);
  EXPECT_EQ(pal.out.rfind("JASC-PAL\r\n0100\r\n16\r\n", 0), 0u);
  EXPECT_EQ(std::count(pal.out.begin(), pal.out.end(), '\n'), 19);

  // Any 58 bytes are a header, but a palette comes only from a file that info takes.
  RunResult shortFile = pelltool({"palette", dataPath("conformance/MANIFEST.txt")});
  EXPECT_EQ(shortFile.exitCode, 1);
  EXPECT_EQ(shortFile.out, "");
  writeBytes(dir.file("tiny.tqf"), {1, 2, 3});
  RunResult tiny = pelltool({"palette", dir.file("tiny.tqf")});
  EXPECT_EQ(tiny.exitCode, 1);
  EXPECT_NE(tiny.err.find("shorter than the 58-byte header"), std::string::npos);
}

}  // namespace
}  // namespace pell::test
