// The AVX-512 intrinsics that decode/'s wide cores are written with. Internal to decode/.
#pragma once

#if defined(__x86_64__)
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12 takes the undefined operand that the AVX-512 intrinsics start from for a variable
// used before it is set.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#endif
