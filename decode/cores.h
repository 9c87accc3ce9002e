// The decoder's and the merge's cores: one table, one choice. For decode/ and the programs
// of this tree (not installed; exported from the shared library for the programs).
//
// A core is a set of kernels built for one group of processor features: `plain` runs
// everywhere; `avx2` and `avx512` (decode/x86/) need every feature of their lists; `neon`
// (decode/arm/) is built for 64-bit Arm, where every processor has it. The choice is made once,
// on first use: the core PELL_CPU names, else the best core this processor runs. Adding a
// core takes a value below, a row of the table in cores.cpp and its kernel files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "pell/platform/failure.h"
#include "pell/platform/export.h"

// The kernels' own records stay inside the library.
namespace pell {
struct MergeTarget;
struct PlaneStrip;
struct StripCursor;
}  // namespace pell

PELL_PUBLIC_API_BEGIN

namespace pell {

enum class Core : uint8_t { plain, avx2, avx512, neon };

// A core's kernels; null where it has none of that kind, and the plain way is taken.
struct CoreKernels {
  // Decodes the stream from p on for as far as the kernel takes it (the avx512 one: every
  // whole 64-byte window; the avx2 one: every whole 32-byte window; the neon one: while 16
  // bytes are left); returns where the plain way goes on, or null once the picture is
  // complete.
  const uint8_t* (*stripWindows)(const uint8_t* p, const uint8_t* end, StripCursor& at);
  // Merges sixteen lines of a full strip from `first` on.
  void (*mergeSixteenLines)(const PlaneStrip& strip, const MergeTarget& target, uint32_t first);
};

// "plain", "avx2", "avx512", "neon".
const char* coreName(Core core);
// Every core of the table, built or not, in the table's order (plain first, best last).
std::span<const Core> allCores();
// Built into this program and supported by this processor.
bool coreAvailable(Core core);
// The core's kernels; the plain ones for a core that is not available, so that no caller can
// run an instruction the processor lacks.
const CoreKernels& coreKernels(Core core);

// What a PELL_CPU value chooses: `asked` null or empty takes the best available core; a name
// takes that core; an unknown or unavailable name gives a failure (kBadArgument, whose text
// says why) and the plain core.
struct CoreChoice {
  Core core = Core::plain;
  Failure failure;
  const CoreKernels* kernels = nullptr;  // the core's
};
CoreChoice chooseCore(const char* asked);

// The PELL_CPU value of this process; "" when unset.
const char* forcedCoreName();

// The choice for this process, made once from PELL_CPU (inline, so that the merge's call per
// band asks no more than a load). The programs check `failure` first thing and stop on it;
// the library runs the plain core meanwhile.
inline const CoreChoice& coreChoice() {
  static const CoreChoice choice = chooseCore(forcedCoreName());
  return choice;
}
inline Core activeCore() { return coreChoice().core; }

// A feature list is written once, as LIST(FIRST, NEXT) naming FIRST(feature) NEXT(feature)...;
// these make of it the text "a,b,..." and the target attribute (cores.cpp, the run-time check).
#define PELL_FEATURE_FIRST(feature) #feature
#define PELL_FEATURE_NEXT(feature) "," #feature
#define PELL_FEATURE_TEXT(LIST) LIST(PELL_FEATURE_FIRST, PELL_FEATURE_NEXT)
#define PELL_FEATURE_TARGET(LIST) __attribute__((target(PELL_FEATURE_TEXT(LIST))))

}  // namespace pell

PELL_PUBLIC_API_END
