#include "web/camera_service.h"

#include <algorithm>
#include <ctime>

#include "core/callback_adapter.h"
#include "files/download.h"
#include "files/file_names.h"
#include "host/file_metadata.h"
#include "files/object_saver.h"
#include "text/output.h"
#include "text/property_names.h"
#include "core/property_values.h"
#include "text/ptp_names.h"
#include "text/result_names.h"
#include "core/tool_error.h"
#include "ptpcore/event_codes.h"
#include "ptpcore/operation_codes.h"
#include "ptpcore/property_codes.h"

namespace ptpctl {
namespace {

constexpr int32_t kBufferTooSmall = 0x10008;
constexpr auto kCaptureTimeout = std::chrono::seconds(15);
constexpr uint32_t kFirstFrameCapacity = 512 * 1024;
constexpr uint32_t kLargestFrame = 32 * 1024 * 1024;
constexpr size_t kLargestThumbnail = 8 * 1024 * 1024;

// What the transport's viewfinder function fills in.
struct ViewFinderRequest {
  void* buffer;
  uint32_t capacity;
  uint32_t size;  // the frame's size, also when the buffer was too small
};

bool Exists(const std::string& path) {
  return host::EntryExists(path);
}

// A pattern's own "." or ".." could climb out of the output folder; camera
// values cannot (the template cleans them).
bool StaysInside(const std::string& relative) {
  if (relative.empty() || relative[0] == '/') return false;
  for (const std::string& part : PathComponents(relative))
    if (part == "." || part == "..") return false;
  return true;
}

nlohmann::json RawJson(const PropValue& v) {
  if (IsStringType(v.dataType)) return v.text;
  if (IsArrayType(v.dataType) || !v.wide.empty()) return FormatRawValue(v);
  return v.integer;
}

nlohmann::json ValueJson(uint16_t code, const PropValue& v) {
  return {{"raw", RawJson(v)}, {"text", FormatValue(code, v)}};
}

// What the settings panel draws: a select for an enumeration, a slider for a
// numeric range, a text field for a settable string, plain text otherwise.
nlohmann::json DescriptorJson(const PropDescriptor& d) {
  nlohmann::json j = {{"code", d.code},
                      {"hex", Hex16(d.code)},
                      {"name", PropertyName(d.code)},
                      {"type", DataTypeName(d.dataType)},
                      {"settable", d.settable},
                      {"value", ValueJson(d.code, d.current)}};
  const bool numeric = !IsStringType(d.dataType) && !IsArrayType(d.dataType) && d.current.wide.empty();
  if (d.form == 2) {
    nlohmann::json choices = nlohmann::json::array();
    for (const PropValue& v : d.allowed) choices.push_back(ValueJson(d.code, v));
    j["control"] = "select";
    j["choices"] = choices;
  } else if (d.form == 1 && numeric) {
    j["control"] = "range";
    j["minimum"] = ValueJson(d.code, d.minimum);
    j["maximum"] = ValueJson(d.code, d.maximum);
    j["step"] = d.step.integer > 0 ? d.step.integer : 1;
  } else if (IsStringType(d.dataType) || numeric) {
    j["control"] = "text";
  } else {
    j["control"] = "none";
  }
  if (!d.settable) j["control"] = "readonly";
  return j;
}

}  // namespace

CameraService::CameraService(ptpclass::CPTPClass* library, const ListedCamera& camera,
                             std::string outputFolder, std::optional<FilenameTemplate> pattern)
    : name_(camera.name), outputFolder_(std::move(outputFolder)), pattern_(std::move(pattern)) {
  session_ = std::make_unique<Session>(library, camera.entry);
  device_ = ReadDeviceInfo(*session_);
  liveView_ = std::make_unique<LiveView>(
      [this](std::vector<uint8_t>* jpeg, std::string* error) { return GrabFrame(jpeg, error); }, bell_);
  eventThread_ = std::thread([this] { WatchEvents(); });
}

CameraService::~CameraService() {
  stopping_ = true;
  bell_.Close();
  liveView_->Stop();
  if (eventThread_.joinable()) eventThread_.join();
  std::lock_guard<std::mutex> lock(camera_);
  session_.reset();
}

const ObjectInfo& CameraService::InfoLocked(uint32_t handle) {
  auto it = infos_.find(handle);
  if (it == infos_.end()) it = infos_.emplace(handle, ReadObjectInfo(*session_, handle)).first;
  return it->second;
}

nlohmann::json CameraService::ObjectJson(const ObjectInfo& o) const {
  // The record is packed: its fields are copied, never bound by reference.
  const ptpclass::ObjectInfoRecord& r = o.record;
  nlohmann::json j = {{"handle", o.handle},
                      {"name", o.filename},
                      {"folder", o.isFolder()},
                      {"storage", uint32_t(r.StorageID)},
                      {"format", FormatName(r.ObjectFormat)},
                      {"size", uint32_t(r.ObjectCompressedSize)},
                      {"captured", TimeJson(int32_t(r.captureTime))},
                      {"width", uint32_t(r.ImagePixWidth)},
                      {"height", uint32_t(r.ImagePixHeight)},
                      {"protected", r.ProtectionStatus != 0},
                      {"thumbnail", r.ThumbCompressedSize > 0 && r.ThumbFormat != 0}};
  if (auto local = localCopies_.find(o.handle); local != localCopies_.end()) {
    j["file"] = local->second;
  }
  return j;
}

nlohmann::json CameraService::Summary() {
  return WithCamera([&](Session& session) {
    nlohmann::json storages = nlohmann::json::array();
    for (uint32_t id : ReadStorageIds(session)) {
      const StorageInfo s = ReadStorageInfo(session, id);
      storages.push_back({{"id", id},
                          {"hex", Hex32(id)},
                          {"description", s.description},
                          {"label", s.volumeLabel},
                          {"capacity", uint64_t(s.record.MaxCapacity)},
                          {"free", uint64_t(s.record.FreeSpaceInBytes)},
                          {"freeImages", uint32_t(s.record.FreeSpaceInImages)}});
    }
    nlohmann::json summary = {{"name", name_},
                              {"manufacturer", device_.manufacturer},
                              {"model", device_.model},
                              {"version", device_.deviceVersion},
                              {"serial", device_.serialNumber},
                              {"storages", storages},
                              {"outputFolder", outputFolder_},
                              {"lastEvent", log_.Last()}};
    if (std::find(device_.properties.begin(), device_.properties.end(), ptpcore::prop::kBatteryLevel) !=
        device_.properties.end()) {
      try {
        const PropDescriptor battery = ReadDescriptor(session, ptpcore::prop::kBatteryLevel);
        summary["battery"] = FormatValue(ptpcore::prop::kBatteryLevel, battery.current);
      } catch (const ToolError&) {
        summary["battery"] = nullptr;  // the rest of the summary still helps
      }
    }
    return summary;
  });
}

nlohmann::json CameraService::Folder(uint32_t storageId, uint32_t parent, size_t offset, size_t limit) {
  return WithCamera([&](Session& session) {
    std::vector<uint32_t> handles;
    CallbackAdapter callbacks;
    callbacks.onItem = [&](const uint8_t* data, uint32_t size) -> int32_t {
      ItemView item;
      if (!ItemView::Parse(data, size, &item) || item.elementSize != 4) return 0;
      for (uint32_t i = 0; i < item.count; ++i) handles.push_back(uint32_t(item.Unsigned(i)));
      return 0;
    };
    // Only the page's own entries are read: a card of thousands costs one list.
    const int32_t r = session.library()->GetObjectHandles(session.device(), storageId, 0,
                                                          parent ? parent : ptpcore::kRootParent, callbacks.Record());
    callbacks.Rethrow();
    CheckResult(r, "listing a folder");
    nlohmann::json items = nlohmann::json::array();
    for (size_t i = offset; i < handles.size() && i - offset < limit; ++i) {
      try {
        items.push_back(ObjectJson(InfoLocked(handles[i])));
      } catch (const ToolError& e) {
        if (e.status() == kExitCancelled) throw;
        items.push_back({{"handle", handles[i]}, {"error", e.what()}});
      }
    }
    return nlohmann::json{{"total", handles.size()}, {"offset", offset}, {"items", items}};
  });
}

nlohmann::json CameraService::Object(uint32_t handle) {
  return WithCamera([&](Session&) { return ObjectJson(InfoLocked(handle)); });
}

std::vector<uint8_t> CameraService::Thumbnail(uint32_t handle) {
  return WithCamera([&](Session& session) {
    InfoLocked(handle);  // a handle the camera does not know is "not found", not a camera failure
    std::vector<uint8_t> data;
    CallbackAdapter callbacks;
    callbacks.onItem = [&](const uint8_t* bytes, uint32_t size) -> int32_t {
      if (data.size() + size > kLargestThumbnail) return kCallbackFailed;
      data.insert(data.end(), bytes, bytes + size);
      return 0;
    };
    const int32_t r = session.library()->GetThumb(session.device(), handle, callbacks.Record());
    callbacks.Rethrow();
    CheckResult(r, "reading a thumbnail");
    return data;
  });
}

std::string CameraService::DownloadLocked(uint32_t handle) {
  if (auto it = localCopies_.find(handle); it != localCopies_.end() && Exists(it->second)) return it->second;
  const ObjectInfo& info = InfoLocked(handle);
  if (info.isFolder()) throw ToolError(kExitUsage, info.filename + " is a folder");
  const int64_t when = ObjectTime(info.record.captureTime, info.record.modificationTime, std::time(nullptr));
  const std::string name = LocalNameLocked(info, when);
  if (!StaysInside(name)) throw ToolError(kExitLocalFile, "--filename makes " + name + ", outside the output folder");
  // A clash is numbered, never replaced; the file keeps the capture time.
  const SavedFile saved = SaveObject(*session_, device_, info, JoinPath(outputFolder_, name), when, SaveOptions{});
  ++counter_;
  localCopies_[handle] = saved.path;
  return saved.path;
}

std::string CameraService::LocalNameLocked(const ObjectInfo& info, int64_t captureTime) {
  if (!pattern_) return SafeComponent(info.filename, info.handle);
  const std::string folder = CameraFolderPath(uint32_t(info.record.ParentObject), [this](uint32_t parent) {
    const ObjectInfo& p = InfoLocked(parent);
    return std::make_pair(p.filename, uint32_t(p.record.ParentObject));
  });
  const FilenameFields fields{name_, device_.model, device_.manufacturer, device_.serialNumber, folder,
                              info.filename, captureTime, counter_, info.handle};
  return pattern_->Expand(fields);
}

std::string CameraService::LocalCopy(uint32_t handle) {
  return WithCamera([&](Session&) { return DownloadLocked(handle); });
}

void CameraService::Delete(uint32_t handle) {
  WithCamera([&](Session& session) {
    const ObjectInfo info = InfoLocked(handle);
    CheckResult(session.library()->DeleteObject(session.device(), handle, 0), "deleting " + info.filename);
    infos_.erase(handle);
    return 0;
  });
}

void CameraService::Protect(uint32_t handle, bool protect) {
  WithCamera([&](Session& session) {
    const ObjectInfo info = InfoLocked(handle);
    CheckResult(session.library()->SetObjectProtection(session.device(), handle, protect ? 1 : 0),
                std::string(protect ? "protecting " : "unprotecting ") + info.filename);
    infos_.erase(handle);  // read back what the camera now holds
    return 0;
  });
}

nlohmann::json CameraService::Properties() {
  return WithCamera([&](Session& session) {
    nlohmann::json list = nlohmann::json::array();
    for (uint16_t code : device_.properties) {
      try {
        list.push_back(DescriptorJson(ReadDescriptor(session, code)));
      } catch (const ToolError& e) {
        if (e.status() == kExitCancelled) throw;
        list.push_back({{"code", code}, {"hex", Hex16(code)}, {"name", PropertyName(code)},
                        {"control", "readonly"}, {"error", e.what()}});
      }
    }
    return list;
  });
}

nlohmann::json CameraService::SetProperty(uint16_t code, const std::string& raw) {
  return WithCamera([&](Session& session) {
    const PropDescriptor before = ReadDescriptor(session, code);
    if (!before.settable) throw ToolError(kExitUsage, PropertyName(code) + " is read-only on this camera");
    const std::vector<uint8_t> native = EncodeNative(ParseValue(code, before.dataType, raw, true));
    const int32_t r = session.library()->SetDevicePropValue(session.device(), code, native.data());
    nlohmann::json after = DescriptorJson(ReadDescriptor(session, code));
    if (r != 0) {
      try {
        CheckResult(r, "setting " + PropertyName(code));
      } catch (const ToolError& e) {
        after["error"] = e.what();
      }
    }
    return after;
  });
}

void CameraService::Capture() {
  {
    std::lock_guard<std::mutex> lock(captureMutex_);
    if (capturing_) throw ToolError(kExitUsage, "the camera is still taking the last picture");
    capturing_ = true;
    captureAddedObject_ = false;
    captureStarted_ = std::chrono::steady_clock::now();
  }
  liveView_->SetPaused(true);
  log_.Post({{"type", "capture"}, {"state", "started"}});
  try {
    WithCamera([&](Session& session) {
      std::vector<uint32_t> before = ReadObjectHandles(session, 0xFFFFFFFF);
      std::sort(before.begin(), before.end());
      {
        std::lock_guard<std::mutex> lock(captureMutex_);
        beforeCapture_ = std::move(before);
      }
      CheckResult(session.library()->InitiateCapture(session.device(), 0, 0), "capturing");
      return 0;
    });
  } catch (...) {
    EndCapture("failed");
    throw;
  }
}

void CameraService::EndCapture(const char* outcome) {
  {
    std::lock_guard<std::mutex> lock(captureMutex_);
    if (!capturing_) return;
    capturing_ = false;
  }
  liveView_->SetPaused(false);
  log_.Post({{"type", "capture"}, {"state", outcome}});
}

bool CameraService::GrabFrame(std::vector<uint8_t>* jpeg, std::string* error) {
  std::lock_guard<std::mutex> lock(camera_);
  const bool ok = GrabFrameLocked(jpeg, error);
  const std::string now = ok ? "" : *error;
  if (now != liveViewError_) {
    liveViewError_ = now;
    log_.Post({{"type", "liveview"}, {"error", now}});
  }
  return ok;
}

bool CameraService::GrabFrameLocked(std::vector<uint8_t>* jpeg, std::string* error) {
  uint32_t capacity = std::max<uint32_t>(kFirstFrameCapacity, uint32_t(jpeg->capacity()));
  for (int attempt = 0; attempt < 2; ++attempt) {
    jpeg->resize(capacity);
    ViewFinderRequest request{jpeg->data(), capacity, 0};
    const int32_t r = session_->library()->ReleaseControlGetViewFinderData(
        session_->device(), reinterpret_cast<uintptr_t>(&request));
    if (r == 0 && request.size > 0 && request.size <= capacity) {
      jpeg->resize(request.size);
      return true;
    }
    if (r == 0) {
      *error = "live view: the camera sent no usable frame";
      return false;
    }
    if (r == kBufferTooSmall && request.size > capacity && request.size <= kLargestFrame) {
      capacity = request.size;
      continue;
    }
    *error = "live view: " + DescribeResult(r);
    return false;
  }
  *error = "live view: the camera's frame keeps growing";
  return false;
}

void CameraService::WatchEvents() {
  while (!stopping_) {
    CameraEvent event;
    if (session_->events().Pop(std::chrono::milliseconds(200), &event)) {
      try {
        OnCameraEvent(event);
      } catch (const std::exception& e) {
        log_.Post({{"type", "error"}, {"message", e.what()}});
      }
    }
    bool overdue = false;
    {
      std::lock_guard<std::mutex> lock(captureMutex_);
      overdue = capturing_ && std::chrono::steady_clock::now() - captureStarted_ > kCaptureTimeout;
    }
    if (overdue) {
      try {
        FinishCapture("timed out");
      } catch (const std::exception& e) {
        EndCapture("timed out");
        log_.Post({{"type", "error"}, {"message", e.what()}});
      }
    }
  }
}

void CameraService::OnCameraEvent(const CameraEvent& event) {
  if (!event.fromCamera()) return;
  const uint16_t code = event.code();
  log_.Post({{"type", "event"}, {"code", Hex16(code)}, {"name", EventName(code)}, {"value", event.value1}});
  switch (code) {
    case ptpcore::ev::kObjectAdded:
      NewObject(event.value1);
      break;
    case ptpcore::ev::kObjectRemoved:
    case ptpcore::ev::kObjectInfoChanged:
      WithCamera([&](Session&) { return infos_.erase(event.value1); });
      break;
    case ptpcore::ev::kDevicePropChanged:
      log_.Post({{"type", "property"}, {"code", event.value1}});
      break;
    case ptpcore::ev::kCaptureComplete:
      FinishCapture("done");
      break;
    default:
      break;
  }
}

void CameraService::FinishCapture(const char* outcome) {
  std::vector<uint32_t> before;
  bool compare = false;
  {
    std::lock_guard<std::mutex> lock(captureMutex_);
    compare = capturing_ && !captureAddedObject_;
    if (compare) before = beforeCapture_;
  }
  // A camera that reports no new object still has one: the lists tell.
  if (compare) {
    const std::vector<uint32_t> after = WithCamera([](Session& s) { return ReadObjectHandles(s, 0xFFFFFFFF); });
    for (uint32_t h : after)
      if (!std::binary_search(before.begin(), before.end(), h)) NewObject(h);
  }
  EndCapture(outcome);
}

void CameraService::NewObject(uint32_t handle) {
  nlohmann::json image = WithCamera([&](Session&) {
    infos_.erase(handle);
    const ObjectInfo& info = InfoLocked(handle);
    if (info.isFolder()) return nlohmann::json();  // the folder a first capture makes
    DownloadLocked(handle);
    return ObjectJson(info);
  });
  if (image.is_null()) return;
  {
    std::lock_guard<std::mutex> lock(captureMutex_);
    captureAddedObject_ = true;
  }
  image["type"] = "image";
  log_.Post(image);
}

}  // namespace ptpctl
