// The profile store: bytes survive, the file stays readable, writes are atomic and shared
// safely between processes, and the parser survives any input.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "pell/platform/profile.h"
#include "test_support.h"

namespace pell::test {
namespace {

// length goes in as the buffer's capacity and comes back as the number of bytes delivered, to
// which the text is then cut. A failed call has to set it to 0, or 4096 zero bytes would be
// returned. Values past 4096 bytes would come back cut.
std::string queryText(ProfileHandle profile, const std::string& application,
                      const std::string& entry, uint32_t* result = nullptr) {
  std::string buffer(4096, '\0');
  auto length = static_cast<uint32_t>(buffer.size());
  uint32_t code = queryProfileData(profile, application.c_str(), entry.c_str(), buffer.data(),
                                   &length);
  if (result != nullptr) *result = code;
  buffer.resize(length);
  return buffer;
}

// The value travels with its length and may hold zero bytes. Names go as C strings and end at the
// first zero byte, so the entry "nul\0in" is both stored and looked up as "nul".
uint32_t writeText(ProfileHandle profile, const std::string& application,
                   const std::string& entry, const std::string& value) {
  return writeProfileData(profile, application.c_str(), entry.c_str(), value.data(),
                          static_cast<uint32_t>(value.size()));
}

TEST(Profile, OpeningCreatesAnEmptyFileAndRefusesWhatIsNoFile) {
  TempDir dir;
  std::string path = dir.file("APP.INI");
  ProfileHandle profile = openProfile(path.c_str());
  ASSERT_NE(profile, kNoProfile);
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
  uint32_t result = 0;
  // A missing entry gives code 1 and no bytes, which sets it apart from an entry stored with an
  // empty value, where the code is 0.
  EXPECT_EQ(queryText(profile, "A", "B", &result), "");
  EXPECT_EQ(result, 1u);
  EXPECT_EQ(closeProfile(profile), 0u);
  // The first close ends the handle, so a second one is reported as an error.
  EXPECT_EQ(closeProfile(profile), 1u);

  // A folder stands where the file should be, then a file is asked for in a folder that does not
  // exist, then the path is empty.
  std::filesystem::create_directory(dir.file("DIR.INI"));
  for (const std::string& bad : {dir.file("DIR.INI"), dir.file("missing/APP.INI"), std::string()})
    EXPECT_EQ(openProfile(bad.c_str()), kNoProfile) << bad;
  EXPECT_EQ(openProfile(nullptr), kNoProfile);
  EXPECT_EQ(writeText(kNoProfile, "A", "B", "x"), 1u);
  EXPECT_EQ(queryText(kNoProfile, "A", "B", &result), "");
  EXPECT_EQ(result, 1u);
}

TEST(Profile, AnyBytesSurviveInNamesAndValues) {
  struct Case {
    std::string application, entry, value;
  };
  // Each case holds something the file format uses itself: brackets, '=', line ends, '%', comment
  // signs, blanks at the edges, or bytes outside plain text. The text "%41" must come back as it
  // is and not as "A", so '%' needs escaping as well.
  const std::vector<Case> cases = {
      {"GREETING", "STR", "Hello there"},
      {"GREETING", "LEN", std::string("\x0B\x00\x00\x00", 4)},
      {"A]B", "E=F", "value=with=equals"},
      {"[X]", "[Y]", "[Z]"},
      {"line\nbreak", "cr\rlf\n", "two\r\nlines\n"},
      {"100%", "%41", "%%41%"},
      {" blanks ", " e ", "  value  "},
      {";comment", "#hash", ";#"},
      {"", "", ""},
      {"high\xE9\xFF", std::string("nul\0in", 6), std::string("\0\x01\x7F\x80\xFF", 5)},
  };
  TempDir dir;
  std::string path = dir.file("BYTES.INI");
  ProfileHandle writer = openProfile(path.c_str());
  for (const Case& c : cases) ASSERT_EQ(writeText(writer, c.application, c.entry, c.value), 0u);
  closeProfile(writer);

  // Reading goes through a new handle, opened after the writer is closed.
  ProfileHandle reader = openProfile(path.c_str());
  for (const Case& c : cases) {
    uint32_t result = 1;
    EXPECT_EQ(queryText(reader, c.application, c.entry, &result), c.value) << c.application;
    EXPECT_EQ(result, 0u);
  }
  closeProfile(reader);

  // Readable by a person: plain texts stay plain, everything else is escaped.
  std::vector<uint8_t> bytes = readBytes(path);
  std::string text(bytes.begin(), bytes.end());
  // LEN was written after STR but stands before it, so entries are in name order and not in the
  // order of writing.
  EXPECT_NE(text.find("[GREETING]\nLEN=%0B%00%00%00\nSTR=Hello there\n"), std::string::npos)
      << text;
  // ']' is escaped in a section name and '=' in an entry name, as they would end the name there.
  // In a value '=' stays plain, since the first one on the line has already split it.
  EXPECT_NE(text.find("[A%5DB]\nE%3DF=value=with=equals\n"), std::string::npos) << text;
  ProfileData parsed;
  // Starting at 99 shows that the parser really stores 0 here.
  std::size_t skipped = 99;
  ASSERT_TRUE(parseProfileText(text.data(), text.size(), &parsed, &skipped));
  EXPECT_EQ(skipped, 0u);
  EXPECT_EQ(parsed.size(), 9u);  // GREETING holds two entries
}

TEST(Profile, QueryCutsToTheBufferAndReportsWhatWasDelivered) {
  TempDir dir;
  std::string path = dir.file("Q.INI");
  ProfileHandle profile = openProfile(path.c_str());
  ASSERT_EQ(writeText(profile, "APP", "KEY", "abcdef"), 0u);
  // The marks show how far the call writes: with length 3 the fourth byte is still '#', so no
  // terminator is added. Cutting a value still counts as success.
  char buffer[8] = "#######";
  uint32_t length = 3;
  EXPECT_EQ(queryProfileData(profile, "APP", "KEY", buffer, &length), 0u);
  EXPECT_EQ(length, 3u);
  EXPECT_EQ(std::string(buffer, 7), "abc####");
  length = 0;
  // A length of 0 with no buffer asks for the size: the call succeeds and sets length to the full
  // 6 bytes.
  EXPECT_EQ(queryProfileData(profile, "APP", "KEY", nullptr, &length), 0u);
  EXPECT_EQ(length, 6u);
  // Overwriting an entry keeps one copy of it.
  ASSERT_EQ(writeText(profile, "APP", "KEY", "xy"), 0u);
  EXPECT_EQ(queryText(profile, "APP", "KEY"), "xy");
  closeProfile(profile);
  // Nothing but the profile is left in the folder: temporary files are renamed or removed.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"Q.INI"});
}

TEST(Profile, HandlesOnTheSameFileSeeEachOthersWrites) {
  TempDir dir;
  std::string path = dir.file("SHARED.INI");
  ProfileHandle first = openProfile(path.c_str());
  ProfileHandle second = openProfile(path.c_str());
  ASSERT_EQ(writeText(first, "A", "ONE", "1"), 0u);
  EXPECT_EQ(queryText(second, "A", "ONE"), "1");
  // The second handle must build on what the first one wrote. If it wrote out an older copy of the
  // file, ONE would be lost, which the last query would show.
  ASSERT_EQ(writeText(second, "A", "TWO", "2"), 0u);
  EXPECT_EQ(queryText(first, "A", "TWO"), "2");
  EXPECT_EQ(queryText(first, "A", "ONE"), "1");
  closeProfile(first);
  closeProfile(second);
}

TEST(Profile, AFileWithLinesItCannotReadIsNeverRewritten) {
  TempDir dir;
  std::string path = dir.file("FOREIGN.INI");
  const std::string foreign = "[APP]\nKEY=value\nthis line has no equals sign\n";
  writeBytes(path, std::vector<uint8_t>(foreign.begin(), foreign.end()));
  ProfileHandle profile = openProfile(path.c_str());
  ASSERT_NE(profile, kNoProfile);
  EXPECT_EQ(queryText(profile, "APP", "KEY"), "value");
  // The write is refused because a rewrite would drop the line that cannot be parsed. Reading the
  // entries that can be parsed still works.
  EXPECT_EQ(writeText(profile, "APP", "NEW", "x"), 1u);
  closeProfile(profile);
  std::vector<uint8_t> after = readBytes(path);
  EXPECT_EQ(std::string(after.begin(), after.end()), foreign);
}

// Half of each process's keys go into a section both share, half into one of its own.
std::string raceApplication(int child, int i) {
  return i % 2 == 0 ? std::string("SHARED") : std::string("CHILD") + char('0' + child);
}
// The child number in the key keeps the two processes from writing the same entry in the shared
// section: child 0 writes K0_4 there and child 1 writes K1_4.
std::string raceKey(int child, int i) {
  std::string key = "K";
  key += std::to_string(child);
  key += '_';
  key += std::to_string(i);
  return key;
}

TEST(Profile, TwoProcessesWritingAtOnceLoseNothing) {
  TempDir dir;
  std::string path = dir.file("RACE.INI");
  constexpr int kKeysEach = 60;
  // The pipe holds both children back until they exist, so that their writes overlap. A read on it
  // returns once no process has the write end open, so each child has to close its own copy first
  // or it would wait for itself.
  int gate[2];
  ASSERT_EQ(::pipe(gate), 0);
  std::vector<pid_t> children;
  for (int child = 0; child < 2; ++child) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(gate[1]);
      char go;
      (void)!::read(gate[0], &go, 1);  // returns when the parent closes the gate
      // Opened after the fork, so each process has a handle of its own and the two meet only in
      // the file.
      ProfileHandle profile = openProfile(path.c_str());
      int failures = profile == kNoProfile ? 1 : 0;
      for (int i = 0; i < kKeysEach; ++i) {
        std::string key = raceKey(child, i);
        failures += writeText(profile, raceApplication(child, i), key, "value " + key) != 0;
      }
      // _exit ends the child at once, so it neither goes on with the rest of the test nor runs
      // exit handlers inherited from the parent.
      closeProfile(profile);
      ::_exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  ::close(gate[0]);
  ::close(gate[1]);
  // Both children must be finished before the file is checked. A nonzero exit status means that
  // opening or at least one write failed.
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  ProfileHandle profile = openProfile(path.c_str());
  // All 120 entries are looked up: 60 in SHARED, 30 from each child, and 30 in each child's own
  // section. A writer that overwrote the other's changes would leave gaps.
  for (int child = 0; child < 2; ++child) {
    for (int i = 0; i < kKeysEach; ++i) {
      std::string key = raceKey(child, i);
      EXPECT_EQ(queryText(profile, raceApplication(child, i), key), "value " + key);
    }
  }
  closeProfile(profile);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"RACE.INI"});
}

