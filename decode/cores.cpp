#include "pell/decode/cores.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pell/decode/arm/neon.h"
#include "pell/decode/x86/avx2.h"
#include "pell/decode/x86/avx512.h"

// (Not with clang: the C library's header is C, with _Bool, which clang's C++ does not take.)
#if defined(__x86_64__) && defined(__GLIBC__) && !defined(__clang__)
#include <sys/platform/x86.h>
#endif
#if defined(__clang__) && defined(__x86_64__) && !defined(CPU_FEATURE_ACTIVE)
#include <cpuid.h>
#endif

namespace pell {

namespace {

// Whether the processor has every feature of a list (and the system keeps its registers).
#if defined(CPU_FEATURE_ACTIVE)
// The C library asked the processor once, as every program starts, and keeps the answers:
// reading them spares the compiler runtime's check, a constructor of its own whose cpuid
// calls each leave a virtual machine (about 3 µs a call, 50 µs of a 0.7 ms conversion).
// Each name of the feature lists, in the C library's spelling:
#define PELL_GLIBC_avx2 AVX2
#define PELL_GLIBC_bmi BMI1
#define PELL_GLIBC_bmi2 BMI2
#define PELL_GLIBC_lzcnt LZCNT
#define PELL_GLIBC_movbe MOVBE
#define PELL_GLIBC_fma FMA
#define PELL_GLIBC_f16c F16C
#define PELL_GLIBC_popcnt POPCNT
#define PELL_GLIBC_avx512f AVX512F
#define PELL_GLIBC_avx512bw AVX512BW
#define PELL_GLIBC_avx512dq AVX512DQ
#define PELL_GLIBC_avx512vbmi AVX512_VBMI
#define PELL_GLIBC_avx512vbmi2 AVX512_VBMI2
#define PELL_GLIBC_gfni GFNI
#define PELL_GLIBC_ACTIVE(name) CPU_FEATURE_ACTIVE(name)
#define PELL_FEATURE_SUPPORTED(feature) PELL_GLIBC_ACTIVE(PELL_GLIBC_##feature) &&
#elif defined(__clang__) && defined(__x86_64__)
// Clang's __builtin_cpu_supports knows fewer names than GCC's (not lzcnt, movbe, f16c).
bool processorHas(const char* feature) {
  // The names both compilers know go to the builtin, which also asks whether the system saves
  // the wide registers; the others are plain CPUID bits.
#define PELL_KNOWN(name) \
  if (std::strcmp(feature, name) == 0) return __builtin_cpu_supports(name);
  PELL_KNOWN("avx2") PELL_KNOWN("bmi") PELL_KNOWN("bmi2") PELL_KNOWN("fma") PELL_KNOWN("popcnt")
  PELL_KNOWN("avx512f") PELL_KNOWN("avx512bw") PELL_KNOWN("avx512dq") PELL_KNOWN("avx512vbmi")
  PELL_KNOWN("avx512vbmi2") PELL_KNOWN("gfni")
#undef PELL_KNOWN
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (std::strcmp(feature, "lzcnt") == 0) return __get_cpuid(0x80000001u, &a, &b, &c, &d) && (c & (1u << 5));
  if (std::strcmp(feature, "movbe") == 0) return __get_cpuid(1, &a, &b, &c, &d) && (c & (1u << 22));
  if (std::strcmp(feature, "f16c") == 0) return __get_cpuid(1, &a, &b, &c, &d) && (c & (1u << 29));
  return false;
}
#define PELL_FEATURE_SUPPORTED(feature) processorHas(#feature) &&
#else
#define PELL_FEATURE_SUPPORTED(feature) __builtin_cpu_supports(#feature) &&
#endif
#define PELL_FEATURES_SUPPORTED(LIST) (LIST(PELL_FEATURE_SUPPORTED, PELL_FEATURE_SUPPORTED) true)

struct CoreRow {
  Core core;
  const char* name;
  bool (*supported)();  // by this processor; null when the core is not built into this program
  CoreKernels kernels;
  const char* lacking;  // why the core cannot run here
};

// The cores, best last. A core's row is here on every build, so that its name is known
// where it cannot run.
constexpr CoreRow kCores[] = {
    {Core::plain, "plain", [] { return true; }, {nullptr, nullptr}, nullptr},
#if defined(PELL_AVX2_BUILT)
    {Core::avx2, "avx2", [] { return PELL_FEATURES_SUPPORTED(PELL_AVX2_FEATURES); },
     {runAvx2Windows, mergeSixteenLinesAvx2},
     "this processor lacks one of " PELL_FEATURE_TEXT(PELL_AVX2_FEATURES)},
#else
    {Core::avx2, "avx2", nullptr, {nullptr, nullptr}, "not built into this program"},
#endif
#if defined(PELL_AVX512_BUILT)
    {Core::avx512, "avx512", [] { return PELL_FEATURES_SUPPORTED(PELL_AVX512_FEATURES); },
     {runWideWindows, mergeSixteenLinesWide},
     "this processor lacks one of " PELL_FEATURE_TEXT(PELL_AVX512_FEATURES)},
#else
    {Core::avx512, "avx512", nullptr, {nullptr, nullptr}, "not built into this program"},
#endif
#if defined(PELL_NEON_BUILT)
    {Core::neon, "neon", [] { return true; }, {runNeonWindows, mergeSixteenLinesNeon}, nullptr},
#else
    {Core::neon, "neon", nullptr, {nullptr, nullptr}, "not built into this program"},
#endif
};
constexpr std::size_t kCoreCount = std::size(kCores);

// Rows and cached answers are both looked up by enum value, so a row out of place would hand out
// another core's kernels; the build stops instead.
constexpr bool rowsInOrder() {
  for (std::size_t i = 0; i < kCoreCount; ++i)
    if (static_cast<std::size_t>(kCores[i].core) != i) return false;
  return true;
}
static_assert(rowsInOrder(), "one row per Core, in the order of its values");

constexpr std::array<Core, kCoreCount> kAllCores = [] {
  std::array<Core, kCoreCount> all{};
  for (std::size_t i = 0; i < kCoreCount; ++i) all[i] = kCores[i].core;
  return all;
}();

const CoreRow& rowOf(Core core) { return kCores[static_cast<std::size_t>(core)]; }

// What this processor runs, asked once.
const std::array<bool, kCoreCount>& availability() {
  static const std::array<bool, kCoreCount> available = [] {
    std::array<bool, kCoreCount> a{};
    // The null test comes first because a core that is not built in has no function to call.
    for (std::size_t i = 0; i < kCoreCount; ++i) a[i] = kCores[i].supported != nullptr && kCores[i].supported();
    return a;
  }();
  return available;
}

const char* unknownCoreText() {
  static const std::string text = [] {
    std::string t = "no core of that name (the cores:";
    // The first row is told by its address and follows a space, the others a comma: "(the cores:
    // plain, avx512)".
    for (const CoreRow& row : kCores) t += std::string(&row == kCores ? " " : ", ") + row.name;
    return t + ")";
  }();
  return text.c_str();
}

}  // namespace

const char* coreName(Core core) { return rowOf(core).name; }

std::span<const Core> allCores() { return kAllCores; }

bool coreAvailable(Core core) { return availability()[static_cast<std::size_t>(core)]; }

const CoreKernels& coreKernels(Core core) {
  return coreAvailable(core) ? rowOf(core).kernels : rowOf(Core::plain).kernels;
}

CoreChoice chooseCore(const char* asked) {
  if (asked == nullptr || *asked == '\0') {
    Core best = Core::plain;
    // No early exit: the last available row wins, so avx512 replaces plain where both run.
    for (const CoreRow& row : kCores)
      if (coreAvailable(row.core)) best = row.core;
    return {best, {}, &coreKernels(best)};
  }
  const CoreKernels* plain = &coreKernels(Core::plain);
  for (const CoreRow& row : kCores) {
    if (std::strcmp(asked, row.name) != 0) continue;
    if (coreAvailable(row.core)) return {row.core, {}, &coreKernels(row.core)};
    return {Core::plain, failureOf(FailureReason::kBadArgument, row.lacking), plain};
  }
  return {Core::plain, failureOf(FailureReason::kBadArgument, unknownCoreText()), plain};
}

const char* forcedCoreName() {
  // The value is copied once, so a later change of the environment has no effect and the returned
  // pointer stays valid.
  static const std::string asked = [] {
    const char* value = std::getenv("PELL_CPU");
    return std::string(value != nullptr ? value : "");
  }();
  return asked.c_str();
}

}  // namespace pell
