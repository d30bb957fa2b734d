#include "transport_settings.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "socket_io.h"

namespace brelm {
namespace {

std::string ConfigPath() {
  if (const char* explicitPath = std::getenv("PTPCLASS_TRANSPORT_CONFIG")) return explicitPath;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg == '/') return std::string(xdg) + "/ptpclass/transport.json";
  const char* home = std::getenv("HOME");
  return home && *home ? std::string(home) + "/.config/ptpclass/transport.json" : std::string();
}

bool ParseBool(const char* text, bool fallback) {
  std::string v = text;
  if (v == "1" || v == "true" || v == "yes" || v == "on") return true;
  if (v == "0" || v == "false" || v == "no" || v == "off") return false;
  return fallback;
}

bool ParseU32(const char* text, uint32_t* out) {
  char* end = nullptr;
  unsigned long long v = std::strtoull(text, &end, 0);
  if (!*text || *end || v > 0xFFFFFFFFull) return false;
  *out = uint32_t(v);
  return true;
}

// "ptpip": {"cameras": [{"host": ..., "port": ..., "name": ...}],
//           "connectTimeoutMs": ..., "ioTimeoutMs": ...}
void ApplyNetworkFile(const nlohmann::json& doc, TransportSettings* s) {
  auto it = doc.find("ptpip");
  if (it == doc.end() || !it->is_object()) return;
  auto timeout = [&](const char* key, uint32_t* out) {
    auto f = it->find(key);
    if (f != it->end() && f->is_number_unsigned() && f->get<uint64_t>() > 0 &&
        f->get<uint64_t>() <= 0x7FFFFFFF) {
      *out = f->get<uint32_t>();
    }
  };
  timeout("connectTimeoutMs", &s->networkConnectTimeoutMs);
  timeout("ioTimeoutMs", &s->networkIoTimeoutMs);
  auto cameras = it->find("cameras");
  if (cameras == it->end() || !cameras->is_array()) return;
  for (const nlohmann::json& c : *cameras) {
    if (!c.is_object()) continue;
    auto host = c.find("host");
    if (host == c.end() || !host->is_string() || host->get<std::string>().empty()) continue;
    NetworkCamera camera;
    camera.host = host->get<std::string>();
    if (auto port = c.find("port"); port != c.end()) {
      if (!port->is_number_unsigned() || port->get<uint64_t>() == 0 || port->get<uint64_t>() > 65535) {
        continue;
      }
      camera.port = port->get<uint16_t>();
    }
    if (auto name = c.find("name"); name != c.end() && name->is_string()) {
      camera.name = name->get<std::string>();
    }
    s->networkCameras.push_back(std::move(camera));
  }
}

// PTPCLASS_PTPIP_CAMERAS: comma-separated host, host:port or [v6]:port;
// it replaces the file's list.
void ApplyNetworkEnvironment(TransportSettings* s) {
  if (const char* v = std::getenv("PTPCLASS_PTPIP_CAMERAS")) {
    s->networkCameras.clear();
    std::stringstream list(v);
    std::string item;
    while (std::getline(list, item, ',')) {
      NetworkCamera camera;
      if (!item.empty() && ptpip::SplitHostPort(item, &camera.host, &camera.port)) {
        s->networkCameras.push_back(std::move(camera));
      }
    }
  }
  uint32_t ms = 0;
  if (const char* v = std::getenv("PTPCLASS_PTPIP_CONNECT_TIMEOUT_MS"); v && ParseU32(v, &ms) && ms &&
      ms <= 0x7FFFFFFF) {
    s->networkConnectTimeoutMs = ms;
  }
  if (const char* v = std::getenv("PTPCLASS_PTPIP_IO_TIMEOUT_MS"); v && ParseU32(v, &ms) && ms &&
      ms <= 0x7FFFFFFF) {
    s->networkIoTimeoutMs = ms;
  }
}

void ApplyFile(TransportSettings* s) {
  std::string path = ConfigPath();
  if (path.empty()) return;
  std::ifstream in(path);
  if (!in) return;
  std::stringstream text;
  text << in.rdbuf();
  nlohmann::json doc = nlohmann::json::parse(text.str(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return;
  ApplyNetworkFile(doc, s);
  auto it = doc.find("virtualCamera");
  if (it == doc.end() || !it->is_object()) return;
  const nlohmann::json& v = *it;
  auto u32 = [&](const char* key, uint32_t* out) {
    auto f = v.find(key);
    if (f != v.end() && f->is_number_unsigned() && f->get<uint64_t>() <= 0xFFFFFFFFull) {
      *out = f->get<uint32_t>();
    }
  };
  auto flag = [&](const char* key, bool* out) {
    auto f = v.find(key);
    if (f != v.end() && f->is_boolean()) *out = f->get<bool>();
  };
  flag("enabled", &s->virtualCamera);
  if (auto f = v.find("profile"); f != v.end() && f->is_string()) s->profilePath = f->get<std::string>();
  flag("stopAtOnce", &s->camera.stopAtOnce);
  flag("silentShutter", &s->camera.silentShutter);
  if (auto f = v.find("storage"); f != v.end() && f->is_string()) {
    s->storageDirectory = f->get<std::string>();
  }
  if (auto f = v.find("model"); f != v.end() && f->is_string()) s->camera.model = f->get<std::string>();
  u32("maxReadSize", &s->camera.maxReadSize);
  u32("maxWriteSize", &s->camera.maxWriteSize);
  u32("capabilityWord", &s->camera.capabilityWord);
  u32("functionMapCount", &s->camera.functionMapCount);
  uint32_t capacityMiB = 0;
  u32("capacityMiB", &capacityMiB);
  if (capacityMiB) s->storageCapacity = uint64_t(capacityMiB) << 20;
  u32("busyCaptures", &s->camera.busyCaptures);
  u32("silentCaptureEvery", &s->camera.silentCaptureEvery);
  if (auto f = v.find("serialNumber"); f != v.end() && f->is_string()) {
    s->camera.serialNumber = f->get<std::string>();
  }
  uint32_t timeout = 0;
  u32("chunkIdleTimeoutMs", &timeout);
  if (timeout) s->camera.chunkIdleTimeout = std::chrono::milliseconds(timeout);
  uint32_t shutter = 0;
  u32("shutterIntervalMs", &shutter);
  s->camera.shutterInterval = std::chrono::milliseconds(shutter);
}

void ApplyEnvironment(TransportSettings* s) {
  if (const char* v = std::getenv("PTPCLASS_VIRTUAL_CAMERA")) s->virtualCamera = ParseBool(v, false);
  if (const char* v = std::getenv("PTPCLASS_VIRTUAL_STORAGE"); v && *v) s->storageDirectory = v;
  if (const char* v = std::getenv("PTPCLASS_VIRTUAL_SERIAL"); v && *v) s->camera.serialNumber = v;
  if (const char* v = std::getenv("PTPCLASS_VIRTUAL_STOP_AT_ONCE")) {
    s->camera.stopAtOnce = ParseBool(v, s->camera.stopAtOnce);
  }
  if (const char* v = std::getenv("PTPCLASS_VIRTUAL_SILENT_SHUTTER")) {
    s->camera.silentShutter = ParseBool(v, s->camera.silentShutter);
  }
  uint32_t shutter = 0;
  if (const char* v = std::getenv("PTPCLASS_VIRTUAL_SHUTTER_MS"); v && ParseU32(v, &shutter)) {
    s->camera.shutterInterval = std::chrono::milliseconds(shutter);
  }
  struct Numeric {
    const char* name;
    uint32_t* target;
  } numbers[] = {{"PTPCLASS_VIRTUAL_MAX_READ", &s->camera.maxReadSize},
                 {"PTPCLASS_VIRTUAL_MAX_WRITE", &s->camera.maxWriteSize},
                 {"PTPCLASS_VIRTUAL_CAPABILITY", &s->camera.capabilityWord},
                 {"PTPCLASS_VIRTUAL_FUNCTION_MAP", &s->camera.functionMapCount},
                 {"PTPCLASS_VIRTUAL_BUSY_CAPTURES", &s->camera.busyCaptures},
                 {"PTPCLASS_VIRTUAL_CLAIMED_SIZE", &s->camera.claimedObjectSize},
                 {"PTPCLASS_VIRTUAL_SILENT_CAPTURE_EVERY", &s->camera.silentCaptureEvery}};
  for (const Numeric& n : numbers)
    if (const char* v = std::getenv(n.name)) ParseU32(v, n.target);
  uint32_t capacityMiB = 0;
  if (const char* v = std::getenv("PTPCLASS_VIRTUAL_CAPACITY_MIB"); v && ParseU32(v, &capacityMiB) &&
      capacityMiB) {
    s->storageCapacity = uint64_t(capacityMiB) << 20;
  }
  uint32_t timeout = 0;
  if (const char* v = std::getenv("PTPCLASS_VIRTUAL_CHUNK_TIMEOUT_MS"); v && ParseU32(v, &timeout) && timeout) {
    s->camera.chunkIdleTimeout = std::chrono::milliseconds(timeout);
  }
}

}  // namespace

// The profile first, so that what the file and the environment set is
// applied on top of it.
void ApplyProfile(TransportSettings* s) {
  TransportSettings probe;
  try {
    ApplyFile(&probe);
  } catch (const std::exception&) {
  }
  s->profilePath = probe.profilePath;
  if (const char* v = std::getenv("PTPCLASS_VIRTUAL_PROFILE"); v && *v) s->profilePath = v;
  const char* replay = std::getenv("PTPCLASS_VIRTUAL_REPLAY");
  if (s->profilePath.empty() && replay && *replay) s->profilePath = replay;
  if (s->profilePath.empty()) return;
  if (replay && *replay && s->profilePath == replay) {
    s->profile.replayTrace = replay;
  } else if (!virtualcam::LoadCameraProfile(s->profilePath, &s->profile, &s->profileError)) {
    // Said once: a camera that silently behaves well would hide the typo.
    static std::atomic<bool> told{false};
    if (!told.exchange(true)) std::fprintf(stderr, "ptpclass: %s\n", s->profileError.c_str());
    return;
  }
  if (replay && *replay) s->profile.replayTrace = replay;
  s->camera = s->profile.settings;
  s->storageCapacity = virtualcam::FirstStorageCapacity(s->profile, s->storageCapacity);
}

TransportSettings LoadTransportSettings() {
  TransportSettings s;
  ApplyProfile(&s);
  const TransportSettings profiled = s;
  try {
    ApplyFile(&s);
  } catch (const std::exception&) {
    // A malformed file is ignored as a whole; the defaults, the profile and
    // the environment still hold.
    s = profiled;
  }
  ApplyEnvironment(&s);
  ApplyNetworkEnvironment(&s);
  s.camera = virtualcam::Normalized(s.camera);
  s.profile.settings = s.camera;
  return s;
}

}  // namespace brelm
