// Keyed string cache: short texts by key from a sectioned text file (base path + name +
// ".TXT"), remembered in a profile (base path + name + ".INI") once found; and list boxes
// saved to and filled from such sections.
//
// Text file: a section is "[KEY]" followed by its text. After the closing bracket every
// byte below 0x20 is skipped; the text then runs over bytes of 0x20 and above and tabs up to
// the next other control byte or the end. Keys are matched upper-cased and exactly; the first
// occurrence counts. A zero byte ends the searchable text.
//
// Profile: one application per upper-cased key with the entries "LEN" (4 bytes, little-endian
// length) and "STR" (the text's bytes). A missing or zero "LEN" means not cached.
#pragma once
#include <cstddef>
#include <cstdint>

#include "pell/platform/files.h"
#include "pell/platform/profile.h"
#include "pell/platform/window.h"
#include "pell/platform/export.h"

PELL_PUBLIC_API_BEGIN

namespace pell {

// The open cache's record, 532 bytes from the page allocator:
//   0  u32        record size (532)
//   4  u32        profile handle
//   8  260 bytes  base path, zero-terminated
// 268  264 bytes  name, zero-terminated
struct KeyedCache {
  static constexpr std::size_t kRecordSize = 532;
  static constexpr std::size_t kSizeOffset = 0;
  static constexpr std::size_t kProfileOffset = 4;
  static constexpr std::size_t kBasePathOffset = 8;
  static constexpr std::size_t kBasePathLength = 260;
  static constexpr std::size_t kNameOffset = 268;
  static constexpr std::size_t kNameLength = 264;

  uint8_t bytes[kRecordSize];

  uint32_t recordSize() const;
  ProfileHandle profile() const;
  const char* basePath() const { return reinterpret_cast<const char*>(bytes + kBasePathOffset); }
  const char* name() const { return reinterpret_cast<const char*>(bytes + kNameOffset); }
};
static_assert(sizeof(KeyedCache) == KeyedCache::kRecordSize);

constexpr std::size_t kMaxCachePathLength = 255;  // base path and name together
constexpr std::size_t kMaxSectionText = 3999;      // characters of one section's text
constexpr std::size_t kMaxKeyLength = 257;         // "[key]" fits 260 bytes with its terminator
constexpr std::ptrdiff_t kSectionNotFound = -1;

// Opens the cache when the text file exists and can be read; null otherwise, also when base
// path and name together are longer than 255 characters or no memory is left. The profile is
// created empty when missing; if it cannot be opened, lookups still answer from the text file.
KeyedCache* openKeyedCache(AnchorBlock anchor, const char* basePath, const char* name);

// 1 for null; otherwise releases the cache and returns 0.
uint32_t closeKeyedCache(KeyedCache* cache);

// Upper-cases `key` in place and stores its text into `output`, zero-terminated and cut to
// `capacity` bytes (nothing is written when capacity is 0). 0 when found in the profile or
// the text file; 1 when not found (output "Key: [KEY]"), also when the text file has gone
// or the key is longer than 257 characters; 1 for a null cache and 2 for a null key (output
// untouched).
uint32_t lookupKeyedText(KeyedCache* cache, char* key, char* output, uint32_t capacity);

// Searches `length` bytes of text (a zero byte ends it early) for the first "[key]" and
// stores the section's text, cut to 3999 characters and to `capacity` - 1, zero-terminated.
// Returns the number of characters stored, or kSectionNotFound (also for a key longer than
// 257 characters; output then untouched).
std::ptrdiff_t findKeyedSection(const char* text, std::size_t length, const char* key,
                                char* output, std::size_t capacity);

// Inserts the texts of the sections "FILES_<id>_<i>" (i = 0, 1, ... up to the first missing
// one) at the top of the list box `id` of `owner`, so the highest index ends on top. Returns 0.
uint32_t fillListBox(AnchorBlock anchor, const char* name, const char* basePath,
                     WindowHandle owner, uint16_t id);

// Writes every item of the list box `id` of `owner` as a section "[FILES_<id>_<i>]" CR LF,
// text CR LF, at the file's position. 0 when all was written (or the list is empty); 1 when a
// write failed or fell short (writing stops there).
uint32_t saveListBoxItems(FileHandle file, WindowHandle owner, uint16_t id);

}  // namespace pell

PELL_PUBLIC_API_END
