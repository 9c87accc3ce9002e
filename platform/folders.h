// Folders and the kinds of entries in them: what a walk over a tree of files needs.
#pragma once
#include <string>
#include <vector>

#include "pell/platform/failure.h"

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

}  // namespace pell
