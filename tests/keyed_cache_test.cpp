// The keyed string cache: section rules, the profile as cache, the limits, list boxes, and
// the pelltool lookup command.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <random>

#include "pell/extras/keyed_cache.h"
#include "pell/platform/le_bytes.h"
#include "pell/platform/list_box.h"
#include "pell/platform/memory.h"
#include "test_support.h"

namespace pell::test {
namespace {

// Tests a cache that answers keys from bracketed sections of MSG.TXT and keeps the texts it found
// in the profile MSG.INI, both inside one temporary folder. A lookup asks the profile first and
// searches the text file only when the profile has no text for the key, so tests that change the
// text file must mind what an earlier lookup stored. The helpers write the text file, look keys up
// with a guard byte behind the output, and read the profile without going through the cache.
// ListBoxTest builds on this fixture to fill list boxes from numbered sections and to save them in
// the same form.
class KeyedCacheTest : public ::testing::Test {
 protected:
  // The trailing slash matters: base path and name are joined as they are, so "<folder>/" and
  // "MSG" lead to MSG.TXT and MSG.INI in the folder.
  std::string base() const { return dir.path().string() + "/"; }
  void writeTextFile(const std::string& text) {
    writeBytes(dir.file("MSG.TXT"), std::vector<uint8_t>(text.begin(), text.end()));
  }
  KeyedCache* open() { return openKeyedCache(0, base().c_str(), "MSG"); }
  // Looks a key up; returns the result and stores the text.
  uint32_t lookup(KeyedCache* cache, const std::string& key, std::string* text,
                  uint32_t capacity = 4000) {
    // A writable copy, because the lookup upper-cases the key in place; the caller's string keeps
    // its spelling.
    std::vector<char> keyBuffer(key.begin(), key.end());
    keyBuffer.push_back('\0');
    // One byte more than the lookup is told about, filled with a value the test texts do not
    // contain. With capacity 5 the guard is output[5], and it must still be 0x7F afterwards.
    std::vector<char> output(capacity + 1, '\x7F');
    uint32_t result = lookupKeyedText(cache, keyBuffer.data(), output.data(), capacity);
    EXPECT_EQ(output[capacity], '\x7F') << "written past the capacity";
    // With capacity 0 there is not even a terminator to read, so *text keeps what the caller had
    // in it.
    if (capacity > 0) *text = std::string(output.data(), strnlen(output.data(), capacity));
    return result;
  }
  // The profile's "LEN" and "STR" of an application, read independently of the cache.
  std::pair<uint32_t, std::string> cached(const std::string& application) {
    // Opens the profile by its own handle, even while the cache under test may have it open, and
    // closes it again before returning.
    ProfileHandle profile = openProfile(dir.file("MSG.INI").c_str());
    // Zeroed first, so an application without "LEN" reads as length 0.
    uint8_t length[4] = {0, 0, 0, 0};
    uint32_t count = 4;
    queryProfileData(profile, application.c_str(), "LEN", length, &count);
    std::string text(5000, '\0');
    // The count goes in as the room available and comes back as the bytes delivered, which is what
    // the resize below relies on.
    count = static_cast<uint32_t>(text.size());
    queryProfileData(profile, application.c_str(), "STR", text.data(), &count);
    closeProfile(profile);
    text.resize(count);
    return {readU32le(length), text};
  }

