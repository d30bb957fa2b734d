// --new: what was downloaded from one camera before, in a small state file
// per camera ($XDG_STATE_HOME/ptpctl/, else ~/.local/state/ptpctl/). An object
// is known by its path on the camera, its size and its capture date: handles
// change between sessions, these do not.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <tuple>

namespace ptpctl {

struct ObjectKey {
  std::string cameraPath;
  uint64_t size = 0;
  int64_t captureTime = 0;
  bool operator<(const ObjectKey& o) const {
    return std::tie(cameraPath, size, captureTime) < std::tie(o.cameraPath, o.size, o.captureTime);
  }
};

class DownloadHistory {
 public:
  // The state file of the camera that these name (model and serial number,
  // else its device path).
  static std::string PathFor(const std::string& model, const std::string& serial,
                             const std::string& devicePath);
  // Reads the file; a missing one is an empty history. Throws a ToolError
  // (local file) when it cannot be read or is not a history, rather than
  // forget and download everything again.
  explicit DownloadHistory(std::string path);

  bool Contains(const ObjectKey& key) const;
  // Remembers an object and writes the file at once (whole, then renamed),
  // merged with what other runs added meanwhile.
  void Add(const ObjectKey& key);
  const std::string& path() const { return path_; }

 private:
  static std::set<ObjectKey> Load(const std::string& path);
  std::string path_;
  std::set<ObjectKey> known_;
};

}  // namespace ptpctl