TEST(Profile, ParserSkipsWhatItCannotRead) {
  struct Case {
    std::string text;
    std::size_t skipped;
    std::size_t applications;
  };
  // Blank lines and comments do not count as skipped. An entry under a broken section header does,
  // so "[%ZZ]" costs two lines. Empty names are valid, which the round trip of an empty
  // application and entry needs, and so are raw zero bytes. The last line may lack its line end.
  const std::vector<Case> cases = {
      {"", 0, 0},
      {"KEY=before any section\n[A]\nK=v\n", 1, 1},
      {"[A]\r\nK=v\r\n; note\r\n# note\r\n\r\n", 0, 1},
      {"[unterminated\nK=v\n", 2, 0},  // the entry has no valid section
      {"[A]\nno equals\n", 1, 1},
      {"[A]\nK=%4\nL=%G0\nM=%41\n", 2, 1},
      {"[%ZZ]\nK=v\n[B]\nK=v\n", 2, 1},
      {"[]\n=\n", 0, 1},
      {"[A]\nK=1\n[A]\nK=2", 0, 1},  // a repeated section merges, the later entry wins
      {std::string("[A\0]\nK\0=\0\n", 10), 0, 1},
  };
  for (const Case& c : cases) {
    ProfileData data;
    std::size_t skipped = 99;
    // Skipped lines are no failure: the call returns true and reports them through the count.
    ASSERT_TRUE(parseProfileText(c.text.data(), c.text.size(), &data, &skipped));
    EXPECT_EQ(skipped, c.skipped) << c.text;
    EXPECT_EQ(data.size(), c.applications) << c.text;
  }
  ProfileData data;
  std::string repeated = "[A]\nK=1\n[A]\nK=2";
  parseProfileText(repeated.data(), repeated.size(), &data);
  EXPECT_EQ(data["A"]["K"], "2");
}

