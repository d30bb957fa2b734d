// The file that stands for a named lock inside the lock directory.
#pragma once

#include <string>

namespace ptpclass::platform::posix {

// One plain file name per lock name, different names giving different files.
// Every byte outside [A-Za-z0-9_.-] is written as %XX and a fixed prefix keeps
// "." and ".." from naming a directory, so no name can leave the directory.
// Names too long for one file name are replaced by their SHA-256.
std::string LockFileName(const std::string& name);

}  // namespace ptpclass::platform::posix
