/*
 * Decides whether a folder can be changed only by its owner, and looks up accounts for the
 * messages and the home folder. Making a folder ends in the same check as testing one, so an
 * existing folder gets no easier treatment. A refusal is returned as false with its reason in
 * problem, which may be null.
 */
#include "host/owner_folder.h"

#include "../common/fault_point.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace host {

namespace {

// Only the owner writes: nobody else can add, remove or replace an entry.
constexpr mode_t kFolderMode = S_IRWXU | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH;  // 0755

bool Fail(std::string* problem, const std::string& why) {
  if (problem != nullptr) *problem = why;
  return false;
}

// The result points to entry, whose strings lie in text, so both must outlive it. Null covers a
// failed lookup as well as a missing account.
const passwd* Account(uid_t uid, std::vector<char>* text, passwd* entry) {
  const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  text->resize(size > 0 ? size_t(size) : 16384);
  passwd* found = nullptr;
  return ::getpwuid_r(uid, entry, text->data(), text->size(), &found) == 0 ? found : nullptr;
}

// "user nobody (uid 65534)", or "uid 1235" for a uid without an account.
std::string UserText(uid_t uid) {
  std::vector<char> text;
  passwd entry{};
  const passwd* account = Account(uid, &text, &entry);
  const std::string number = "uid " + std::to_string(uid);
  if (account == nullptr || account->pw_name == nullptr) return number;
  return "user " + std::string(account->pw_name) + " (" + number + ")";
}

}  // namespace

bool IsOwnerOnlyFolder(const std::string& path, std::string* problem) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    return Fail(problem, errno == ENOENT ? "does not exist" : std::strerror(errno));
  }
  if (S_ISLNK(st.st_mode)) return Fail(problem, "is a symbolic link");
  if (!S_ISDIR(st.st_mode)) return Fail(problem, "is not a folder");
  // Root is accepted as owner, since it could write there whatever the mode says.
  if (st.st_uid != geteuid() && st.st_uid != 0) {
    return Fail(problem, "belongs to " + UserText(st.st_uid) + ", not to " + UserText(geteuid()));
  }
  // 0775 has the group's write bit and is refused; 0755 passes.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
    return Fail(problem, std::string("may be written by others (mode ") + mode + ")");
  }
  return true;
}

bool MakeOwnerOnlyFolder(const std::string& path, std::string* problem) {
  // EEXIST is no failure here: the existing entry, with its own mode, goes on to the check.
  if (detail::Fault(detail::HostCall::kMakeFolder) ||
      (mkdir(path.c_str(), kFolderMode) != 0 && errno != EEXIST)) {
    return Fail(problem, std::string("cannot be made: ") + std::strerror(errno));
  }
  return IsOwnerOnlyFolder(path, problem);
}

unsigned EffectiveUserId() { return static_cast<unsigned>(geteuid()); }

std::string AccountHomeFolder() {
  std::vector<char> text;
  passwd entry{};
  const passwd* account = Account(geteuid(), &text, &entry);
  // A home that is not an absolute path is treated like none, and the result is empty.
  if (account == nullptr || account->pw_dir == nullptr || account->pw_dir[0] != '/') return {};
  return account->pw_dir;
}

}  // namespace host