  TempDir dir;
};

TEST_F(KeyedCacheTest, SectionRules) {
  struct Case {
    const char* name;
    std::string file;
    const char* key;
    uint32_t result;
    std::string text;
  };
  // Some cases look alike but pin different rules. Control bytes directly after the header are
  // skipped, yet a space is not one, so " Text" keeps its space; a tab inside the text stays,
  // while \r or \x01 ends it. The skipping also runs over blank lines, which is why a following
  // header can itself become the text. The zero-byte case passes its length 6 explicitly, since a
  // plain literal would stop after "x".
  const std::vector<Case> cases = {
      {"found", "[GREETING]\r\nHello there\r\n", "greeting", 0, "Hello there"},
      {"leading control bytes skipped", "[K]\r\n\r\n\t\t Text\twith tab\r\nnext", "K", 0,
       " Text\twith tab"},
      {"ends at a control byte", "[K]abc\x01" "def", "K", 0, "abc"},
      {"empty line then header", "[K]\r\n\r\n[OTHER]\r\nother\r\n", "K", 0, "[OTHER]"},
      {"header at the end", "x\r\n[K]", "K", 0, ""},
      {"header and line ends at the end", "[K]\r\n\r\n", "K", 0, ""},
      {"first occurrence counts", "[K]one\r\n[K]two\r\n", "K", 0, "one"},
      {"anywhere in a line", "text[K]inside", "k", 0, "inside"},
      {"high bytes are text", "[K]caf\xE9\xFF!\r\n", "K", 0, "caf\xE9\xFF!"},
      {"lower-case header never matches", "[greeting]\r\nhi\r\n", "greeting", 1,
       "Key: [GREETING]"},
      {"missing key", "[A]\r\na\r\n", "b", 1, "Key: [B]"},
      {"a zero byte ends the text", std::string("x\0[K]y", 6), "K", 1, "Key: [K]"},
      {"only a-z are upper-cased", "[\xE9X]\r\nhigh\r\n", "\xE9x", 0, "high"},
      {"list-box key", "", "FILES_00101_00003", 1, "Key: [FILES_00101_00003]"},
  };
  for (const Case& c : cases) {
    writeTextFile(c.file);
    // Without this, "K" found in one case would be answered from the profile in the next, and the
    // new text file would never be searched.
    std::filesystem::remove(dir.file("MSG.INI"));
    KeyedCache* cache = open();
    ASSERT_NE(cache, nullptr) << c.name;
    std::string text;
    EXPECT_EQ(lookup(cache, c.key, &text), c.result) << c.name;
    EXPECT_EQ(text, c.text) << c.name;
    closeKeyedCache(cache);

    // The pure search agrees with the lookup.
    char out[4000];
    std::string key = c.key;
    // The pure search compares the key as given, so the upper-casing that the lookup does is
    // repeated here, for a-z only: 'a' (97) becomes 'A' (65), and \xE9 stays.
    for (char& ch : key) ch = (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 32) : ch;
    std::ptrdiff_t length = findKeyedSection(c.file.data(), c.file.size(), key.c_str(), out, sizeof out);
    EXPECT_EQ(length == kSectionNotFound, c.result == 1) << c.name;
  }
}

// Random texts made mostly of brackets, key letters and control bytes, so that headers, broken
// headers and empty sections come up often. The seed is fixed, which makes a failing round
// repeatable.
TEST(FindKeyedSection, StaysInsideTheTextAndTheOutputOnAnyInput) {
  std::mt19937 random(99);
  std::vector<char> output(64);
  for (int round = 0; round < 3000; ++round) {
    std::string text(random() % 80, '\0');
    for (char& c : text) c = "[]AK\t\r\n\x01 x"[random() % 10];
    // Keys are "", "A" or "AA", short enough to turn up by chance in texts of at most 79 bytes.
    std::string key(random() % 3, 'A');
    std::size_t capacity = random() % 8;
    std::fill(output.begin(), output.end(), '\x7F');
    // Exactly `text.size()` bytes are readable: no terminator behind them.
    std::vector<char> exact(text.begin(), text.end());
    std::ptrdiff_t n = findKeyedSection(exact.data(), exact.size(), key.c_str(), output.data(), capacity);
    ASSERT_EQ(output[capacity], '\x7F') << text;
    if (n == kSectionNotFound) continue;
    ASSERT_GE(n, 0);
    // The returned length excludes the terminator, so it stays below the capacity: at most 6 for
    // capacity 7. For capacity 0 the bound becomes 1, which leaves 0 as the only length allowed.
    ASSERT_LT(static_cast<std::size_t>(n), std::max<std::size_t>(capacity, 1));
    if (capacity > 0) {
      ASSERT_EQ(output[n], '\0');
    }
  }
}

// Follows one cache through found, empty and missing keys, then changes the text file under it to
// show which answers come from the profile.
TEST_F(KeyedCacheTest, FoundTextsAreAnsweredFromTheProfileFromThenOn) {
  writeTextFile("[GREETING]\r\nHello there\r\n[EMPTY]\r\n");
  KeyedCache* cache = open();
  ASSERT_NE(cache, nullptr);
  char key[] = "greeting";
  char text[100];
  EXPECT_EQ(lookupKeyedText(cache, key, text, sizeof text), 0u);
  EXPECT_STREQ(key, "GREETING");  // upper-cased in place
  EXPECT_STREQ(text, "Hello there");
  EXPECT_EQ(cached("GREETING"), std::make_pair(11u, std::string("Hello there")));

  std::string answer;
  EXPECT_EQ(lookup(cache, "EMPTY", &answer), 0u);
  EXPECT_EQ(answer, "");
  // An empty section and a key that was never stored read the same here, length 0 and no text.
  // That is why the cache cannot treat an empty text as an answer later on.
  EXPECT_EQ(cached("EMPTY"), std::make_pair(0u, std::string()));
  EXPECT_EQ(lookup(cache, "nothere", &answer), 1u);
  EXPECT_EQ(cached("NOTHERE"), std::make_pair(0u, std::string()));  // the profile is unchanged

  // A changed text file is not seen for a cached key, in this opening or the next; an empty
  // text counts as not cached, so its section is searched again.
  writeTextFile("[GREETING]\r\nChanged\r\n[EMPTY]\r\nnow filled\r\n");
  EXPECT_EQ(lookup(cache, "greeting", &answer), 0u);
  EXPECT_EQ(answer, "Hello there");
  EXPECT_EQ(lookup(cache, "empty", &answer), 0u);
  EXPECT_EQ(answer, "now filled");
  EXPECT_EQ(closeKeyedCache(cache), 0u);
  // Reopening keeps the profile's content, so the old greeting survives although MSG.TXT now says
  // "Changed".
  cache = open();
  EXPECT_EQ(lookup(cache, "greeting", &answer), 0u);
  EXPECT_EQ(answer, "Hello there");
  closeKeyedCache(cache);
}

// The error codes differ by argument: 1 for a missing cache, 2 for a missing key. In both cases
// the output buffer must stay as it was, which the preset "untouch" shows.
TEST_F(KeyedCacheTest, NullArgumentsAndTheRecord) {
  writeTextFile("[A]\r\na\r\n");
  char key[] = "A";
  char text[8] = "untouch";
  EXPECT_EQ(lookupKeyedText(nullptr, key, text, sizeof text), 1u);
  EXPECT_STREQ(text, "untouch");
  KeyedCache* cache = open();
  ASSERT_NE(cache, nullptr);
  EXPECT_EQ(lookupKeyedText(cache, nullptr, text, sizeof text), 2u);
  EXPECT_STREQ(text, "untouch");
  EXPECT_EQ(cache->recordSize(), 532u);
  EXPECT_STREQ(cache->basePath(), base().c_str());
  EXPECT_STREQ(cache->name(), "MSG");
  EXPECT_NE(cache->profile(), kNoProfile);
  EXPECT_EQ(closeKeyedCache(cache), 0u);
  EXPECT_EQ(closeKeyedCache(nullptr), 1u);
}

TEST_F(KeyedCacheTest, OpeningFailsWithoutTheTextFileOrRoomForTheRecord) {
  EXPECT_EQ(open(), nullptr);  // no MSG.TXT
  EXPECT_FALSE(std::filesystem::exists(dir.file("MSG.INI")));
  writeTextFile("[A]\r\na\r\n");
  EXPECT_EQ(openKeyedCache(0, nullptr, "MSG"), nullptr);
  EXPECT_EQ(openKeyedCache(0, base().c_str(), nullptr), nullptr);
  // Makes base path and name exactly 256 characters together, whatever the length of the temporary
  // folder: a base of 20 gives a name of 236.
  std::string longName(256 - base().size(), 'N');
  EXPECT_EQ(openKeyedCache(0, base().c_str(), longName.c_str()), nullptr);
  setBlockGrantLimit(1);  // the text file loads, the record does not
  EXPECT_EQ(open(), nullptr);
  // The limit outlives the call, so it has to be lifted before the open below can succeed.
  setBlockGrantLimit(-1);
  KeyedCache* cache = open();
  ASSERT_NE(cache, nullptr);
  EXPECT_TRUE(std::filesystem::exists(dir.file("MSG.INI")));  // created empty
  closeKeyedCache(cache);
}

// The capacity counts the terminator: 5 leaves room for "Hell", 1 for the empty string, and 6 for
// the five characters of "Key: ". The first lookup is the one that fills the profile, so its small
// buffer must not shorten what is stored.
TEST_F(KeyedCacheTest, TextsAreCutToTheCallersCapacity) {
  writeTextFile("[GREETING]\r\nHello there\r\n");
  KeyedCache* cache = open();
  std::string text;
  // From the text file, then from the profile; the profile keeps the whole text.
  EXPECT_EQ(lookup(cache, "greeting", &text, 5), 0u);
  EXPECT_EQ(text, "Hell");
  EXPECT_EQ(cached("GREETING").second, "Hello there");
  EXPECT_EQ(lookup(cache, "greeting", &text, 5), 0u);
  EXPECT_EQ(text, "Hell");
  EXPECT_EQ(lookup(cache, "greeting", &text, 1), 0u);
  EXPECT_EQ(text, "");
  EXPECT_EQ(lookup(cache, "greeting", &text, 0), 0u);  // nothing written at all
  EXPECT_EQ(lookup(cache, "missing", &text, 6), 1u);
  EXPECT_EQ(text, "Key: ");
  closeKeyedCache(cache);
}

TEST_F(KeyedCacheTest, LongSectionsAndLongKeys) {
  // 257 characters is the longest key that is found; one more is reported as missing even though
  // the file has its section.
  std::string key257(257, 'K');
  std::string key258(258, 'K');
  writeTextFile("[LONG]\r\n" + std::string(5000, 'x') + "\r\n[" + key257 + "]ok\r\n[" + key258 +
                "]too long\r\n");
  KeyedCache* cache = open();
  std::string text;
  EXPECT_EQ(lookup(cache, "long", &text), 0u);
  EXPECT_EQ(text, std::string(3999, 'x'));
  // The profile stores the length after the cut, 3999, not the 5000 characters in the file.
  EXPECT_EQ(cached("LONG").first, 3999u);
  EXPECT_EQ(lookup(cache, key257, &text), 0u);
  EXPECT_EQ(text, "ok");
  EXPECT_EQ(lookup(cache, key258, &text), 1u);
  EXPECT_EQ(text, "Key: [" + key258 + "]");
  std::string huge(10000, 'k');
  EXPECT_EQ(lookup(cache, huge, &text, 100), 1u);
  // Capacity 100 leaves 99 characters: 6 for "Key: [" and 93 of the key, with the closing bracket
  // cut off.
  EXPECT_EQ(text, "Key: [" + std::string(93, 'K'));
  EXPECT_EQ(cached(key258).first, 0u);
  closeKeyedCache(cache);
}

// The text file is needed again for a key that is not in the profile yet, so removing it after the
// open affects "b" but not "a".
TEST_F(KeyedCacheTest, ATextFileThatDisappearedAnswersLikeAMissingKey) {
  writeTextFile("[A]\r\nalpha\r\n[B]\r\nbeta\r\n");
  KeyedCache* cache = open();
  std::string text;
  EXPECT_EQ(lookup(cache, "a", &text), 0u);
  std::filesystem::remove(dir.file("MSG.TXT"));
  EXPECT_EQ(lookup(cache, "b", &text), 1u);
  EXPECT_EQ(text, "Key: [B]");
  EXPECT_EQ(lookup(cache, "a", &text), 0u);  // still in the profile
  EXPECT_EQ(text, "alpha");
  closeKeyedCache(cache);
}

// A profile that cannot be opened does not make the opening fail. The cache then holds kNoProfile
// and searches the text file on each lookup, so a changed file is seen at once.
TEST_F(KeyedCacheTest, WithoutAProfileLookupsAnswerFromTheTextFile) {
  writeTextFile("[A]\r\nalpha\r\n");
  std::filesystem::create_directory(dir.file("MSG.INI"));  // cannot be opened as a profile
  KeyedCache* cache = open();
  ASSERT_NE(cache, nullptr);
  EXPECT_EQ(cache->profile(), kNoProfile);
  std::string text;
  EXPECT_EQ(lookup(cache, "a", &text), 0u);
  EXPECT_EQ(text, "alpha");
  writeTextFile("[A]\r\nagain\r\n");
  EXPECT_EQ(lookup(cache, "a", &text), 0u);  // nothing was cached
  EXPECT_EQ(text, "again");
  closeKeyedCache(cache);
}

class ListBoxTest : public KeyedCacheTest {
 protected:
  // Also called directly by a test to start over: the desktop is reset, and owner and box then
  // refer to new windows, with the list box under id 101.
  void SetUp() override {
    resetDesktop(1024, 768);
    owner = createWindow(kDesktopWindow, kDesktopWindow, 1, 0, 0, 300, 200);
    box = createListBox(owner, 101);
  }
  void insert(WindowHandle listBox, const char* text, int16_t index) {
    sendWindowMessage(listBox, kListBoxInsertItem, static_cast<uint16_t>(index),
                      reinterpret_cast<MessageParam>(text));
  }
  std::string saved(WindowHandle listOwner, uint16_t id, uint32_t* result) {
    std::string path = dir.file("SAVED.TXT");
    // O_TRUNC empties the file on each call, so several saves within one test do not mix their
    // output although they share the path.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    *result = saveListBoxItems(fd, listOwner, id);
    ::close(fd);
    std::vector<uint8_t> bytes = readBytes(path);
    return std::string(bytes.begin(), bytes.end());
  }

