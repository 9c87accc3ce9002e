/*
 * Compares captured console output byte for byte, where line feeds come out as CR LF, and checks
 * formatText's stored bytes, returned length and capacity limit on local buffers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pell/services/console.h"
#include "test_support.h"

namespace pell {
namespace {

std::string captured(void (*write)()) {
  test::CapturedStdout out;
  write();
  return out.text();
}

TEST(Console, EveryLineEndGoesOutAsCrLf) {
  EXPECT_EQ(captured([] { printLine("\nComplite."); }), "\r\nComplite.\r\n");
  EXPECT_EQ(captured([] { printFormatted("Top %d\n", 395); }), "Top 395\r\n");
  EXPECT_EQ(captured([] { printFormatted("0x%02X,", 10); }), "0x0A,");
  // The unknown %q and the lone % at the end come out unchanged, and 0x1AB is not cut to two
  // digits.
  EXPECT_EQ(captured([] { printFormatted("%s|%c|%d|%05d|%02X|%q%", "ab", 'z', -42, 7, 0x1ABu); }),
            "ab|z|-42|00007|1AB|%q%");
}

TEST(FormatText, StoresTheTextUntranslatedWithATerminator) {
  char buffer[64];
  std::size_t n = formatText(buffer, sizeof buffer, "[FILES_%05d_%05d]%c%c", 3, 12, 13, 10);
  EXPECT_EQ(n, 21u);
  EXPECT_EQ(std::string(buffer, 22), std::string("[FILES_00003_00012]\r\n\0", 22));
  // The sign comes on top of the five digits, hence six characters.
  EXPECT_EQ(formatText(buffer, sizeof buffer, "%05d", -12), 6u);
  EXPECT_STREQ(buffer, "-00012");
}

TEST(FormatText, NeverWritesPastItsCapacity) {
  char buffer[8];
  std::memset(buffer, 'x', sizeof buffer);
  // Four characters and the terminator fill the capacity; the result counts what was stored, not
  // the full length.
  EXPECT_EQ(formatText(buffer, 5, "Key: [%s]", "LONGKEY"), 4u);
  EXPECT_STREQ(buffer, "Key:");
  EXPECT_EQ(buffer[5], 'x');
}

}  // namespace
}  // namespace pell
