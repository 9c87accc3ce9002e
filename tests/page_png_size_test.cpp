// How much larger the browser page's PNG (fixed deflate codes, no libpng) is than pelltool's
// for the bundled samples: the README states the figure, this prints it and holds the bound.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pell/decode/convert_source.h"
#include "pell/services/whole_file.h"
#include "pell/web/indexed_png.h"
#include "test_support.h"

namespace pell::test {
namespace {

TEST(PagePngSize, AtMostAQuarterLargerThanPelltools) {
  for (const char* sample : {"sunset", "badge"}) {
    std::string source = std::string(PELL_SOURCE_DIR) + "/samples/" + sample + ".tqf";
    TempDir dir;
    RunResult run = runProgram(PELLTOOL_PATH, {"convert", source, "-o", dir.path().string(), "-q"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::size_t theirs = readBytes(dir.file(std::string(sample) + ".png")).size();

    uint32_t count = 0;
    BlockOwner bytes(loadWholeFile(source.c_str(), &count));
    ASSERT_NE(bytes, nullptr);
    ImageHeader header{};
    PixelBufferOwner pixels(convertSourceQuietly(bytes.get(), count, &header));
    ASSERT_NE(pixels, nullptr);
    std::vector<uint8_t> ours;
    ASSERT_FALSE(writeIndexedPngWithFixedCodes(header.bytes, pixels.get(),
                                               header.height() * rowStride(header), nullptr, ours)
                     .failed());
    double larger = 100.0 * (double(ours.size()) / double(theirs) - 1.0);
    std::printf("%s.tqf: the page's PNG %zu bytes, pelltool's %zu bytes: %.1f %% larger\n", sample,
                ours.size(), theirs, larger);
    EXPECT_LT(larger, 25.0) << sample;
  }
}

}  // namespace
}  // namespace pell::test
