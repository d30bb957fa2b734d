// Device nodes and who holds them: whether this process may open a node for
// reading and writing, and which processes have a file open. Linux shows
// the open files of every process under /proc; Windows offers neither, and
// there each call reports that it is not available.
#pragma once

#include <string>
#include <vector>

namespace host {

enum class NodeAccess { kOk, kDenied, kMissing, kError, kNotAvailable };

// Opens path for reading and writing and closes it again at once.
NodeAccess TryOpenNode(const std::string& path);

// The names in a folder (not "." and ".."), through links; false when it
// cannot be read or the host has no such folders.
bool FolderEntryNames(const std::string& path, std::vector<std::string>* names);

// Where a symbolic link points, unresolved; false when path is no link or
// the host cannot say.
bool ReadSymbolicLink(const std::string& path, std::string* target);

}  // namespace host
