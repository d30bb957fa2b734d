// Windows has no descriptor-relative calls: a Folder names its entries by
// the path it was opened at, and keeps the folder (and, through its parent,
// every folder it was reached by) open without delete sharing, so none of
// them can be renamed or replaced by a link while it is in use. Every open
// below a folder refuses reparse points (symbolic links and junctions).
#include "host/files.h"

#include <windows.h>
#include <sddl.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "../common/fault_point.h"
#include "errno_of.h"
#include "wide.h"

namespace host {
namespace {

using detail::Fault;
using detail::HostCall;

HANDLE H(NativeHandle h) { return reinterpret_cast<HANDLE>(h); }
NativeHandle N(HANDLE h) { return reinterpret_cast<NativeHandle>(h); }

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Opened folders may be read and written below, but not renamed or removed.
constexpr DWORD kShareFolder = FILE_SHARE_READ | FILE_SHARE_WRITE;

FsResult FromLastError() {
  switch (::GetLastError()) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return FsResult::kExists;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return FsResult::kNotFound;
    default: return FsResult::kError;
  }
}

EntryInfo InfoOf(DWORD attributes, DWORD sizeHigh, DWORD sizeLow, const FILETIME& written) {
  EntryInfo e;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    e.kind = EntryKind::kOther;  // a link is never followed
  } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    e.kind = EntryKind::kFolder;
  } else if (attributes & FILE_ATTRIBUTE_DEVICE) {
    e.kind = EntryKind::kOther;
  } else {
    e.kind = EntryKind::kFile;
    e.size = uint64_t(sizeHigh) << 32 | sizeLow;
    e.readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  }
  e.modified = win32::UnixSeconds(written);
  return e;
}

bool HandleInfo(HANDLE h, BY_HANDLE_FILE_INFORMATION* info) {
  return h != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(h, info) &&
         ::GetFileType(h) == FILE_TYPE_DISK;
}

// A device name (CON, NUL, COM1, ...) with any extension names the device
// in every folder, not a file.
bool DeviceName(const std::string& name) {
  std::string stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem) c = char(std::toupper(static_cast<unsigned char>(c)));
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (stem == device) return true;
  }
  return stem.size() == 4 && (stem.rfind("COM", 0) == 0 || stem.rfind("LPT", 0) == 0) &&
         std::isdigit(static_cast<unsigned char>(stem[3]));
}

// A single component that names a file of this folder and nothing else: no
// separators, no drive or stream (':'), nothing that climbs, no device, and
// no trailing dot or space (which Windows drops, so "a." would be "a").
bool PlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\:*?\"<>|") == std::string::npos && name.back() != '.' &&
         name.back() != ' ' && !DeviceName(name);
}

// A name PlainName refuses fails as the system fails a name it cannot hold.
bool NotPlain(const std::string& name) {
  if (PlainName(name)) return false;
  ::SetLastError(ERROR_INVALID_NAME);
  errno = EINVAL;
  return true;
}

std::string RandomTail() {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  char tail[16];
  std::snprintf(tail, sizeof tail, "%012llx",
                static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
  return tail;
}

HANDLE OpenFolderHandle(const std::wstring& path, DWORD extraFlags) {
  return ::CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                       kShareFolder, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | extraFlags, nullptr);
}

}  // namespace

namespace {
// The folders a Folder was reached through, kept open with it.
struct FolderChain {
  HANDLE handle;
  std::shared_ptr<FolderChain> parent;
  ~FolderChain() { ::CloseHandle(handle); }
};
// A security descriptor that lets the current user alone at a new file, as
// mode 0600 does on POSIX hosts; null when it cannot be made.
class OwnerOnly {
 public:
  OwnerOnly() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<uint8_t> user(size ? size : 1);
    LPWSTR sid = nullptr;
    if (::GetTokenInformation(token, TokenUser, user.data(), size, &size) &&
        ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sid)) {
      // Protected: nothing is inherited from the folder.
      const std::wstring sddl = std::wstring(L"D:P(A;;FA;;;") + sid + L")";
      ::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor_, nullptr);
      ::LocalFree(sid);
    }
    ::CloseHandle(token);
  }
  ~OwnerOnly() { ::LocalFree(descriptor_); }
  OwnerOnly(const OwnerOnly&) = delete;
  OwnerOnly& operator=(const OwnerOnly&) = delete;
  SECURITY_ATTRIBUTES* attributes() {
    if (!descriptor_) return nullptr;
    attributes_ = {sizeof attributes_, descriptor_, FALSE};
    return &attributes_;
  }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{};
};

}  // namespace

