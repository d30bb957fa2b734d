// Folders that no one but their owner can change: what files whose meaning
// rests on nobody swapping them (lock files) live in. POSIX hosts only:
// Windows keeps such objects in its object namespace, not in a folder.
#pragma once

#include <string>

namespace host {

// A folder, not a link to one, that belongs to this user or to root, and
// that no one but its owner may write to.
bool IsOwnerOnlyFolder(const std::string& path);
// Makes the folder (owner-writable, others read) unless it exists; then
// whether it is one as above.
bool MakeOwnerOnlyFolder(const std::string& path);
// This process's effective user id (0 for root).
unsigned EffectiveUserId();

}  // namespace host
