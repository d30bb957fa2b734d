/*
 * Finds the user's profile and local data folders, asking the environment first and the shell's
 * known folders second; both can fail, which leaves an empty string.
 */
#include "host/user_folders.h"

#include <shlobj.h>

#include <cstdlib>

#include "host/files.h"
#include "wide.h"

namespace host {
namespace {

std::string KnownFolder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::string result;
  // The shell's buffer must be freed even after a failure; CoTaskMemFree accepts null.
  if (::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path) == S_OK) result = win32::Utf8(path);
  ::CoTaskMemFree(path);
  return result;
}

// A variable the user set overrides the system's answer, as XDG_DATA_HOME does.
std::string FromEnvironment(const wchar_t* name) {
  const wchar_t* value = ::_wgetenv(name);
  if (!value || !*value) return {};
  std::string path = win32::Utf8(value);
  // A relative path counts as unset, so the callers fall back to the known folder.
  return IsAbsolutePath(path) ? path : std::string();
}

}  // namespace

std::string HomeFolder() {
  std::string home = FromEnvironment(L"USERPROFILE");
  return home.empty() ? KnownFolder(FOLDERID_Profile) : home;
}

std::string UserDataFolder() {
  std::string data = FromEnvironment(L"LOCALAPPDATA");
  return data.empty() ? KnownFolder(FOLDERID_LocalAppData) : data;
}

}  // namespace host
