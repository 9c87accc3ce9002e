/*
 * Keeps open profiles in a table by handle and reads, searches and rewrites their text files. A
 * query compares the file with the identity the record was loaded from, reloads it on a difference
 * and then copies from the parsed map. A write locks the file, loads it afresh, changes a copy of
 * the data and replaces the file before the record takes the new content. One mutex guards the
 * table and its records, so findProfile, refresh and applyWrite need it held.
 */
#include "pell/platform/profile.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pell/platform/file_descriptor.h"
#include "pell/platform/files.h"

namespace pell {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr const char* kFileHeader =
    "; Profile: one [application] per section, one entry=value per line; %XX is a byte.\n";

// Left raw in a name, these could end it early or make parseLine take an entry line for a header
// or a comment.
bool isNameSpecial(char c) {
  return c == '[' || c == ']' || c == '=' || c == ';' || c == '#';
}

void appendEncoded(std::string& out, const std::string& bytes, bool isName) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Unsigned, because a negative char would index outside kHexDigits below; byte 0xE9 comes out
    // as "%E9".
    auto b = static_cast<unsigned char>(bytes[i]);
    // Blanks at either end would vanish in many editors, so they are spelled out too.
    bool edgeBlank = b == ' ' && (i == 0 || i + 1 == bytes.size());
    // Passed as a name, the text " a=b" becomes "%20a%3Db"; as a value it becomes "%20a=b", since
    // only the first '=' of a line separates.
    bool literal = b >= 0x20 && b <= 0x7E && b != '%' && !edgeBlank &&
                   !(isName && isNameSpecial(static_cast<char>(b)));
    if (literal) {
      out += static_cast<char>(b);
    } else {
      out += '%';
      out += kHexDigits[b >> 4];
      out += kHexDigits[b & 0xF];
    }
  }
}

// Reads lower case too, though appendEncoded writes upper case; -1 makes decode fail.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Undoes appendEncoded; false for a '%' without two hex digits behind it.
bool decode(const char* text, std::size_t length, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // The count includes the '%' itself: "%41" has three characters left and gives 'A', while "%4"
    // at the end fails.
    if (length - i < 3) return false;
    int high = hexValue(text[i + 1]);
    int low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return false;
    out += static_cast<char>(high << 4 | low);
    i += 2;
  }
  return true;
}

// One line without its line end. Returns false when the line is not understood; `section`
// is null while no valid header has been seen.
bool parseLine(const char* line, std::size_t length, ProfileData& data, ProfileEntries*& section,
               std::string& name, std::string& value) {
  if (length == 0 || line[0] == ';' || line[0] == '#') return true;
  if (line[0] == '[') {
    // Cleared before the header is checked, so entries under a broken header are counted as
    // skipped instead of landing in the previous application.
    section = nullptr;
    if (length < 2 || line[length - 1] != ']' || !decode(line + 1, length - 2, name)) return false;
    // A repeated header reopens the same section and adds to it. The pointer stays valid while
    // other sections are inserted, because map nodes do not move.
    section = &data[name];
    return true;
  }
  // The first '=' splits the line, so "a=b=c" is entry "a" with value "b=c". A later line with the
  // same name replaces the earlier value.
  const void* equals = std::memchr(line, '=', length);
  if (equals == nullptr || section == nullptr) return false;
  std::size_t nameLength = static_cast<std::size_t>(static_cast<const char*>(equals) - line);
  if (!decode(line, nameLength, name)) return false;
  if (!decode(line + nameLength + 1, length - nameLength - 1, value)) return false;
  (*section)[name] = value;
  return true;
}

// What tells one state of the file from another: a replacing rename shows as another inode, an
// edit in place as a new size or time.
struct FileIdentity {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};
};

