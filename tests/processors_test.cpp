#include <sched.h>

#include <gtest/gtest.h>

#include "pell/platform/processors.h"

namespace pell {
namespace {

// A process held to fewer processors than the machine has (taskset, a container's set) gets
// one worker per processor it may use.
TEST(Processors, CountIsTheAffinityMask) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(usableProcessorCount(), static_cast<unsigned>(CPU_COUNT(&all)));
  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  unsigned held = usableProcessorCount();
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(held, 1u);
}

}  // namespace
}  // namespace pell
