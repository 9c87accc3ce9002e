// Profiles: named entries of bytes grouped by application, kept in one text file.
//
// The file is plain text that a person can read and edit:
//
//   ; comment lines start with ';' or '#'
//   [GREETING]
//   LEN=%0B%00%00%00
//   STR=Hello there
//
// One "[application]" line opens a section; each "entry=value" line below it is one entry.
// Names and values are written byte for byte where the byte is printable ASCII; every other
// byte, '%', a leading or trailing blank, and in names also '[', ']', '=', ';' and '#', is
// written as %XX (two hex digits), so any bytes survive. Lines end with LF (CR LF is read).
//
// Every write re-reads the file under an exclusive advisory lock, applies the one change and
// replaces the file atomically (temporary file, flush, rename), so processes that share a
// profile never lose each other's entries.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include "pell/platform/export.h"

PELL_PUBLIC_API_BEGIN

namespace pell {

using ProfileHandle = uint32_t;
constexpr ProfileHandle kNoProfile = 0;

// Opens the profile file, creating it empty when it does not exist. kNoProfile when the file
// cannot be created or read (a directory, a missing folder, no rights).
ProfileHandle openProfile(const char* fileName);

// Copies the entry's bytes into `buffer`, at most *length of them; *length receives the
// number delivered. A null buffer asks for the entry's full length. 0 when the entry exists;
// 1 otherwise (then *length is 0).
uint32_t queryProfileData(ProfileHandle profile, const char* application, const char* entry,
                          void* buffer, uint32_t* length);

// Stores `length` bytes as the entry's data, durably. 0 on success; 1 when the handle, a name
// or the file fails, or the file holds lines this parser does not understand (they are never
// overwritten).
uint32_t writeProfileData(ProfileHandle profile, const char* application, const char* entry,
                          const void* data, uint32_t length);

// 0 when the handle was open. Writes are already on disk; nothing is pending.
uint32_t closeProfile(ProfileHandle profile);

// The parsed content: application -> entry -> bytes.
using ProfileEntries = std::map<std::string, std::string>;
using ProfileData = std::map<std::string, ProfileEntries>;

// Parses profile text from memory (any bytes, any length) into `data`, replacing its content.
// Lines that are not understood are skipped and counted in *skippedLines when given. False
// only when memory ran out.
bool parseProfileText(const char* text, std::size_t length, ProfileData* data,
                      std::size_t* skippedLines = nullptr);

// Stores the file text for `data` in *text, as parseProfileText reads it back. False only
// when memory ran out.
bool formatProfileText(const ProfileData& data, std::string* text);

}  // namespace pell

PELL_PUBLIC_API_END