FileIdentity identityOf(const struct stat& st) {
  return FileIdentity{true, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

bool sameIdentity(const FileIdentity& a, const FileIdentity& b) {
  // Two missing files count as the same, so refresh has nothing to do while a deleted file stays
  // away.
  if (!a.exists || !b.exists) return a.exists == b.exists;
  return a.device == b.device && a.inode == b.inode && a.size == b.size &&
         a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec &&
         a.changed.tv_sec == b.changed.tv_sec && a.changed.tv_nsec == b.changed.tv_nsec;
}

struct OpenedProfile {
  std::string path;
  ProfileData data;
  FileIdentity identity;  // of the file `data` was read from
};

std::mutex tableMutex;
std::map<ProfileHandle, std::unique_ptr<OpenedProfile>> openProfiles;
ProfileHandle nextHandle = 1;

// The pointer is good only while tableMutex is held, since closeProfile destroys the record.
OpenedProfile* findProfile(ProfileHandle handle) {
  auto it = openProfiles.find(handle);
  return it == openProfiles.end() ? nullptr : it->second.get();
}

// Reads the file from an open descriptor into the record. False when it cannot be read.
bool loadFrom(int fd, OpenedProfile& profile, std::size_t* skippedLines) {
  struct stat st;
  std::vector<uint8_t> text;
  // The identity comes from before the read, so an edit made during it differs from what is
  // recorded and a later refresh loads again.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || readToEnd(fd, &text, SIZE_MAX) != 0) return false;
  if (!parseProfileText(reinterpret_cast<const char*>(text.data()), text.size(), &profile.data, skippedLines))
    return false;
  // Set only after the parse succeeded, so a reload that refresh could not finish is tried again
  // at the next query.
  profile.identity = identityOf(st);
  return true;
}

// Brings the record up to date with the file when another writer has replaced it.
void refresh(OpenedProfile& profile) {
  struct stat st;
  FileIdentity now;
  if (::stat(profile.path.c_str(), &st) == 0) now = identityOf(st);
  if (sameIdentity(now, profile.identity)) return;
  // A deleted file empties the record; queries then find no entry, but the handle stays open.
  if (!now.exists) {
    profile.data.clear();
    profile.identity = now;
    return;
  }
  FileDescriptor file(::open(profile.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.isOpen()) loadFrom(file.fd(), profile, nullptr);
}

// Opens the profile file and takes its exclusive lock, making sure the locked file is still
// the one the name points at (a writer that held the lock may have renamed a new one over it).
FileDescriptor lockCurrentFile(const std::string& path) {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    // O_CREAT lets a write bring back a deleted profile. O_NONBLOCK keeps the open from hanging on
    // a FIFO under that name, which the S_ISREG test then refuses.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666));
    if (!file.isOpen()) return {};
    int locked;
    while ((locked = ::flock(file.fd(), LOCK_EX)) != 0 && errno == EINTR) {
    }
    // The lock belongs to the opened file, not to its name. When device or inode differ, the lock
    // is on a replaced file and guards nothing, so the loop opens the name again.
    struct stat held, named;
    if (locked == 0 && ::fstat(file.fd(), &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      if (S_ISREG(held.st_mode)) return file;
      return {};
    }
    if (locked != 0) return {};
  }
  return {};
}

uint32_t applyWrite(OpenedProfile& profile, const std::string& application,
                    const std::string& entry, const std::string& value) {
  FileDescriptor lock = lockCurrentFile(profile.path);  // released when it goes
  if (!lock.isOpen()) return 1;
  uint32_t result = 1;
  std::size_t skipped = 0;
  // Lines this parser cannot read would be lost by a rewrite, so such a file is left alone.
  if (loadFrom(lock.fd(), profile, &skipped) && skipped == 0) {
    auto section = profile.data.find(application);
    auto found = section != profile.data.end() ? section->second.find(entry)
                                               : ProfileEntries::iterator{};
    // The section test must come first: without a section, `found` is an empty iterator that may
    // not be compared or read.
    if (section != profile.data.end() && found != section->second.end() &&
        found->second == value) {
      result = 0;  // nothing to change
    } else {
      // The change goes into a copy, so a failed write leaves the record with what was just read
      // from the disk.
      ProfileData updated = profile.data;
      updated[application][entry] = value;
      std::string text;
      AtomicFile file;
      if (formatProfileText(updated, &text) && file.open(profile.path.c_str()) == 0 &&
          file.write(text.data(), text.size()) == 0 && file.commit() == 0) {
        // Still under the lock, so the file the name shows now is the one just written.
        struct stat st;
        profile.data = std::move(updated);
        // If stat fails, the empty identity differs from that of any existing file, which makes
        // the next refresh reload it.
        profile.identity = ::stat(profile.path.c_str(), &st) == 0 ? identityOf(st) : FileIdentity{};
        result = 0;
      }
    }
  }
  return result;
}

FileDescriptor openOrCreate(const char* fileName) {
  // O_EXCL tells a newly made file from an existing one; only the new one needs its folder entry
  // flushed.
  FileDescriptor file(::open(fileName, O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NONBLOCK, 0666));
  if (file.isOpen()) {
    // A new profile: make its name durable like every later write.
    ::fsync(file.fd());
    std::string folder = fileName;
    std::size_t slash = folder.find_last_of('/');
    // The folder of "a/b" is "a", of "/b" it is "/", and of plain "b" it is ".".
    folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : folder.substr(0, slash));
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.isOpen()) ::fsync(dir.fd());
    return file;
  }
  if (errno != EEXIST) return {};
  return FileDescriptor(::open(fileName, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
}

}  // namespace

bool parseProfileText(const char* text, std::size_t length, ProfileData* data,
                      std::size_t* skippedLines) {
  if (skippedLines != nullptr) *skippedLines = 0;
  if (data == nullptr) return false;
  try {
    data->clear();
    ProfileEntries* section = nullptr;
    std::string name, value;
    std::size_t skipped = 0;
    // Null text counts as empty. A newline at the very end starts no further line, because `start`
    // then equals `length`.
    for (std::size_t start = 0; text != nullptr && start < length;) {
      const void* newline = std::memchr(text + start, '\n', length - start);
      std::size_t end = newline != nullptr
                            ? static_cast<std::size_t>(static_cast<const char*>(newline) - text)
                            : length;
      std::size_t lineLength = end - start;
      if (lineLength > 0 && text[end - 1] == '\r') --lineLength;
      if (!parseLine(text + start, lineLength, *data, section, name, value)) ++skipped;
      start = end + 1;
    }
    if (skippedLines != nullptr) *skippedLines = skipped;
    return true;
  } catch (...) {
    // Half-parsed content is dropped, so on failure the caller gets an empty map.
    data->clear();
    return false;
  }
}

bool formatProfileText(const ProfileData& data, std::string* text) {
  if (text == nullptr) return false;
  try {
    text->assign(kFileHeader);
    // Sections and entries come out in the maps' sorted order, whatever order the file had before.
    for (const auto& [application, entries] : data) {
      *text += '[';
      appendEncoded(*text, application, true);
      *text += "]\n";
      for (const auto& [entry, value] : entries) {
        appendEncoded(*text, entry, true);
        *text += '=';
        appendEncoded(*text, value, false);
        *text += '\n';
      }
    }
    return true;
  } catch (...) {
    text->clear();
    return false;
  }
}

ProfileHandle openProfile(const char* fileName) {
  if (fileName == nullptr || *fileName == '\0') return kNoProfile;
  try {
    FileDescriptor file = openOrCreate(fileName);
    if (!file.isOpen()) return kNoProfile;
    auto profile = std::make_unique<OpenedProfile>();
    // Kept as given: a relative name is looked up again from the current folder at each query and
    // write.
    profile->path = fileName;
    bool loaded = loadFrom(file.fd(), *profile, nullptr);
    file.reset();
    if (!loaded) return kNoProfile;
    // Taken only after the file is loaded, so a slow open does not hold up calls on other handles.
    std::lock_guard<std::mutex> guard(tableMutex);
    ProfileHandle handle = nextHandle++;
    // After the highest handle the counter wraps to 0, which is kNoProfile and must not be handed
    // out.
    if (nextHandle == kNoProfile) nextHandle = 1;
    openProfiles[handle] = std::move(profile);
    return handle;
  } catch (...) {
    return kNoProfile;
  }
}

uint32_t queryProfileData(ProfileHandle profile, const char* application, const char* entry,
                          void* buffer, uint32_t* length) {
  if (length == nullptr) return 1;
  // Read before *length is zeroed for the failure returns; it is both the buffer's size and the
  // place for the result.
  uint32_t room = *length;
  *length = 0;
  if (application == nullptr || entry == nullptr) return 1;
  try {
    std::lock_guard<std::mutex> guard(tableMutex);
    OpenedProfile* opened = findProfile(profile);
    if (opened == nullptr) return 1;
    refresh(*opened);
    auto section = opened->data.find(application);
    if (section == opened->data.end()) return 1;
    auto found = section->second.find(entry);
    if (found == section->second.end()) return 1;
    const std::string& value = found->second;
    std::size_t full = value.size() < 0xFFFFFFFFu ? value.size() : 0xFFFFFFFFu;
    if (buffer == nullptr) {
      *length = static_cast<uint32_t>(full);
      return 0;
    }
    // A short buffer is not an error: with room for 4, an entry of 11 bytes delivers 4 and returns
    // 0. Callers learn the full length by passing a null buffer.
    std::size_t delivered = full < room ? full : room;
    std::memcpy(buffer, value.data(), delivered);
    *length = static_cast<uint32_t>(delivered);
    return 0;
  } catch (...) {
    return 1;
  }
}

uint32_t writeProfileData(ProfileHandle profile, const char* application, const char* entry,
                          const void* data, uint32_t length) {
  if (application == nullptr || entry == nullptr || (data == nullptr && length != 0)) return 1;
  try {
    std::lock_guard<std::mutex> guard(tableMutex);
    OpenedProfile* opened = findProfile(profile);
    if (opened == nullptr) return 1;
    std::string value;
    if (length != 0) value.assign(static_cast<const char*>(data), length);
    // The mutex stays held while this waits for the file lock, so the record cannot be closed
    // meanwhile, and calls on other handles wait too.
    return applyWrite(*opened, application, entry, value);
  } catch (...) {
    return 1;
  }
}

uint32_t closeProfile(ProfileHandle profile) {
  std::lock_guard<std::mutex> guard(tableMutex);
  // Closing an unknown handle, or the same one twice, erases nothing and gives 1.
  return openProfiles.erase(profile) == 1 ? 0 : 1;
}

}  // namespace pell
