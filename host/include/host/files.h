// Files and folders of the host. Paths and names are UTF-8 on every host.
//
// A Folder is an open folder that later operations are taken relative to:
// a name below it is one component, never a path, and a symbolic link (a
// reparse point on Windows) is never followed out of it. A folder stays the
// same folder while it is open, even if someone renames its path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace host {

// The host's handle for an open file or folder (a descriptor on POSIX, a
// HANDLE on Windows); kNoHandle when none.
using NativeHandle = intptr_t;
inline constexpr NativeHandle kNoHandle = -1;

enum class FsResult { kOk, kExists, kNotFound, kError };

enum class OpenMode {
  kRead,          // an existing file
  kReadWrite,     // an existing file
  kAppend,        // created when missing (for its owner alone), every write at the end
  kCreateNew,     // created, never an existing one (kExists)
  kReplace,       // created or emptied
  kReplaceOwnerOnly,  // created (for its owner alone) or emptied
};

class File {
 public:
  File() = default;
  explicit File(NativeHandle handle) : handle_(handle) {}
  ~File() { Close(); }
  File(File&& other) noexcept : handle_(other.handle_) { other.handle_ = kNoHandle; }
  File& operator=(File&& other) noexcept {
    if (this != &other) {
      Close();
      handle_ = std::exchange(other.handle_, kNoHandle);
    }
    return *this;
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool valid() const { return handle_ != kNoHandle; }
  NativeHandle native() const { return handle_; }
  NativeHandle Release() { return std::exchange(handle_, kNoHandle); }
  void Close();

  // Bytes read (0 at the end), or -1; ReadAt leaves the position alone.
  int64_t Read(void* data, size_t size) const;
  int64_t ReadAt(void* data, size_t size, uint64_t offset) const;
  // Writes every byte, or false.
  bool WriteAll(const void* data, size_t size) const;
  bool Sync() const;  // to the medium
  bool Size(uint64_t* size) const;
  bool Truncate(uint64_t size) const;
  bool IsRegular() const;
  // Whether path (not followed if a link) names this very file.
  bool SameFileAs(const std::string& path) const;
  // An exclusive lock that never waits; the system drops it when the file
  // is closed or its process dies.
  bool TryLock() const;

 private:
  NativeHandle handle_ = kNoHandle;
};

enum class EntryKind { kOther, kFile, kFolder };

struct EntryInfo {
  EntryKind kind = EntryKind::kOther;
  uint64_t size = 0;          // files only
  int64_t modified = 0;       // seconds since 1970, UTC
  bool readOnly = false;      // a file nobody may write through its mode
};

class Folder {
 public:
  Folder() = default;
  ~Folder() { Close(); }
  Folder(Folder&& other) noexcept;
  Folder& operator=(Folder&& other) noexcept;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  // The folder at a path (which may pass through links: it is the caller's).
  static Folder Open(const std::string& path);

  bool valid() const { return handle_ != kNoHandle; }
  void Close();

  // The folder name below this one, never through a link; "." is this
  // folder afresh.
  Folder OpenFolder(const std::string& name) const;
  // The entry's kind and size, of a link itself (kOther) rather than its target.
  bool Stat(const std::string& name, EntryInfo* info) const;
  // Calls each(name, info) for every entry but "." and "..".
  bool List(const std::function<void(const std::string& name, const EntryInfo& info)>& each) const;
  // A regular file for reading, never through a link.
  File OpenFile(const std::string& name) const;
  // A new file for writing (owner read-write, others read); kExists when
  // the name is taken.
  File CreateNew(const std::string& name, FsResult* result) const;
  // Gives the file from the name to, in one step, unless to exists (kExists).
  FsResult MoveNoReplace(const std::string& from, const std::string& to) const;
  bool RemoveFile(const std::string& name) const;
  bool RemoveFolder(const std::string& name) const;  // an empty one
  // kExists when a folder of that name is there already.
  FsResult MakeFolder(const std::string& name) const;
  // Read-only for everyone, or owner-writable again; regular files only.
  bool SetReadOnly(const std::string& name, bool readOnly) const;
  // Bytes of the volume that holds the folder, and those free to the user.
  bool Space(uint64_t* total, uint64_t* available) const;

 private:
  NativeHandle handle_ = kNoHandle;
  std::string path_;  // where it was opened (the Windows backend names by path)
};

// Path operations, for places the caller chose (its own files, settings).
File OpenFile(const std::string& path, OpenMode mode, FsResult* result = nullptr);
bool PathInfo(const std::string& path, EntryInfo* info);  // follows links
bool IsFolder(const std::string& path);
// The folder and every missing level above it (owner-writable, others read).
bool MakeFolders(const std::string& path);
// A new, empty folder named prefix + a unique tail; its path, or "" on failure.
std::string MakeUniqueFolder(const std::string& prefix);
// A new file named prefix + a unique tail, open for writing; *path is its name.
File CreateUniqueFile(const std::string& prefix, std::string* path);
// Renames in one step; a file at to is replaced, a folder only when empty.
bool Rename(const std::string& from, const std::string& to);
// Like Rename, but never replaces: kExists when to is taken. Files only.
FsResult RenameNoReplace(const std::string& from, const std::string& to);
bool RemoveFile(const std::string& path);
// The folder and all it holds, never following links out of it.
bool RemoveTree(const std::string& path);
// Everything the folder holds, the folder itself staying.
bool RemoveTreeBelow(const Folder& folder);
// Sets a file's modification time (seconds since 1970), never through a link.
bool SetModifiedTime(const std::string& path, int64_t seconds);
// What the last failed call of this thread said, in words.
std::string LastErrorText();
// Syncs a folder's own entries (a rename into it); true where hosts need none.
bool SyncFolder(const std::string& path);
// The folder the host keeps temporary files in, without a trailing separator.
std::string TempFolder();
// The host's separator for paths it hands out ('/' or '\\').
char PathSeparator();
std::string JoinPath(const std::string& folder, const std::string& name);
// Whether the path is absolute on this host.
bool IsAbsolutePath(const std::string& path);

}  // namespace host
