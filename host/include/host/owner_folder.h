// Folders that no one but their owner can change: what files whose meaning
// rests on nobody swapping them (lock files) live in. POSIX hosts only:
// Windows keeps such objects in its object namespace, not in a folder.
#pragma once

#include <string>

namespace host {

// A folder, not a link to one, that belongs to this user or to root, and
// that no one but its owner may write to. When it is not, *problem (when
// given) says why: "does not exist", "belongs to user nobody (uid 65534)", ...
bool IsOwnerOnlyFolder(const std::string& path, std::string* problem = nullptr);
// Makes the folder (owner-writable, others read) unless it exists; then
// whether it is one as above, with the reason as above or why it could not
// be made.
bool MakeOwnerOnlyFolder(const std::string& path, std::string* problem = nullptr);
// This process's effective user id (0 for root).
unsigned EffectiveUserId();
// The home folder of the effective user as the account database gives it;
// "" when the database has none (HOME is not asked: it is the caller's to set).
std::string AccountHomeFolder();

}  // namespace host
