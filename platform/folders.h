// Folders and the kinds of entries in them: what a walk over a tree of files needs.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pell/platform/failure.h"
#include "pell/platform/file_descriptor.h"
#include "pell/platform/export.h"

PELL_PUBLIC_API_BEGIN

namespace pell {

enum class EntryKind { kMissing, kFile, kFolder, kLink, kOther };

// The kind of the entry a path names. With `followLinks` a link counts as what it leads to
// (kMissing when it leads nowhere); without, a link is kLink. kMissing for any path whose
// status cannot be had, with the reason in `failure` when given.
EntryKind queryEntryKind(const char* path, bool followLinks, Failure* failure = nullptr);

struct FolderEntry {
  std::string name;  // the name within the folder
  EntryKind kind;    // the entry's own kind: a link is kLink
};

// The entries of a folder but "." and "..", sorted by name (byte order). On failure the
// list is empty and the reason returned.
Failure listFolder(const char* path, std::vector<FolderEntry>* entries);

// The path with "." and ".." and links resolved as far as it exists, the rest appended:
// the same file reached by two spellings gives the same text.
std::string canonicalPath(const std::string& path);

// Removes a file or a link (not what it leads to). 0 when it is gone.
uint32_t removeFile(const char* name);

// Names relative to an open folder: every call below reaches its entry from a folder handle
// rather than by a whole path, so a tree deeper than the system's path limit is walked, read
// and written like any other, and walking it costs one step per folder, not one per level
// of every path.

// An open folder; closed when its owner goes.
using FolderHandle = FileDescriptor;

// The folder a path names, relative to `base` (a folder's descriptor, or AT_FDCWD for the
// current folder; an absolute path ignores it). A path too long for the system is walked one
// part at a time. With `create`, missing folders on the way are made. Links on the way are
// followed; a last part that is a link is followed only when `followLastLink`.
FolderHandle openFolderAt(int base, const std::string& path, bool create, bool followLastLink,
                          Failure* failure);

// Who an entry is: the same file reached by two names has the same identity.
struct EntryIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator<(const EntryIdentity& other) const {
    return device != other.device ? device < other.device : inode < other.inode;
  }
  bool operator==(const EntryIdentity& other) const = default;
};

// The kind of the entry `name` in the folder, as queryEntryKind tells it; its identity too
// when asked for and the entry exists.
EntryKind queryEntryKindAt(int folder, const char* name, bool followLinks,
                           EntryIdentity* identity = nullptr, Failure* failure = nullptr);

// The identity of an open folder or file.
EntryIdentity identityOf(int fd);

// The entries of an open folder, as listFolder gives them.
Failure listFolderAt(int folder, std::vector<FolderEntry>* entries);

// The whole of the plain file `name` in the folder (a link to one is followed), at most
// `maxBytes`: a folder, a pipe or a device is refused without waiting, a larger file is
// refused before anything is read.
Failure loadFileAt(int folder, const char* name, uint64_t maxBytes, std::vector<uint8_t>* bytes);

// The first `maxBytes` bytes of the plain file `name` in the folder (all of a shorter one),
// refused as loadFileAt refuses, but never for its size: what lies past them is not read.
// `fileLength`, when given, receives the file's whole length once it is known.
Failure loadFileHeadAt(int folder, const char* name, uint64_t maxBytes, std::vector<uint8_t>* bytes,
                       uint64_t* fileLength = nullptr);

// What the open descriptor `fd` holds, read from where it stands, as loadFileHeadAt (`head`)
// or loadFileAt reads a file: a plain file by its length; a stream (a pipe, a terminal, a
// device, a socket) as its bytes arrive, the limit checked on the way and nothing read far
// past it (a larger stream is refused, or with `head` cut at the limit). A folder is refused.
// `fileLength` receives a plain file's length, or the bytes a stream gave (with `head`, one
// past `maxBytes` when it went on beyond them). `stop`, when set,
// ends a wait for bytes (EINTR).
Failure loadDescriptor(int fd, uint64_t maxBytes, bool head, std::vector<uint8_t>* bytes,
                       uint64_t* fileLength = nullptr, const std::atomic<bool>* stop = nullptr);

// As loadFileAt (or loadFileHeadAt with `head`), but a pipe, a device or a socket named so
// (a named pipe, /dev/stdin, a process substitution's /dev/fd/N) is read as a stream.
// `stop`, when set, ends a wait for a stream's bytes.
Failure loadInputAt(int folder, const char* name, uint64_t maxBytes, bool head, std::vector<uint8_t>* bytes,
                    uint64_t* fileLength = nullptr, const std::atomic<bool>* stop = nullptr);

// A plain file with what `fd` holds, for readers that take a name (through /proc/self/fd):
// `fd` itself when it is one; a stream's bytes, up to `maxBytes` (a larger one is refused as
// it arrives), in a new file in memory otherwise. -1 with the reason when it cannot.
int plainFileOf(int fd, uint64_t maxBytes, FileDescriptor* owner, Failure* failure);

// A new file in memory holding `bytes`, held by `owner`: its descriptor, or -1 with the reason.
int memoryFileOf(const std::vector<uint8_t>& bytes, FileDescriptor* owner, Failure* failure);

// What placeFileAt did.
enum class Placed { kWritten, kExists, kFailed };

// Writes `data` as the file `name` in the folder through AtomicFile (files.h), by its rules,
// renamed into place without a flush. Without `replace`, an entry already named so (of any
// kind, a link leading nowhere too) is left alone and the answer is kExists, even one that
// appears meanwhile. When `abandon` is set by the time the file would take its name, the
// file is dropped without a trace (kFailed, no reason). On kFailed the reason is in `failure`.
Placed placeFileAt(int folder, const std::string& name, const void* data, std::size_t count,
                   bool replace, const std::atomic<bool>* abandon, Failure* failure);

}  // namespace pell

PELL_PUBLIC_API_END