TEST(Profile, RandomContentRoundTripsAndRandomTextNeverBreaksTheParser) {
  std::mt19937 random(1234);
  // Gives 0 to maxLength characters, about a quarter of them drawn from the nine with a meaning in
  // the format, so that escapes and line ends come up often.
  auto randomBytes = [&](std::size_t maxLength) {
    std::string s(random() % (maxLength + 1), '\0');
    for (char& c : s) c = static_cast<char>(random() % 4 == 0 ? "[]=%;# \r\n"[random() % 9] : random());
    return s;
  };
  for (int round = 0; round < 300; ++round) {
    ProfileData data;
    // A new application name is drawn for each entry, so a round has up to 16 sections. A repeated
    // pair of names overwrites the earlier value, which leaves data itself the right thing to
    // compare with.
    for (int a = 0; a < 4; ++a)
      for (int e = 0; e < 4; ++e) data[randomBytes(12)][randomBytes(8)] = randomBytes(40);
    std::string text;
    ASSERT_TRUE(formatProfileText(data, &text));
    ProfileData back;
    std::size_t skipped = 99;
    ASSERT_TRUE(parseProfileText(text.data(), text.size(), &back, &skipped));
    EXPECT_EQ(skipped, 0u);
    ASSERT_EQ(back, data) << text;

    // Unescaped noise goes straight to the parser. What it makes of it is left open; it has to
    // return true and not crash.
    std::string noise = randomBytes(200);
    ASSERT_TRUE(parseProfileText(noise.data(), noise.size(), &back, &skipped));
  }
}

}  // namespace
}  // namespace pell::test
