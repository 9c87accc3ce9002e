/*
 * Answers text lookups by key from two places: a profile that remembers earlier finds, and the
 * sectioned text file that is loaded and searched when the profile has no answer. A find in the
 * text file is written back to the profile, so the next lookup of that key skips the search. An
 * open cache is one flat record holding the profile handle and both halves of the file names; it
 * must be opened before lookups and closed once after them. The list box functions use the same
 * section form, one writing numbered sections to a file and the other reading them back through a
 * cache.
 */
#include "pell/extras/keyed_cache.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "pell/platform/le_bytes.h"
#include "pell/platform/list_box.h"
#include "pell/platform/memory.h"
#include "pell/services/console.h"
#include "pell/services/path_split.h"
#include "pell/services/whole_file.h"

namespace pell {

namespace {

constexpr const char* kLengthEntry = "LEN";
constexpr const char* kTextEntry = "STR";
constexpr std::size_t kListBoxTextSize = 260;

void formatFileName(const KeyedCache& cache, const char* extension, char (&fileName)[260]) {
  // Fits because opening limits base path and name to 255 characters together: 255 + 4 for the
  // extension + 1 for the terminator = 260.
  formatText(fileName, sizeof fileName, "%s%s%s", cache.basePath(), cache.name(), extension);
}

// Copies a zero-terminated text into the caller's buffer, cut to its capacity.
void copyOut(const char* text, char* output, uint32_t capacity) {
  // With capacity 0 there is no room even for the terminator, and capacity - 1 below would wrap
  // round to a huge length.
  if (output == nullptr || capacity == 0) return;
  std::size_t length = std::min<std::size_t>(std::strlen(text), capacity - 1);
  std::memcpy(output, text, length);
  output[length] = '\0';
}

// Answers from the profile when it holds the key with a non-zero length and its text.
bool answerFromProfile(const KeyedCache& cache, const char* key, char* output,
                       uint32_t capacity) {
  // Starts as zeros so that a query that stores nothing reads as length 0, which means not cached.
  uint8_t lengthBytes[4] = {0, 0, 0, 0};
  uint32_t delivered = sizeof lengthBytes;
  queryProfileData(cache.profile(), key, kLengthEntry, lengthBytes, &delivered);
  uint32_t textLength = readU32le(lengthBytes);
  if (textLength == 0) return false;
  // Without a usable output buffer the text entry is still queried, for 0 bytes into this dummy,
  // so that the result still depends on the entry being there.
  char unused = 0;
  char* target = output != nullptr && capacity > 0 ? output : &unused;
  // One byte is kept back for the terminator: a 10-byte text with capacity 5 asks for 4 bytes, and
  // the zero goes to output[4].
  delivered = std::min(textLength, output != nullptr && capacity > 0 ? capacity - 1 : 0);
  // A length without its text (a profile edited by hand) counts as not cached.
  if (queryProfileData(cache.profile(), key, kTextEntry, target, &delivered) != 0) return false;
  if (target == output) output[delivered] = '\0';
  return true;
}

// Searches the text file for the key into `work`. 0 when found (and remembered in the
// profile), 1 when the key or the file is missing ("Key: [KEY]" in `work`).
uint32_t searchTextFile(const KeyedCache& cache, const char* key,
                        char (&work)[kMaxSectionText + 1]) {
  char fileName[260];
  formatFileName(cache, ".TXT", fileName);
  uint32_t count = 0;
  BlockOwner loaded(loadWholeFile(fileName, &count));
  std::ptrdiff_t length = kSectionNotFound;
  if (loaded) {
    length = findKeyedSection(reinterpret_cast<const char*>(loaded.get()), count, key, work,
                              sizeof work);
  }
  if (length == kSectionNotFound) {
    formatText(work, sizeof work, "Key: [%s]", key);
    return 1;
  }
  // The text goes in first: a length is never left behind without the text it counts.
  uint8_t lengthBytes[4];
  putU32le(lengthBytes, static_cast<uint32_t>(length));
  // The whole section text is stored, not the caller's cut copy, so a small buffer now does not
  // shorten later answers. The write results are ignored because the answer is already in the work
  // buffer. An empty section stores length 0, which counts as not cached, so it is searched for
  // again each time.
  writeProfileData(cache.profile(), key, kTextEntry, work, static_cast<uint32_t>(length));
  writeProfileData(cache.profile(), key, kLengthEntry, lengthBytes, sizeof lengthBytes);
  return 0;
}

uint32_t writeText(FileHandle file, const char* text, std::size_t length) {
  std::size_t written = 0;
  return writeFile(file, text, length, &written);
}

}  // namespace

uint32_t KeyedCache::recordSize() const { return readU32le(bytes + kSizeOffset); }
ProfileHandle KeyedCache::profile() const { return readU32le(bytes + kProfileOffset); }

KeyedCache* openKeyedCache(AnchorBlock /*anchor*/, const char* basePath, const char* name) {
  if (basePath == nullptr || name == nullptr) return nullptr;
  std::size_t basePathLength = strnlen(basePath, kMaxCachePathLength + 1);
  std::size_t nameLength = strnlen(name, kMaxCachePathLength + 1);
  // Each length is counted only up to 256, so one overlong part is enough to fail this test. It
  // also keeps both parts, with their terminators, inside their record fields.
  if (basePathLength + nameLength > kMaxCachePathLength) return nullptr;

  char fileName[260];
  formatText(fileName, sizeof fileName, "%s%s.TXT", basePath, name);
  uint32_t count = 0;
  // The text file only has to exist and be readable.
  if (!BlockOwner(loadWholeFile(fileName, &count))) return nullptr;

  void* block = allocateBlock(KeyedCache::kRecordSize);
  if (block == nullptr) return nullptr;
  // The empty parentheses zero the whole record. The two copies below bring no terminator and rely
  // on these zeros.
  auto* cache = new (block) KeyedCache();
  putU32le(cache->bytes + KeyedCache::kSizeOffset, KeyedCache::kRecordSize);
  std::memcpy(cache->bytes + KeyedCache::kBasePathOffset, basePath, basePathLength);
  std::memcpy(cache->bytes + KeyedCache::kNameOffset, name, nameLength);
  formatFileName(*cache, ".INI", fileName);
  putU32le(cache->bytes + KeyedCache::kProfileOffset, openProfile(fileName));
  return cache;
}

uint32_t closeKeyedCache(KeyedCache* cache) {
  if (cache == nullptr) return 1;
  // The handle is stored inside the record, so the profile has to be closed before the block is
  // freed.
  closeProfile(cache->profile());
  freeBlock(cache);
  return 0;
}

uint32_t lookupKeyedText(KeyedCache* cache, char* key, char* output, uint32_t capacity) {
  if (cache == nullptr) return 1;
  if (key == nullptr) return 2;
  // Both the profile and the text file are matched by exact bytes, so the key is upper-cased
  // before either is asked. The caller's own buffer changes.
  toUpperAscii(key);
  char work[kMaxSectionText + 1];
  uint32_t result;
  if (strnlen(key, kMaxKeyLength + 1) > kMaxKeyLength) {
    // Its bracketed form does not fit: no section can be looked for under it.
    formatText(work, sizeof work, "Key: [%s]", key);
    result = 1;
  } else if (answerFromProfile(*cache, key, output, capacity)) {
    // The profile path has already filled and terminated the output, so the copy from the work
    // buffer is skipped.
    return 0;
  } else {
    result = searchTextFile(*cache, key, work);
  }
  copyOut(work, output, capacity);
  return result;
}

std::ptrdiff_t findKeyedSection(const char* text, std::size_t length, const char* key,
                                char* output, std::size_t capacity) {
  if (text == nullptr || key == nullptr) return kSectionNotFound;
  if (strnlen(key, kMaxKeyLength + 1) > kMaxKeyLength) return kSectionNotFound;
  // Two brackets and a terminator on top of the longest key: 257 + 3 = 260.
  char pattern[kMaxKeyLength + 3];
  std::size_t patternLength = formatText(pattern, sizeof pattern, "[%s]", key);
  length = strnlen(text, length);
  const auto* found = static_cast<const char*>(memmem(text, length, pattern, patternLength));
  if (found == nullptr) return kSectionNotFound;

  // Unsigned bytes keep characters from 0x80 up above the 0x20 limit; as signed values they would
  // be negative and be taken for control bytes.
  const auto* p = reinterpret_cast<const unsigned char*>(found + patternLength);
  const auto* end = reinterpret_cast<const unsigned char*>(text + length);
  while (p < end && *p < 0x20) ++p;
  std::size_t room = output != nullptr && capacity > 0 ? capacity - 1 : 0;
  std::size_t limit = std::min(kMaxSectionText, room);
  // For key A and the text "[A]", CR, LF, "ab", CR, the start skips CR and LF and n stops at 2. A
  // found section can give 0, which differs from kSectionNotFound.
  std::size_t n = 0;
  while (n < limit && p + n < end && (p[n] >= 0x20 || p[n] == '\t')) ++n;
  if (output != nullptr && capacity > 0) {
    std::memcpy(output, p, n);
    output[n] = '\0';
  }
  return static_cast<std::ptrdiff_t>(n);
}

uint32_t fillListBox(AnchorBlock anchor, const char* name, const char* basePath,
                     WindowHandle owner, uint16_t id) {
  KeyedCache* cache = openKeyedCache(anchor, basePath, name);
  if (cache == nullptr) return 0;
  char key[32];
  char text[kListBoxTextSize];
  // Indexes travel in 16 bits; past the last one the keys would repeat.
  for (uint32_t i = 0; i <= 0xFFFF; ++i) {
    formatText(key, sizeof key, "FILES_%05d_%05d", static_cast<int>(id), static_cast<int>(i));
    if (lookupKeyedText(cache, key, text, sizeof text) != 0) break;
    sendWindowMessage(windowFromId(owner, id), kListBoxInsertItem, 0,
                      reinterpret_cast<MessageParam>(text));
  }
  closeKeyedCache(cache);
  return 0;
}

uint32_t saveListBoxItems(FileHandle file, WindowHandle owner, uint16_t id) {
  WindowHandle box = windowFromId(owner, id);
  // Only the low 16 bits are kept, so each index below fits the 16-bit item parameter.
  auto count = static_cast<uint32_t>(sendWindowMessage(box, kListBoxQueryItemCount, 0, 0) & 0xFFFF);
  char line[kListBoxTextSize + 4];
  for (uint32_t i = 0; i < count; ++i) {
    std::size_t length = formatText(line, sizeof line, "[FILES_%05d_%05d]%c%c",
                                    static_cast<int>(id), static_cast<int>(i), 13, 10);
    if (writeText(file, line, length) != 0) return 1;
    // Cleared for each item, so nothing of the previous item's text can remain.
    char text[kListBoxTextSize] = {};
    sendWindowMessage(box, kListBoxQueryItemText,
                      listBoxItemParam(static_cast<uint16_t>(i), kListBoxTextSize),
                      reinterpret_cast<MessageParam>(text));
    length = formatText(line, sizeof line, "%s%c%c", text, 13, 10);
    if (writeText(file, line, length) != 0) return 1;
  }
  return 0;
}

}  // namespace pell
