#include "pell/platform/processors.h"

#include <algorithm>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace pell {

unsigned usableProcessorCount() {
#if defined(__linux__)
  // A thread per processor of the machine on fewer processors only takes turns and holds
  // more memory; the mask is what the scheduler gives.
  cpu_set_t mask;
  if (sched_getaffinity(0, sizeof mask, &mask) == 0) return std::max(1, CPU_COUNT(&mask));
#endif
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace pell
