// The processors a program may run its threads on. For the programs of this tree (not
// installed; exported from the shared library for them).
#pragma once
#include "pell/platform/export.h"

PELL_PUBLIC_API_BEGIN

namespace pell {

// How many processors this process may run on: those of its affinity mask (taskset, a
// container's set of processors), which may be fewer than the machine has; at least 1.
unsigned usableProcessorCount();

}  // namespace pell

PELL_PUBLIC_API_END
