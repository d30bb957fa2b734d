#include "files/download_history.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "files/download.h"
#include "files/file_names.h"
#include "host/files.h"
#include "host/user_folders.h"
#include "core/tool_error.h"

namespace ptpctl {
namespace {

// Cameras run on threads of their own; two of the same model and serial
// number share one file.
std::mutex& FileMutex() {
  static std::mutex mutex;
  return mutex;
}

std::string StateDirectory() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && *state == '/') return std::string(state) + "/ptpctl";
  const char* home = std::getenv("HOME");
  if (home && *home) return std::string(home) + "/.local/state/ptpctl";
  // Windows sets no HOME: the profile folder.
  const std::string profile = host::HomeFolder();
  return (profile.empty() ? std::string(".") : profile) + "/.local/state/ptpctl";
}

// The path as it reads back from the file: invalid UTF-8 is stored replaced.
ObjectKey Stored(ObjectKey key) {
  key.cameraPath = nlohmann::json::parse(
                       nlohmann::json(key.cameraPath).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
                       .get<std::string>();
  return key;
}

}  // namespace

bool DownloadHistory::Contains(const ObjectKey& key) const { return known_.count(Stored(key)) != 0; }

std::string DownloadHistory::PathFor(const std::string& model, const std::string& serial,
                                     const std::string& devicePath) {
  const std::string identity = serial.empty() ? model + " " + devicePath : model + " " + serial;
  return StateDirectory() + "/" + SafeComponent(identity, 0) + ".json";
}

DownloadHistory::DownloadHistory(std::string path) : path_(std::move(path)) {
  std::lock_guard<std::mutex> lock(FileMutex());
  known_ = Load(path_);
}

std::set<ObjectKey> DownloadHistory::Load(const std::string& path) {
  std::set<ObjectKey> known;
  std::ifstream in(path);
  if (!in) {
    if (errno == ENOENT) return known;
    throw ToolError(kExitLocalFile, "cannot read " + path + ": " + std::strerror(errno));
  }
  std::stringstream text;
  text << in.rdbuf();
  const nlohmann::json doc = nlohmann::json::parse(text.str(), nullptr, false);
  auto damaged = [&] {
    return ToolError(kExitLocalFile, path + " is not a download history (remove it to start afresh)");
  };
  if (doc.is_discarded() || !doc.is_object() || !doc.contains("objects") || !doc["objects"].is_array()) {
    throw damaged();
  }
  for (const nlohmann::json& o : doc["objects"]) {
    if (!o.is_object() || !o.value("path", nlohmann::json()).is_string() ||
        !o.value("size", nlohmann::json()).is_number_unsigned() ||
        !o.value("captureTime", nlohmann::json()).is_number_integer()) {
      throw damaged();
    }
    known.insert({o["path"].get<std::string>(), o["size"].get<uint64_t>(), o["captureTime"].get<int64_t>()});
  }
  return known;
}

void DownloadHistory::Add(const ObjectKey& key) {
  std::lock_guard<std::mutex> lock(FileMutex());
  for (const ObjectKey& k : Load(path_)) known_.insert(k);
  known_.insert(Stored(key));
  nlohmann::json objects = nlohmann::json::array();
  for (const ObjectKey& k : known_) {
    objects.push_back({{"path", k.cameraPath}, {"size", k.size}, {"captureTime", k.captureTime}});
  }
  const std::string text =
      nlohmann::json({{"version", 1}, {"objects", objects}}).dump(1) + "\n";
  MakeParentDirectories(path_);
  // Private to the user, as the history says what their cameras held.
  std::string temporary;
  errno = 0;
  host::File file = host::CreateUniqueFile(path_ + ".tmp", &temporary);
  bool ok = file.valid() && file.WriteAll(text.data(), text.size()) && file.Sync();
  file.Close();
  if (!ok || !host::Rename(temporary, path_)) {
    const std::string why = host::LastErrorText();
    if (!temporary.empty()) host::RemoveFile(temporary);
    throw ToolError(kExitLocalFile, "cannot write " + path_ + ": " + why);
  }
}

}  // namespace ptpctl
