#include "platform/posix/lock_directory.h"

#include <cstdlib>

#include "host/files.h"
#include "host/owner_folder.h"

namespace ptpclass::platform::posix {

namespace {

std::string WithSeparator(std::string path) {
  if (path.back() != '/') path += '/';
  return path;
}

// A fallback: the folders from an existing one (that must pass as it is) down
// to the lock folder itself, each owner-only, so nobody else can swap any of them.
struct Fallback {
  std::string top;
  std::vector<std::string> below;  // each inside the one before

  std::string Path() const {
    std::string path = top;
    for (const std::string& part : below) path += "/" + part;
    return path;
  }
  // Whether the chain passes; with make, missing folders are created.
  bool Usable(bool make, std::string* problem) const {
    if (top.empty()) {
      *problem = "there is no home folder to put it in";
      return false;
    }
    std::string path = top, why;
    if (!host::IsOwnerOnlyFolder(path, &why)) {
      *problem = path + " " + why;
      return false;
    }
    for (const std::string& part : below) {
      path += "/" + part;
      const bool ok = make ? host::MakeOwnerOnlyFolder(path, &why) : host::IsOwnerOnlyFolder(path, &why);
      if (!ok) {
        *problem = path + " " + why;
        return false;
      }
    }
    return true;
  }
};

// The usual folder can be taken by any user who creates it first, since
// /run/lock is writable by all. The user then moves to the fallback, which
// no one else can create, and stays there for good: choosing afresh each
// time would let that user remove the usual folder again and split the
// processes of one user between the two. The choice rests on the folders
// alone, never on the environment, so every process of the user makes it
// alike.
LockDirectoryChoice Choose(const std::string& usual, const Fallback& fallback) {
  LockDirectoryChoice choice;
  const std::string fallbackPath = fallback.Path();
  std::string ignored, why;
  if (fallback.Usable(false, &ignored)) {
    choice.directory = WithSeparator(fallbackPath);
    return choice;
  }
  if (host::MakeOwnerOnlyFolder(usual, &why)) {
    // Another process may have moved to the fallback since the look above,
    // while the squatter removed the usual folder: join it there.
    choice.directory = WithSeparator(fallback.Usable(false, &ignored) ? fallbackPath : usual);
    return choice;
  }
  choice.refusals.push_back(usual + ": " + why);
  if (fallback.Usable(true, &why)) {
    choice.directory = WithSeparator(fallbackPath);
  } else {
    choice.refusals.push_back(fallbackPath + ": " + why);
  }
  return choice;
}

// The account's home: every process of the user agrees on it, whatever its
// HOME says. A uid without an account has only HOME to go by.
std::string UserHome() {
  std::string home = host::AccountHomeFolder();
  if (home.empty()) {
    const char* variable = std::getenv("HOME");
    if (variable != nullptr && variable[0] == '/') home = variable;
  }
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  return home;
}

}  // namespace

LockDirectoryChoice ChooseLockDirectory() {
  const char* configured = std::getenv("PTPCLASS_LOCK_DIR");
  if (configured != nullptr && configured[0] != '\0') {
    std::string path = configured;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // Missing parents of a configured directory are created for the caller alone.
    host::MakeFolders(path);
    LockDirectoryChoice choice;
    std::string why;
    if (host::MakeOwnerOnlyFolder(path, &why)) {
      choice.directory = WithSeparator(path);
    } else {
      choice.refusals.push_back(path + " (PTPCLASS_LOCK_DIR): " + why);
    }
    return choice;
  }
  // Whether /run/lock exists is root's to decide, so the choice is stable.
  const std::string base = host::IsFolder("/run/lock") ? "/run/lock" : "/tmp";
  const unsigned user = host::EffectiveUserId();
  if (user == 0) {
    // Nobody but root can create anything in /run.
    return Choose(base + "/ptpclass", Fallback{"/run", {"ptpclass-locks"}});
  }
  return Choose(base + "/ptpclass-" + std::to_string(user),
                Fallback{UserHome(), {".cache", "ptpclass", "locks"}});
}

}  // namespace ptpclass::platform::posix