void File::Close() {
  if (valid()) ::CloseHandle(H(handle_));
  handle_ = kNoHandle;
}

int64_t File::Read(void* data, size_t size) const {
  DWORD got = 0;
  DWORD want = size > 0x40000000 ? 0x40000000 : DWORD(size);
  if (Fault(HostCall::kRead)) return -1;
  if (!::ReadFile(H(handle_), data, want, &got, nullptr)) {
    return ::GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
  }
  return got;
}

// The position moves too: files read by offset are read only so.
int64_t File::ReadAt(void* data, size_t size, uint64_t offset) const {
  OVERLAPPED at{};
  at.Offset = DWORD(offset);
  at.OffsetHigh = DWORD(offset >> 32);
  DWORD got = 0;
  DWORD want = size > 0x40000000 ? 0x40000000 : DWORD(size);
  if (Fault(HostCall::kRead)) return -1;
  if (!::ReadFile(H(handle_), data, want, &got, &at)) {
    return ::GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
  }
  return got;
}

bool File::WriteAll(const void* data, size_t size) const {
  const char* p = static_cast<const char*>(data);
  while (size) {
    DWORD n = 0;
    DWORD want = size > 0x40000000 ? 0x40000000 : DWORD(size);
    if (Fault(HostCall::kWrite) || !::WriteFile(H(handle_), p, want, &n, nullptr) || n == 0) {
      return win32::FailedWith(false);
    }
    p += n;
    size -= n;
  }
  return true;
}

bool File::Sync() const {
  return (!Fault(HostCall::kSync) && ::FlushFileBuffers(H(handle_)) != 0) || win32::FailedWith(false);
}

bool File::Size(uint64_t* size) const {
  LARGE_INTEGER s{};
  if (!::GetFileSizeEx(H(handle_), &s)) return false;
  *size = uint64_t(s.QuadPart);
  return true;
}

bool File::Truncate(uint64_t size) const {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = LONGLONG(size);
  return ::SetFileInformationByHandle(H(handle_), FileEndOfFileInfo, &end, sizeof end) != 0;
}

bool File::IsRegular() const {
  BY_HANDLE_FILE_INFORMATION info{};
  return HandleInfo(H(handle_), &info) &&
         !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
}

