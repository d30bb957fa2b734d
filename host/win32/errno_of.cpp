/*
 * Translates Windows error codes into errno values by searching a fixed table from the top.
 * Several Windows codes share one errno value, so the translation cannot be reversed: a missing
 * file and a missing path both become ENOENT.
 */
#include "errno_of.h"

#include <cerrno>

namespace host::win32 {

int ErrnoOf(DWORD error) {
  struct Pair {
    DWORD error;
    int code;
  };
  static constexpr Pair kPairs[] = {
      {ERROR_FILE_NOT_FOUND, ENOENT},      {ERROR_PATH_NOT_FOUND, ENOENT},
      {ERROR_INVALID_DRIVE, ENOENT},       {ERROR_BAD_NETPATH, ENOENT},
      {ERROR_ACCESS_DENIED, EACCES},       {ERROR_SHARING_VIOLATION, EACCES},
      {ERROR_LOCK_VIOLATION, EACCES},      {ERROR_WRITE_PROTECT, EROFS},
      {ERROR_FILE_EXISTS, EEXIST},         {ERROR_ALREADY_EXISTS, EEXIST},
      {ERROR_INVALID_NAME, EINVAL},        {ERROR_BAD_PATHNAME, EINVAL},
      {ERROR_DIRECTORY, ENOTDIR},          {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG},
      {ERROR_DISK_FULL, ENOSPC},           {ERROR_HANDLE_DISK_FULL, ENOSPC},
      {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},   {ERROR_OUTOFMEMORY, ENOMEM},
      {ERROR_TOO_MANY_OPEN_FILES, EMFILE}, {ERROR_DIR_NOT_EMPTY, ENOTEMPTY},
      {ERROR_BROKEN_PIPE, EPIPE},          {ERROR_NO_DATA, EPIPE},
  };
  for (const Pair& p : kPairs) {
    if (p.error == error) return p.code;
  }
  // Codes outside the table become EIO, and so does ERROR_SUCCESS; the result is never 0.
  return EIO;
}

}  // namespace host::win32
