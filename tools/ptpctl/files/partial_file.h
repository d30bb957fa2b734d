// The hidden file a download is written to beside its target
// (".NAME.ptpctl-XXXXXX"). It takes the target's name only when complete and
// is removed on every other path. While it is written it holds an exclusive
// lock (flock; a byte-range lock on Windows), so a partial file that nobody holds (and that is not brand new) is
// known to be stale: left by a ptpctl that was killed or lost its machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/files.h"

namespace ptpctl {

class PartialFile {
 public:
  explicit PartialFile(const std::string& target);
  ~PartialFile();
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;

  // False with error() set when the write failed (a full disk, a size limit).
  bool Write(const uint8_t* data, size_t size);
  int error() const { return error_; }
  // Gives the file its name; without overwrite an existing file is kept and
  // the call fails.
  void Commit(bool overwrite);

 private:
  std::string target_;
  std::string path_;
  host::File file_;
  int error_ = 0;
  bool committed_ = false;
};

// Removes the partial files this process is writing, for an exit that
// leaves no time for their destructors.
void RemoveAllPartialFiles();

// Removes the stale partial files of ptpctl's own naming in a folder ("" for
// the current one), once per folder and run. Returns how many went.
size_t RemoveStalePartialFiles(const std::string& directory);

}  // namespace ptpctl