bool File::SameFileAs(const std::string& path) const {
  HANDLE other = ::CreateFileW(win32::Widen(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                               nullptr);
  if (other == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION mine{}, named{};
  const bool same = ::GetFileInformationByHandle(H(handle_), &mine) &&
                    ::GetFileInformationByHandle(other, &named) &&
                    mine.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
                    mine.nFileIndexHigh == named.nFileIndexHigh &&
                    mine.nFileIndexLow == named.nFileIndexLow;
  ::CloseHandle(other);
  return same;
}

// A byte far beyond any file's end, so the lock never bars reading the data.
bool File::TryLock() const {
  OVERLAPPED at{};
  at.Offset = 0;
  at.OffsetHigh = 0x7FFFFFFF;
  return ::LockFileEx(H(handle_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                      &at) != 0;
}

Folder::Folder(Folder&& other) noexcept
    : handle_(std::exchange(other.handle_, kNoHandle)), path_(std::move(other.path_)) {}

Folder& Folder::operator=(Folder&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, kNoHandle);
    path_ = std::move(other.path_);
  }
  return *this;
}

// handle_ holds the chain link itself: a heap-held shared_ptr.
void Folder::Close() {
  if (valid()) delete reinterpret_cast<std::shared_ptr<FolderChain>*>(handle_);
  handle_ = kNoHandle;
}

namespace {
std::shared_ptr<FolderChain>* Link(NativeHandle h) {
  return reinterpret_cast<std::shared_ptr<FolderChain>*>(h);
}
NativeHandle NewLink(HANDLE h, std::shared_ptr<FolderChain> parent) {
  return reinterpret_cast<NativeHandle>(
      new std::shared_ptr<FolderChain>(new FolderChain{h, std::move(parent)}));
}
}  // namespace

Folder Folder::Open(const std::string& path) {
  Folder f;
  HANDLE h = OpenFolderHandle(win32::Widen(path), 0);
  BY_HANDLE_FILE_INFORMATION info{};
  if (h == INVALID_HANDLE_VALUE) return f;
  if (!::GetFileInformationByHandle(h, &info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    ::CloseHandle(h);
    return f;
  }
  // Named afterwards by where it really is, links in the caller's path resolved.
  std::wstring final(32768, L'\0');
  DWORD n = ::GetFinalPathNameByHandleW(h, final.data(), DWORD(final.size()), FILE_NAME_NORMALIZED);
  f.path_ = n > 0 && n < final.size() ? win32::Utf8(final.c_str(), int(n)) : path;
  f.handle_ = NewLink(h, nullptr);
  return f;
}

Folder Folder::OpenFolder(const std::string& name) const {
  Folder f;
  if (!valid()) return f;
  if (name == ".") {
    f.handle_ = reinterpret_cast<NativeHandle>(new std::shared_ptr<FolderChain>(*Link(handle_)));
    f.path_ = path_;
    return f;
  }
  if (!PlainName(name)) return f;
  const std::string path = path_ + "\\" + name;
  HANDLE h = OpenFolderHandle(win32::Widen(path), FILE_FLAG_OPEN_REPARSE_POINT);
  BY_HANDLE_FILE_INFORMATION info{};
  if (h == INVALID_HANDLE_VALUE) return f;
  if (!::GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) !=
          FILE_ATTRIBUTE_DIRECTORY) {
    ::CloseHandle(h);
    return f;
  }
  f.handle_ = NewLink(h, *Link(handle_));
  f.path_ = path;
  return f;
}

bool Folder::Stat(const std::string& name, EntryInfo* info) const {
  if (!valid() || !PlainName(name)) return false;
  WIN32_FILE_ATTRIBUTE_DATA a{};
  // Of the entry itself: a reparse point reports its own attributes.
  if (!::GetFileAttributesExW(win32::Widen(path_ + "\\" + name).c_str(), GetFileExInfoStandard, &a)) {
    return false;
  }
  *info = InfoOf(a.dwFileAttributes, a.nFileSizeHigh, a.nFileSizeLow, a.ftLastWriteTime);
  return true;
}

bool Folder::List(
    const std::function<void(const std::string& name, const EntryInfo& info)>& each) const {
  if (!valid()) return false;
  WIN32_FIND_DATAW d{};
  HANDLE find = ::FindFirstFileExW(win32::Widen(path_ + "\\*").c_str(), FindExInfoBasic, &d,
                                   FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    std::string name = win32::Utf8(d.cFileName);
    if (name.empty() || name == "." || name == "..") continue;
    each(name, InfoOf(d.dwFileAttributes, d.nFileSizeHigh, d.nFileSizeLow, d.ftLastWriteTime));
  } while (::FindNextFileW(find, &d));
  ::FindClose(find);
  return true;
}

File Folder::OpenFile(const std::string& name) const {
  if (!valid() || NotPlain(name)) return File();
  File f(N(::CreateFileW(win32::Widen(path_ + "\\" + name).c_str(), GENERIC_READ, kShareAll,
                         nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr)));
  if (f.valid() && !f.IsRegular()) f.Close();
  return f;
}

// Delete sharing lets the writer remove its own file before closing it.
File Folder::CreateNew(const std::string& name, FsResult* result) const {
  if (!valid() || NotPlain(name)) {
    *result = FsResult::kError;
    return File();
  }
  File f(N(::CreateFileW(win32::Widen(path_ + "\\" + name).c_str(), GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr)));
  *result = f.valid() ? FsResult::kOk : win32::FailedWith(FromLastError());
  return f;
}

// MoveFileEx without MOVEFILE_REPLACE_EXISTING never replaces a name.
FsResult Folder::MoveNoReplace(const std::string& from, const std::string& to) const {
  if (!valid() || !PlainName(from) || !PlainName(to)) return FsResult::kError;
  if (::MoveFileExW(win32::Widen(path_ + "\\" + from).c_str(),
                    win32::Widen(path_ + "\\" + to).c_str(), MOVEFILE_WRITE_THROUGH)) {
    return FsResult::kOk;
  }
  return FromLastError();
}

bool Folder::RemoveFile(const std::string& name) const {
  return valid() && PlainName(name) && ::DeleteFileW(win32::Widen(path_ + "\\" + name).c_str());
}

bool Folder::RemoveFolder(const std::string& name) const {
  return valid() && PlainName(name) &&
         ::RemoveDirectoryW(win32::Widen(path_ + "\\" + name).c_str());
}

FsResult Folder::MakeFolder(const std::string& name) const {
  if (!valid() || NotPlain(name)) return FsResult::kError;
  if (::CreateDirectoryW(win32::Widen(path_ + "\\" + name).c_str(), nullptr)) return FsResult::kOk;
  FsResult r = win32::FailedWith(FromLastError());
  if (r != FsResult::kExists) return r;
  EntryInfo e;
  return Stat(name, &e) && e.kind == EntryKind::kFolder ? FsResult::kExists : FsResult::kError;
}

// Through a handle opened without following, so a link swapped in is not changed.
bool Folder::SetReadOnly(const std::string& name, bool readOnly) const {
  if (!valid() || !PlainName(name)) return false;
  HANDLE h = ::CreateFileW(win32::Widen(path_ + "\\" + name).c_str(),
                           FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  BY_HANDLE_FILE_INFORMATION info{};
  bool ok = HandleInfo(h, &info) &&
            !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
  if (ok) {
    FILE_BASIC_INFO basic{};
    DWORD attributes = info.dwFileAttributes & ~DWORD(FILE_ATTRIBUTE_NORMAL);
    attributes = readOnly ? attributes | FILE_ATTRIBUTE_READONLY : attributes & ~DWORD(FILE_ATTRIBUTE_READONLY);
    basic.FileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
    ok = ::SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic) != 0;
  }
  if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  return ok;
}

bool Folder::Space(uint64_t* total, uint64_t* available) const {
  ULARGE_INTEGER free{}, size{}, allFree{};
  if (!valid() || !::GetDiskFreeSpaceExW(win32::Widen(path_ + "\\").c_str(), &free, &size, &allFree)) {
    return false;
  }
  *total = size.QuadPart;
  *available = free.QuadPart;
  return true;
}

File OpenFile(const std::string& path, OpenMode mode, FsResult* result) {
  DWORD access = GENERIC_READ, share = kShareAll, disposition = OPEN_EXISTING;
  switch (mode) {
    case OpenMode::kRead: break;
    case OpenMode::kReadWrite: access = GENERIC_READ | GENERIC_WRITE; break;
    // Append-only access makes every write land at the end, as O_APPEND does.
    case OpenMode::kAppend: access = FILE_APPEND_DATA | SYNCHRONIZE; disposition = OPEN_ALWAYS; break;
    case OpenMode::kCreateNew: access = GENERIC_WRITE; disposition = CREATE_NEW; break;
    case OpenMode::kReplace:
    case OpenMode::kReplaceOwnerOnly: access = GENERIC_WRITE; disposition = CREATE_ALWAYS; break;
  }
  // An append file (a trace: image bytes, camera names) is its owner's alone.
  OwnerOnly ownerOnly;
  SECURITY_ATTRIBUTES* security =
      mode == OpenMode::kAppend || mode == OpenMode::kReplaceOwnerOnly ? ownerOnly.attributes()
                                                                        : nullptr;
  if (Fault(mode == OpenMode::kRead || mode == OpenMode::kReadWrite ? HostCall::kOpen : HostCall::kCreate)) {
    if (result) *result = FsResult::kError;
    return File();
  }
  File f(N(::CreateFileW(win32::Widen(path).c_str(), access, share, security, disposition,
                         FILE_ATTRIBUTE_NORMAL, nullptr)));
  const FsResult r = f.valid() ? FsResult::kOk : win32::FailedWith(FromLastError());
  if (result) *result = r;
  return f;
}

bool PathInfo(const std::string& path, EntryInfo* info) {
  HANDLE h = ::CreateFileW(win32::Widen(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION i{};
  bool ok = ::GetFileInformationByHandle(h, &i) != 0;
  ::CloseHandle(h);
  if (ok) {
    *info = InfoOf(i.dwFileAttributes & ~DWORD(FILE_ATTRIBUTE_REPARSE_POINT), i.nFileSizeHigh,
                   i.nFileSizeLow, i.ftLastWriteTime);
  }
  return ok;
}

bool IsFolder(const std::string& path) {
  EntryInfo e;
  return PathInfo(path, &e) && e.kind == EntryKind::kFolder;
}

bool MakeFolders(const std::string& path) {
  if (path.empty()) return false;
  // Past a drive ("C:\") or a share ("\\server\share\"), which exist or never will.
  size_t start = 0;
  if (path.size() >= 2 && path[1] == ':') {
    start = 3;
  } else if (path.rfind("\\\\", 0) == 0 || path.rfind("//", 0) == 0) {
    start = path.find_first_of("/\\", path.find_first_of("/\\", 2) + 1);
    if (start == std::string::npos) return IsFolder(path);
  }
  for (size_t at = start; at <= path.size(); ++at) {
    if (at == path.size() || path[at] == '/' || path[at] == '\\') {
      if (at == 0 || path[at - 1] == '/' || path[at - 1] == '\\') continue;
      if (!::CreateDirectoryW(win32::Widen(path.substr(0, at)).c_str(), nullptr) &&
          ::GetLastError() != ERROR_ALREADY_EXISTS) {
        return win32::FailedWith(false);
      }
    }
  }
  if (IsFolder(path)) return true;
  ::SetLastError(ERROR_ALREADY_EXISTS);  // something that is no folder has its name
  return win32::FailedWith(false);
}

std::string MakeUniqueFolder(const std::string& prefix) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = prefix + RandomTail();
    if (::CreateDirectoryW(win32::Widen(path).c_str(), nullptr)) return path;
    if (::GetLastError() != ERROR_ALREADY_EXISTS) return win32::FailedWith(std::string());
  }
  return {};
}

File CreateUniqueFile(const std::string& prefix, std::string* path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix + RandomTail();
    FsResult r;
    File f = OpenFile(name, OpenMode::kCreateNew, &r);
    if (f.valid()) {
      *path = name;
      return f;
    }
    if (r != FsResult::kExists) break;
  }
  return File();
}