  WindowHandle owner = kNoWindow;
  WindowHandle box = kNoWindow;
};

// Filling counts up from index 0 and puts each text on top, so the sections zero, one, two end up
// as two, one, zero above the item that was there. Index 3 exists only for list box 102 and is not
// taken.
TEST_F(ListBoxTest, FillingInsertsAtTheTopUpToTheFirstMissingIndex) {
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::string> items;
  };
  const std::vector<Case> cases = {
      {"three sections",
       "[FILES_00101_00000]\r\nzero\r\n[FILES_00101_00001]\r\none\r\n"
       "[FILES_00101_00002]\r\ntwo\r\n[FILES_00102_00003]\r\nother box\r\n",
       {"two", "one", "zero", "kept"}},
      {"a gap stops the filling",
       "[FILES_00101_00000]\r\nzero\r\n[FILES_00101_00002]\r\ntwo\r\n", {"zero", "kept"}},
      {"no sections", "[X]\r\nx\r\n", {"kept"}},
  };
  for (const Case& c : cases) {
    SetUp();
    insert(box, "kept", 0);
    writeTextFile(c.file);
    // The first case stores the text of index 1 in the profile; left there, it would close the gap
    // that the second case depends on.
    std::filesystem::remove(dir.file("MSG.INI"));
    EXPECT_EQ(fillListBox(0, "MSG", base().c_str(), owner, 101), 0u);
    EXPECT_EQ(listBoxTexts(box), c.items) << c.name;
  }
  std::filesystem::remove(dir.file("MSG.TXT"));
  SetUp();
  EXPECT_EQ(fillListBox(0, "MSG", base().c_str(), owner, 101), 0u);
  EXPECT_TRUE(listBoxTexts(box).empty());
}

// Id and index are written with five digits each, the form that filling looks for, so a saved file
// can serve as the text file.
TEST_F(ListBoxTest, SavingWritesNumberedSections) {
  WindowHandle seven = createListBox(owner, 7);
  insert(seven, "alpha", 0);
  insert(seven, "beta", 1);
  // Starts at 1 so that the 0 after the first save must come from the call.
  uint32_t result = 1;
  EXPECT_EQ(saved(owner, 7, &result),
            "[FILES_00007_00000]\r\nalpha\r\n[FILES_00007_00001]\r\nbeta\r\n");
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(saved(owner, 101, &result), "");  // empty list box
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(saved(owner, 55, &result), "");  // no such list box
  EXPECT_EQ(result, 0u);

  // A long item is cut to 259 characters, as the item-text message delivers it.
  insert(box, std::string(300, 'L').c_str(), 0);
  EXPECT_EQ(saved(owner, 101, &result), "[FILES_00101_00000]\r\n" + std::string(259, 'L') + "\r\n");

  // What was saved fills a list box again, in reverse: each item goes on top.
  std::string text = saved(owner, 7, &result);
  writeBytes(dir.file("MSG.TXT"), std::vector<uint8_t>(text.begin(), text.end()));
  // A second owner window, so that id 7 can be used again and the target starts empty.
  WindowHandle other = createWindow(kDesktopWindow, kDesktopWindow, 2, 0, 0, 10, 10);
  WindowHandle target = createListBox(other, 7);
  EXPECT_EQ(fillListBox(0, "MSG", base().c_str(), other, 7), 0u);
  EXPECT_EQ(listBoxTexts(target), (std::vector<std::string>{"beta", "alpha"}));
}

TEST_F(ListBoxTest, AFailedWriteIsReported) {
  insert(box, "alpha", 0);
  // Linux's /dev/full opens normally but fails each write for lack of space, so the error comes
  // from writing and not from a bad descriptor.
  int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  EXPECT_EQ(saveListBoxItems(full, owner, 101), 1u);
  ::close(full);
  EXPECT_EQ(saveListBoxItems(kNoFile, owner, 101), 1u);
}

// The runs share one folder and depend on their order: the first stores the greeting, the second
// finds it there. A missing key exits with 1 and prints its "Key:" text on standard output, while
// exit code 2 comes with a message on the error stream and no output.
TEST_F(KeyedCacheTest, PelltoolLookup) {
  writeTextFile("[GREETING]\r\n\tHello there\r\n");
  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
    std::string out;
    bool errorMessage;
  };
  const std::vector<Case> cases = {
      {{"lookup", base(), "MSG", "greeting"}, 0, "Hello there\n", false},
      {{"lookup", base(), "MSG", "greeting"}, 0, "Hello there\n", false},  // from the profile
      {{"lookup", base(), "MSG", "nothing"}, 1, "Key: [NOTHING]\n", false},
      {{"lookup", base(), "NONE", "greeting"}, 2, "", true},
      {{"lookup", base(), "MSG"}, 2, "", true},
      {{"lookup", base(), std::string(300, 'N'), "k"}, 2, "", true},
  };
  for (const Case& c : cases) {
    RunResult run = runProgram(PELLTOOL_PATH, c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments.back();
    EXPECT_EQ(run.out, c.out) << c.arguments.back();
    EXPECT_EQ(!run.err.empty(), c.errorMessage) << run.err;
  }
  EXPECT_EQ(cached("GREETING").second, "Hello there");
}

}  // namespace
}  // namespace pell::test
