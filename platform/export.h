// What the shared library shows of itself: it is built with every symbol hidden, and each
// public header opens its declarations with PELL_PUBLIC_API_BEGIN and closes them with
// PELL_PUBLIC_API_END, which give them the default visibility. Helpers in other headers stay
// inside the library.
#pragma once

#define PELL_PUBLIC_API_BEGIN _Pragma("GCC visibility push(default)")
#define PELL_PUBLIC_API_END _Pragma("GCC visibility pop")