// A folder cannot be moved with MOVEFILE_REPLACE_EXISTING; it replaces nothing.
bool Rename(const std::string& from, const std::string& to) {
  const std::wstring source = win32::Widen(from);
  DWORD attributes = ::GetFileAttributesW(source.c_str());
  DWORD flags = MOVEFILE_WRITE_THROUGH;
  if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    flags |= MOVEFILE_REPLACE_EXISTING;
  }
  return (!Fault(HostCall::kRename) && ::MoveFileExW(source.c_str(), win32::Widen(to).c_str(), flags) != 0) ||
         win32::FailedWith(false);
}

FsResult RenameNoReplace(const std::string& from, const std::string& to) {
  if (Fault(HostCall::kRename)) return FsResult::kError;
  if (::MoveFileExW(win32::Widen(from).c_str(), win32::Widen(to).c_str(), MOVEFILE_WRITE_THROUGH)) {
    return FsResult::kOk;
  }
  return win32::FailedWith(FromLastError());
}

bool RemoveFile(const std::string& path) {
  return !Fault(HostCall::kRemove) && ::DeleteFileW(win32::Widen(path).c_str()) != 0;
}

bool RemoveTree(const std::string& path) {
  const std::wstring wide = win32::Widen(path);
  DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return FromLastError() == FsResult::kNotFound;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    return attributes & FILE_ATTRIBUTE_DIRECTORY ? ::RemoveDirectoryW(wide.c_str()) != 0
                                                 : RemoveFile(path);
  }
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return RemoveFile(path);
  bool ok = false;
  {
    Folder f = Folder::Open(path);
    ok = f.valid() && RemoveTreeBelow(f);
  }
  return ::RemoveDirectoryW(wide.c_str()) != 0 && ok;
}

