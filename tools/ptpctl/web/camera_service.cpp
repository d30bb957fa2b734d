#include "web/camera_service.h"

#include <algorithm>
#include <ctime>
#include <iterator>
#include <thread>
#include <span>

#include "files/download.h"
#include "files/file_names.h"
#include "host/file_metadata.h"
#include "files/object_saver.h"
#include "text/output.h"
#include "text/property_names.h"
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
constexpr auto kLookEvery = std::chrono::seconds(2);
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

nlohmann::json RawJson(const sdk::PropertyValue& v) {
  if (IsStringType(v.dataType)) return v.text;
  if (IsArrayType(v.dataType) || !v.wide.empty()) return FormatRawValue(v);
  return v.integer;
}

nlohmann::json ValueJson(uint16_t code, const sdk::PropertyValue& v) {
  return {{"raw", RawJson(v)}, {"text", FormatValue(code, v)}};
}

// What the settings panel draws: a select for an enumeration, a slider for a
// numeric range, a text field for a settable string, plain text otherwise.
nlohmann::json DescriptorJson(const sdk::PropertyDesc& d) {
  nlohmann::json j = {{"code", d.code},
                      {"hex", Hex16(d.code)},
                      {"name", PropertyName(d.code)},
                      {"type", DataTypeName(d.dataType)},
                      {"settable", d.settable},
                      {"value", ValueJson(d.code, d.current)}};
  const bool numeric = !IsStringType(d.dataType) && !IsArrayType(d.dataType) && d.current.wide.empty();
  if (d.form == 2) {
    nlohmann::json choices = nlohmann::json::array();
    for (const sdk::PropertyValue& v : d.values) choices.push_back(ValueJson(d.code, v));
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

CameraService::CameraService(const sdk::Library& library, const ListedCamera& camera,
                             std::string outputFolder, std::optional<FilenameTemplate> pattern)
    : camera_entry_(camera), name_(camera.name), outputFolder_(std::move(outputFolder)), pattern_(std::move(pattern)) {
  reconnect_ = ReconnectWanted(true);
  startedAt_ = int64_t(std::time(nullptr));
  session_ = std::make_unique<sdk::Session>(OpenCameraSession(library, camera));
  device_ = Take(session_->GetDeviceInfo(), "reading the camera's DeviceInfo");
  knownHandles_ = Take(session_->ObjectHandles(0xFFFFFFFF), "listing the camera's objects");
  std::sort(knownHandles_.begin(), knownHandles_.end());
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

const sdk::ObjectInfo& CameraService::InfoLocked(uint32_t handle) {
  auto it = infos_.find(handle);
  if (it == infos_.end()) it = infos_.emplace(handle, Take(session_->GetObjectInfo(handle), "reading the information of object " + std::to_string(handle))).first;
  return it->second;
}

nlohmann::json CameraService::ObjectJson(const sdk::ObjectInfo& o) const {
  // The record is packed: its fields are copied, never bound by reference.
  const ptpclass::ObjectInfoRecord& r = o.record;
  nlohmann::json j = {{"handle", o.handle},
                      {"name", o.filename()},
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
  return WithCamera([&](sdk::Session& session) {
    nlohmann::json storages = nlohmann::json::array();
    for (uint32_t id : Take(session.StorageIds(), "listing the camera's storages")) {
      const sdk::StorageInfo s = Take(session.GetStorageInfo(id), "reading storage " + std::to_string(id) + "'s information");
      storages.push_back({{"id", id},
                          {"hex", Hex32(id)},
                          {"description", s.description},
                          {"label", s.volumeLabel},
                          {"capacity", uint64_t(s.maxCapacity)},
                          {"free", uint64_t(s.freeBytes)},
                          {"freeImages", uint32_t(s.freeImages)}});
    }
    nlohmann::json summary = {{"name", name_}, {"state", State()},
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
        const sdk::PropertyDesc battery = Take(session.Property(ptpcore::prop::kBatteryLevel), "reading property " + Hex16(ptpcore::prop::kBatteryLevel));
        summary["battery"] = FormatValue(ptpcore::prop::kBatteryLevel, battery.current);
      } catch (const ToolError&) {
        summary["battery"] = nullptr;  // the rest of the summary still helps
      }
    }
    return summary;
  });
}

nlohmann::json CameraService::Folder(uint32_t storageId, uint32_t parent, size_t offset, size_t limit) {
  return WithCamera([&](sdk::Session& session) {
    // Only the page's own entries are read: a card of thousands costs one list.
    const std::vector<uint32_t> handles =
        Take(session.ObjectHandles(storageId, 0, parent ? parent : ptpcore::kRootParent), "listing a folder");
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
  return WithCamera([&](sdk::Session&) { return ObjectJson(InfoLocked(handle)); });
}

std::vector<uint8_t> CameraService::Thumbnail(uint32_t handle) {
  return WithCamera([&](sdk::Session& session) {
    InfoLocked(handle);  // a handle the camera does not know is "not found", not a camera failure
    std::vector<uint8_t> data;
    Take(session.Thumbnail(handle, [&](std::span<const uint8_t> bytes) {
           // A camera claiming a huge thumbnail is not believed past a bound.
           if (data.size() + bytes.size() > kLargestThumbnail) CheckResult(kCallbackFailed, "reading a thumbnail");
           data.insert(data.end(), bytes.begin(), bytes.end());
           return true;
         }),
         "reading a thumbnail");
    return data;
  });
}

std::string CameraService::DownloadLocked(uint32_t handle) {
  if (auto it = localCopies_.find(handle); it != localCopies_.end() && Exists(it->second)) return it->second;
  const sdk::ObjectInfo& info = InfoLocked(handle);
  if (info.isFolder()) throw ToolError(kExitUsage, info.filename() + " is a folder");
  const int64_t when = ObjectTime(info.record.captureTime, info.record.modificationTime, std::time(nullptr));
  const std::string name = LocalNameLocked(info, when);
  if (!StaysInside(name)) throw ToolError(kExitLocalFile, "--filename makes " + name + ", outside the output folder");
  // A clash is numbered, never replaced; the file keeps the capture time.
  const SavedFile saved = SaveObject(*session_, device_, info, JoinPath(outputFolder_, name), when, SaveOptions{});
  ++counter_;
  localCopies_[handle] = saved.path;
  return saved.path;
}

std::string CameraService::LocalNameLocked(const sdk::ObjectInfo& info, int64_t captureTime) {
  if (!pattern_) return SafeComponent(info.filename(), info.handle);
  const std::string folder = CameraFolderPath(uint32_t(info.record.ParentObject), [this](uint32_t parent) {
    const sdk::ObjectInfo& p = InfoLocked(parent);
    return std::make_pair(p.filename(), uint32_t(p.record.ParentObject));
  });
  const FilenameFields fields{name_, device_.model, device_.manufacturer, device_.serialNumber, folder,
                              info.filename(), captureTime, counter_, info.handle};
  return pattern_->Expand(fields);
}

std::string CameraService::LocalCopy(uint32_t handle) {
  return WithCamera([&](sdk::Session&) { return DownloadLocked(handle); });
}

void CameraService::Delete(uint32_t handle) {
  WithCamera([&](sdk::Session& session) {
    const sdk::ObjectInfo info = InfoLocked(handle);
    Take(session.Delete(handle), "deleting " + info.filename());
    infos_.erase(handle);
    return 0;
  });
}

void CameraService::Protect(uint32_t handle, bool protect) {
  WithCamera([&](sdk::Session& session) {
    const sdk::ObjectInfo info = InfoLocked(handle);
    Take(session.Protect(handle, protect),
                std::string(protect ? "protecting " : "unprotecting ") + info.filename());
    infos_.erase(handle);  // read back what the camera now holds
    return 0;
  });
}

nlohmann::json CameraService::Properties() {
  return WithCamera([&](sdk::Session& session) {
    nlohmann::json list = nlohmann::json::array();
    for (uint16_t code : device_.properties) {
      try {
        list.push_back(DescriptorJson(Take(session.Property(code), "reading property " + Hex16(code))));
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
  return WithCamera([&](sdk::Session& session) {
    const sdk::PropertyDesc before = Take(session.Property(code), "reading property " + Hex16(code));
    if (!before.settable) throw ToolError(kExitUsage, PropertyName(code) + " is read-only on this camera");
    const int32_t r = session.SetProperty(code, ParseValue(code, before.dataType, raw, true)).code();
    nlohmann::json after = DescriptorJson(Take(session.Property(code), "reading property " + Hex16(code)));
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

std::string CameraService::State() const {
  switch (link_.load()) {
    case Link::kLost:
    case Link::kReconnecting: return "reconnecting";
    case Link::kGone: return "gone";
    case Link::kUp: break;
  }
  std::lock_guard<std::mutex> lock(const_cast<std::mutex&>(captureMutex_));
  return capturing_ ? "busy" : "connected";
}

void CameraService::LinkLost() {
  Link up = Link::kUp;
  if (!link_.compare_exchange_strong(up, reconnect_ ? Link::kLost : Link::kGone)) return;
  log_.Post({{"type", "connection"}, {"state", State()}});
}

void CameraService::SetLink(Link link) {
  link_ = link;
  log_.Post({{"type", "connection"}, {"state", State()}});
}

// On the event thread: the old session closed, the camera found again by its
// serial number, and what it took meanwhile downloaded.
void CameraService::Reconnect() {
  SetLink(Link::kReconnecting);
  EndCapture("failed");
  try {
    std::lock_guard<std::mutex> lock(camera_);
    CameraTarget target{&camera_entry_, session_.get(), &device_, name_, ""};
    Reconnector reconnector(target);
    reconnector.Reconnect("", [this](uint32_t attempt, std::chrono::milliseconds) {
      log_.Post({{"type", "connection"}, {"state", "reconnecting"}, {"attempt", attempt}});
    });
    // Handles may be new in the new session: what is there now is the base.
    infos_.clear();
    localCopies_.clear();
    announced_.clear();
    knownHandles_ = Take(session_->ObjectHandles(0xFFFFFFFF), "listing the camera's objects");
    std::sort(knownHandles_.begin(), knownHandles_.end());
  } catch (const ToolError& e) {
    SetLink(Link::kGone);
    log_.Post({{"type", "error"}, {"message", e.what()}});
    return;
  }
  SetLink(Link::kUp);
  nextLook_ = {};
}

void CameraService::LookForNewObjects() {
  std::vector<uint32_t> fresh;
  WithCamera([&](sdk::Session& session) {
    std::vector<uint32_t> now = Take(session.ObjectHandles(0xFFFFFFFF), "listing the camera's objects");
    std::sort(now.begin(), now.end());
    std::set_difference(now.begin(), now.end(), knownHandles_.begin(), knownHandles_.end(), std::back_inserter(fresh));
    knownHandles_ = std::move(now);
    return 0;
  });
  // A minute of slack for a camera clock a little behind this one.
  constexpr int64_t kClockSlack = 60;
  for (uint32_t h : fresh) {
    // Files already saved under this handle are not fetched again, and an
    // object dated before the page began was there all along.
    bool take = false;
    WithCamera([&](sdk::Session&) {
      if (localCopies_.count(h) > 0) return take = false;
      const sdk::ObjectInfo& info = InfoLocked(h);
      const int64_t when = ObjectTime(info.record.captureTime, info.record.modificationTime, std::time(nullptr));
      return take = !info.isFolder() && when + kClockSlack >= startedAt_;
    });
    if (take) NewObject(h);
  }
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
    WithCamera([&](sdk::Session& session) {
      std::vector<uint32_t> before = Take(session.ObjectHandles(0xFFFFFFFF), "listing the camera's objects");
      std::sort(before.begin(), before.end());
      {
        std::lock_guard<std::mutex> lock(captureMutex_);
        beforeCapture_ = std::move(before);
      }
      Take(session.Capture(), "capturing");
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
    const int32_t r = session_->api().ReleaseControlGetViewFinderData(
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
    if (link_ == Link::kLost) Reconnect();
    if (link_ != Link::kUp) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      continue;
    }
    if (std::chrono::steady_clock::now() >= nextLook_) {
      nextLook_ = std::chrono::steady_clock::now() + kLookEvery;
      try {
        LookForNewObjects();
      } catch (const std::exception& e) {
        if (link_ == Link::kUp) log_.Post({{"type", "error"}, {"message", e.what()}});
        continue;
      }
    }
    sdk::Event event;
    if (NextEvent(*session_, std::chrono::milliseconds(200), &event)) {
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

void CameraService::OnCameraEvent(const sdk::Event& event) {
  if (!event.fromCamera()) return;
  const uint16_t code = event.code();
  log_.Post({{"type", "event"}, {"code", Hex16(code)}, {"name", EventName(code)}, {"value", event.value1}});
  switch (code) {
    case ptpcore::ev::kObjectAdded:
      NewObject(event.value1);
      break;
    case ptpcore::ev::kObjectRemoved:
    case ptpcore::ev::kObjectInfoChanged:
      WithCamera([&](sdk::Session&) { return infos_.erase(event.value1); });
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
    const std::vector<uint32_t> after = WithCamera([](sdk::Session& s) { return Take(s.ObjectHandles(0xFFFFFFFF), "listing the camera's objects"); });
    for (uint32_t h : after)
      if (!std::binary_search(before.begin(), before.end(), h)) NewObject(h);
  }
  EndCapture(outcome);
}

void CameraService::NewObject(uint32_t handle) {
  nlohmann::json image = WithCamera([&](sdk::Session&) {
    if (announced_.count(handle)) return nlohmann::json();  // found another way already
    if (!std::binary_search(knownHandles_.begin(), knownHandles_.end(), handle)) {
      knownHandles_.insert(std::lower_bound(knownHandles_.begin(), knownHandles_.end(), handle), handle);
    }
    infos_.erase(handle);
    const sdk::ObjectInfo& info = InfoLocked(handle);
    if (info.isFolder()) return nlohmann::json();  // the folder a first capture makes
    DownloadLocked(handle);
    announced_.insert(handle);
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
