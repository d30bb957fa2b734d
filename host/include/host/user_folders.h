// The current user's own folders.
#pragma once

#include <string>

namespace host {

// The user's home folder (POSIX: HOME when absolute, else the account
// database; Windows: the profile folder); "" when there is none of the user's own.
std::string HomeFolder();
// Where the user's applications keep their data (POSIX: XDG_DATA_HOME, else
// ~/.local/share; Windows: the local application data folder); "" when none.
std::string UserDataFolder();

}  // namespace host