bool SetModifiedTime(const std::string& path, int64_t seconds) {
  HANDLE h = ::CreateFileW(win32::Widen(path).c_str(), FILE_WRITE_ATTRIBUTES, kShareAll, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                           nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const uint64_t ticks = uint64_t(seconds + 11644473600LL) * 10000000ULL;
  FILETIME written{DWORD(ticks), DWORD(ticks >> 32)};
  const bool ok = ::SetFileTime(h, nullptr, nullptr, &written) != 0;
  ::CloseHandle(h);
  return ok;
}

// The system's own words. A failure that set no Windows error (a refused
// name, a C runtime call) has only errno's; never "success".
std::string LastErrorText() {
  const DWORD code = ::GetLastError();
  if (code == ERROR_SUCCESS) return errno != 0 ? std::strerror(errno) : "unknown error";
  wchar_t* text = nullptr;
  DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  std::string words = n ? win32::Utf8(text, int(n)) : "error " + std::to_string(code);
  ::LocalFree(text);
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ')) {
    words.pop_back();
  }
  return words;
}

// A rename is durable with MOVEFILE_WRITE_THROUGH; folders have nothing to sync.
bool SyncFolder(const std::string&) { return true; }

std::string TempFolder() {
  wchar_t path[MAX_PATH + 2];
  DWORD n = ::GetTempPathW(MAX_PATH + 1, path);
  if (n == 0 || n > MAX_PATH + 1) return ".";
  std::string dir = win32::Utf8(path, int(n));
  while (dir.size() > 3 && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
  return dir;
}

char PathSeparator() { return '\\'; }

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  char last = folder.back();
  return last == '\\' || last == '/' ? folder + name : folder + "\\" + name;
}

bool IsAbsolutePath(const std::string& path) {
  if (path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
      (path[2] == '\\' || path[2] == '/')) {
    return true;
  }
  return path.rfind("\\\\", 0) == 0 || path.rfind("//", 0) == 0;
}

}  // namespace host
