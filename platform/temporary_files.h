// Temporary files beside a target, for the atomic writer (AtomicFile, files.h): the
// ".pell-tmp-…" names, files made exclusively under them, and names for unnamed files.
// Each call returns -1 with errno set when it fails.
#pragma once
#include <sys/types.h>

#include <string>

namespace pell {

// A fresh name of the ".pell-tmp-…" family, unlikely to be taken.
std::string temporaryName();

// A new file in `folder` under a temporary name no entry had, made exclusively (no link is
// ever followed), opened for reading and writing: its descriptor, with the name in `name`.
int createNamedTemporary(int folder, mode_t mode, std::string* name);

// Gives the unnamed file (O_TMPFILE) behind `fd` the name `name` in `folder`; fails with
// EEXIST when the name is taken.
int linkUnnamed(int fd, int folder, const char* name);

// Gives the unnamed file behind `fd` a temporary name in `folder`, for a replacing rename.
int nameUnnamed(int fd, int folder, std::string* name);

}  // namespace pell
