// The profile file: every key is known, and a wrong one is named in the
// message, so a typo never turns into a camera that silently behaves well.
#include "camera_profile.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>

#include <nlohmann/json.hpp>

#include "host/files.h"
#include "host/module_path.h"
#include "host/secure_random.h"
#include "ptpcore/dataset_reader.h"

namespace virtualcam {
namespace {

using Json = nlohmann::json;

// Thrown by Fail and caught in ParseCameraProfile. It does not derive from std::exception, which
// is why that function has a catch clause of its own for it.
struct ProfileError {
  std::string message;
};

// Gives up on the whole profile by throwing, so the readers need no error returns. An empty key is
// the top level, reported as "profile".
[[noreturn]] void Fail(const std::string& key, const std::string& what) {
  throw ProfileError{(key.empty() ? std::string("profile") : key) + ": " + what};
}

// Builds the dotted path used in messages: "faults.stall" and "ms" give "faults.stall.ms", and a
// top-level key stands alone.
std::string Child(const std::string& path, const std::string& key) {
  return path.empty() ? key : path + "." + key;
}

// Refuses keys the section does not know.
void OnlyKeys(const Json& object, const std::string& path, std::initializer_list<const char*> keys) {
  // Also the type check for the section: Each would find no key in a value that is not an object,
  // and the defaults would stay in place unnoticed.
  if (!object.is_object()) Fail(path, "expected an object");
  std::set<std::string> known(keys.begin(), keys.end());
  for (auto it = object.begin(); it != object.end(); ++it)
    if (!known.count(it.key())) Fail(Child(path, it.key()), "unknown key");
}

uint64_t Unsigned(const Json& v, const std::string& path, uint64_t max) {
  // The parser stores whole numbers of 0 or more as unsigned; the second test admits a signed
  // value that is not negative. A number written as 2.5, or even 2.0, is a float and is refused.
  if (!v.is_number_unsigned() && !(v.is_number_integer() && v.get<int64_t>() >= 0)) {
    Fail(path, "expected a whole number of 0 or more");
  }
  uint64_t n = v.get<uint64_t>();
  if (n > max) Fail(path, "at most " + std::to_string(max));
  return n;
}

double Fraction(const Json& v, const std::string& path) {
  if (!v.is_number()) Fail(path, "expected a number from 0 to 1");
  double d = v.get<double>();
  if (!(d >= 0 && d <= 1)) Fail(path, "expected a number from 0 to 1");
  return d;
}

double Positive(const Json& v, const std::string& path) {
  if (!v.is_number() || !(v.get<double>() >= 0)) Fail(path, "expected a number of 0 or more");
  return v.get<double>();
}

// Caps a time at one day, 86,400,000 ms, which also keeps the conversion to int64_t in range.
std::chrono::milliseconds Millis(const Json& v, const std::string& path) {
  return std::chrono::milliseconds(int64_t(Unsigned(v, path, 24ull * 3600 * 1000)));
}

bool Flag(const Json& v, const std::string& path) {
  if (!v.is_boolean()) Fail(path, "expected true or false");
  return v.get<bool>();
}

// The length is counted in UTF-8 bytes. A PTP string has a one-byte character count that includes
// the terminator, so 254 characters are the most that fit, and UTF-8 never takes fewer bytes than
// UTF-16 takes units.
std::string Text(const Json& v, const std::string& path, size_t max = 254) {
  if (!v.is_string()) Fail(path, "expected a string");
  std::string s = v.get<std::string>();
  if (s.size() > max) Fail(path, "longer than " + std::to_string(max) + " bytes");
  return s;
}

// A code as a number or as "0x1234".
uint64_t Code(const Json& v, const std::string& path, uint64_t max) {
  if (v.is_string()) {
    const std::string s = v.get<std::string>();
    char* end = nullptr;
    unsigned long long n = std::strtoull(s.c_str(), &end, 16);
    // strtoull alone would accept a missing prefix or a sign, and would stop quietly at the first
    // bad character. The checks want "0x" and one to eight more characters, all consumed: "0x1001"
    // gives 4097, while "1001" and "0x10g" are refused.
    if (s.size() < 3 || s.size() > 10 || s.compare(0, 2, "0x") != 0 || *end || n > max) {
      Fail(path, "expected a code like \"0x1001\"");
    }
    return n;
  }
  return Unsigned(v, path, max);
}

std::vector<uint16_t> Codes(const Json& v, const std::string& path) {
  if (!v.is_array()) Fail(path, "expected a list of codes");
  std::vector<uint16_t> out;
  // The index goes into the path, so a bad third entry is reported as "supports.events[2]". The
  // cast loses nothing because Code has capped the value at 0xFFFF.
  for (size_t i = 0; i < v.size(); ++i)
    out.push_back(uint16_t(Code(v[i], path + "[" + std::to_string(i) + "]", 0xFFFF)));
  return out;
}

std::vector<uint8_t> Hex(const Json& v, const std::string& path) {
  std::string s = Text(v, path, 1 << 20);
  if (s.size() % 2) Fail(path, "expected an even number of hex digits");
  std::vector<uint8_t> out;
  for (size_t i = 0; i < s.size(); i += 2) {
    unsigned byte = 0;
    // sscanf would skip blanks and accept a sign, so both characters are checked first. "0A1F"
    // gives the bytes 0x0A and 0x1F.
    if (!std::isxdigit(uint8_t(s[i])) || !std::isxdigit(uint8_t(s[i + 1])) ||
        std::sscanf(s.c_str() + i, "%2x", &byte) != 1) {
      Fail(path, "expected hex digits");
    }
    out.push_back(uint8_t(byte));
  }
  return out;
}

// Calls f with the value and its full path when the key is there; an absent key leaves the field
// as it was. A key set to null counts as present and fails the type check of its reader.
template <typename F>
void Each(const Json& object, const char* key, const std::string& path, F&& f) {
  auto it = object.find(key);
  if (it != object.end()) f(*it, Child(path, key));
}

void ReadIdentity(const Json& j, const std::string& path, CameraProfile* p) {
  OnlyKeys(j, path, {"manufacturer", "model", "version", "serialNumber", "friendlyName"});
  Each(j, "manufacturer", path, [&](const Json& v, const std::string& k) { p->settings.manufacturer = Text(v, k); });
  Each(j, "model", path, [&](const Json& v, const std::string& k) { p->settings.model = Text(v, k); });
  Each(j, "version", path, [&](const Json& v, const std::string& k) { p->settings.deviceVersion = Text(v, k); });
  Each(j, "serialNumber", path, [&](const Json& v, const std::string& k) {
    p->settings.serialNumber = Text(v, k);
    // Keeps MakeDevice from replacing this serial with one from InstanceSerial.
    p->serialFixed = true;
  });
  Each(j, "friendlyName", path, [&](const Json& v, const std::string& k) { p->friendlyName = Text(v, k, 39); });
}

// The lists of a recorded DeviceInfo; its identity strings are not taken.
void ReadDeviceInfo(const std::vector<uint8_t>& data, const std::string& path, CameraProfile* p) {
  // The fields must be read in dataset order, as each read moves the reader on. The first five,
  // from the standard version to the functional mode, are read just to get past them.
  ptpcore::DatasetReader r(data.data(), data.size());
  r.U16();
  r.U32();
  r.U16();
  r.String();
  r.U16();
  auto list = [&] {
    std::vector<uint16_t> out;
    uint32_t n = r.U32();
    // Checks the count against the bytes left, two for each code, before looping on it. With 40
    // bytes left a count of 21 is refused; Skip is then asked for one byte more than there is, so
    // that the ok() check below reports the failure.
    if (n > r.remaining() / 2) {
      r.Skip(r.remaining() + 1);
      return out;
    }
    for (uint32_t i = 0; i < n; ++i) out.push_back(r.U16());
    return out;
  };
  p->operations = list();
  p->events = list();
  // Read to bring the reader to the capture formats behind it.
  std::vector<uint16_t> properties = list();
  p->captureFormats = list();
  p->imageFormats = list();
  if (!r.ok()) Fail(path, "not a whole DeviceInfo dataset");
  (void)properties;  // properties need descriptors, which DeviceInfo lacks
}

void ReadSupports(const Json& j, const std::string& path, CameraProfile* p) {
  OnlyKeys(j, path, {"deviceInfo", "operations", "events", "properties", "captureFormats", "imageFormats"});
  // Comes first so that a list given under its own key replaces the recorded one, whatever the
  // order in the file. An empty list puts that kind back to what the camera itself answers.
  Each(j, "deviceInfo", path, [&](const Json& v, const std::string& k) { ReadDeviceInfo(Hex(v, k), k, p); });
  Each(j, "operations", path, [&](const Json& v, const std::string& k) { p->operations = Codes(v, k); });
  Each(j, "events", path, [&](const Json& v, const std::string& k) { p->events = Codes(v, k); });
  Each(j, "captureFormats", path, [&](const Json& v, const std::string& k) { p->captureFormats = Codes(v, k); });
  Each(j, "imageFormats", path, [&](const Json& v, const std::string& k) { p->imageFormats = Codes(v, k); });
  Each(j, "properties", path, [&](const Json& v, const std::string& k) {
    if (!v.is_array()) Fail(k, "expected a list of properties");
    for (size_t i = 0; i < v.size(); ++i) {
      const std::string at = k + "[" + std::to_string(i) + "]";
      OnlyKeys(v[i], at, {"code", "descriptor"});
      if (!v[i].contains("code") || !v[i].contains("descriptor")) Fail(at, "needs code and descriptor");
      RecordedProperty rp;
      rp.code = uint16_t(Code(v[i]["code"], Child(at, "code"), 0xFFFF));
      rp.descriptor = Hex(v[i]["descriptor"], Child(at, "descriptor"));
      // Code, data type and the get/set byte take the first 5 bytes of a DevicePropDesc. The code
      // is little-endian: a descriptor for 0x5007 starts with 07 50.
      if (rp.descriptor.size() < 5 || (rp.descriptor[0] | rp.descriptor[1] << 8) != rp.code) {
        Fail(Child(at, "descriptor"), "a DevicePropDesc dataset for the property's code");
      }
      p->properties.push_back(std::move(rp));
    }
  });
}

void ReadStorages(const Json& j, const std::string& path, CameraProfile* p) {
  if (!j.is_array() || j.empty() || j.size() > 8) Fail(path, "expected a list of 1 to 8 storages");
  std::set<uint32_t> ids;
  for (size_t i = 0; i < j.size(); ++i) {
    const std::string at = path + "[" + std::to_string(i) + "]";
    OnlyKeys(j[i], at, {"id", "description", "capacityMiB", "removable", "readOnly"});
    StorageProfile s;
    // Without an id of its own, a storage gets the next physical store number with logical store
    // 1: 0x00010001, 0x00020001, up to 0x00080001 for the eighth.
    s.id = 0x00010001 + uint32_t(i) * 0x00010000;
    Each(j[i], "id", at, [&](const Json& v, const std::string& k) {
      s.id = uint32_t(Code(v, k, 0xFFFFFFFF));
      // Neither value can name one storage in PTP requests, where 0xFFFFFFFF means all of them.
      if (s.id == 0 || s.id == 0xFFFFFFFF) Fail(k, "not a storage id");
    });
    Each(j[i], "description", at, [&](const Json& v, const std::string& k) { s.description = Text(v, k); });
    Each(j[i], "capacityMiB", at, [&](const Json& v, const std::string& k) {
      // MiB to bytes. The cap of 2^24 MiB is 2^44 bytes, so the shift cannot overflow. 0 stays 0,
      // for which ProfileStorages uses 64 MiB on storages after the first.
      s.capacity = Unsigned(v, k, 1ull << 24) << 20;
    });
    Each(j[i], "removable", at, [&](const Json& v, const std::string& k) { s.removable = Flag(v, k); });
    Each(j[i], "readOnly", at, [&](const Json& v, const std::string& k) { s.readOnly = Flag(v, k); });
    // Default ids count as well: a first storage given 0x00020001 clashes with a second one that
    // names no id.
    if (!ids.insert(s.id).second) Fail(Child(at, "id"), "used twice");
    p->storages.push_back(s);
  }
}

// Sizes and counts may be any 32-bit value here; MakeDevice passes the settings through Normalized
// before it builds a scripted camera. claimedObjectSize and silentCaptureEvery have no key, so a
// profile cannot set them.
void ReadSettings(const Json& j, const std::string& path, CameraSettings* s) {
  OnlyKeys(j, path, {"maxReadSize", "maxWriteSize", "capabilityWord", "functionMapCount", "stopAtOnce",
                     "chunkIdleTimeoutMs", "shutterIntervalMs", "silentShutter", "busyCaptures"});
  auto u32 = [&](const char* key, uint32_t* out) {
    Each(j, key, path, [&](const Json& v, const std::string& k) { *out = uint32_t(Unsigned(v, k, 0xFFFFFFFF)); });
  };
  u32("maxReadSize", &s->maxReadSize);
  u32("maxWriteSize", &s->maxWriteSize);
  u32("capabilityWord", &s->capabilityWord);
  u32("functionMapCount", &s->functionMapCount);
  u32("busyCaptures", &s->busyCaptures);
  Each(j, "stopAtOnce", path, [&](const Json& v, const std::string& k) { s->stopAtOnce = Flag(v, k); });
  Each(j, "silentShutter", path, [&](const Json& v, const std::string& k) { s->silentShutter = Flag(v, k); });
  Each(j, "chunkIdleTimeoutMs", path, [&](const Json& v, const std::string& k) { s->chunkIdleTimeout = Millis(v, k); });
  Each(j, "shutterIntervalMs", path, [&](const Json& v, const std::string& k) { s->shutterInterval = Millis(v, k); });
}

void ReadTiming(const Json& j, const std::string& path, TimingProfile* t) {
  OnlyKeys(j, path, {"latencyMs", "operationLatencyMs", "readMBps", "writeMBps", "exposureMs",
                     "longExposureNR", "longExposureThresholdMs", "objectAddedMs", "captureCompleteMs"});
  Each(j, "latencyMs", path, [&](const Json& v, const std::string& k) { t->defaultLatency = Millis(v, k); });
  Each(j, "operationLatencyMs", path, [&](const Json& v, const std::string& k) {
    if (!v.is_object()) Fail(k, "expected an object of operation code to milliseconds");
    for (auto it = v.begin(); it != v.end(); ++it) {
      const std::string at = Child(k, it.key());
      // JSON object keys are strings, so the key is wrapped as one for Code and must have the "0x"
      // form: "0x100E" with 250 sets 250 ms for that operation, while "4110" is refused.
      t->latency[uint16_t(Code(Json(it.key()), at, 0xFFFF))] = Millis(it.value(), at);
    }
  });
  // A megabyte here is 10^6 bytes, not a MiB: 37.5 gives 37,500,000 bytes per second.
  Each(j, "readMBps", path, [&](const Json& v, const std::string& k) { t->readBytesPerSecond = Positive(v, k) * 1e6; });
  Each(j, "writeMBps", path, [&](const Json& v, const std::string& k) { t->writeBytesPerSecond = Positive(v, k) * 1e6; });
  Each(j, "exposureMs", path, [&](const Json& v, const std::string& k) { t->exposure = Millis(v, k); });
  Each(j, "longExposureNR", path, [&](const Json& v, const std::string& k) { t->longExposureNoiseReduction = Flag(v, k); });
  Each(j, "longExposureThresholdMs", path, [&](const Json& v, const std::string& k) { t->longExposureThreshold = Millis(v, k); });
  Each(j, "objectAddedMs", path, [&](const Json& v, const std::string& k) { t->objectAddedDelay = Millis(v, k); });
  Each(j, "captureCompleteMs", path, [&](const Json& v, const std::string& k) { t->captureCompleteDelay = Millis(v, k); });
}

void ReadEventFaults(const Json& j, const std::string& path, FaultProfile* f) {
  if (!j.is_object()) Fail(path, "expected an object of event code to its faults");
  for (auto it = j.begin(); it != j.end(); ++it) {
    const std::string at = Child(path, it.key());
    const uint16_t code = uint16_t(Code(Json(it.key()), at, 0xFFFF));
    const Json& e = it.value();
    OnlyKeys(e, at, {"dropEvery", "dropProbability", "duplicateEvery", "duplicateProbability", "delayMs"});
    EventFault ef;
    Each(e, "dropEvery", at, [&](const Json& v, const std::string& k) { ef.dropEvery = uint32_t(Unsigned(v, k, 1 << 20)); });
    Each(e, "dropProbability", at, [&](const Json& v, const std::string& k) { ef.dropProbability = Fraction(v, k); });
    Each(e, "duplicateEvery", at, [&](const Json& v, const std::string& k) { ef.duplicateEvery = uint32_t(Unsigned(v, k, 1 << 20)); });
    Each(e, "duplicateProbability", at, [&](const Json& v, const std::string& k) { ef.duplicateProbability = Fraction(v, k); });
    Each(e, "delayMs", at, [&](const Json& v, const std::string& k) { ef.delay = Millis(v, k); });
    f->events[code] = ef;
  }
}

void ReadFaults(const Json& j, const std::string& path, FaultProfile* f) {
  OnlyKeys(j, path, {"seed", "busyAfterCaptureMs", "busyRate", "events", "stall", "dropConnection", "shotLimit",
                     "storageFullAfter", "cardRemoval", "secondConnectionWindowMs"});
  auto count = [&](const Json& o, const char* key, const std::string& at, uint32_t* out) {
    Each(o, key, at, [&](const Json& v, const std::string& k) { *out = uint32_t(Unsigned(v, k, 0xFFFFFFFF)); });
  };
  Each(j, "seed", path, [&](const Json& v, const std::string& k) { f->seed = Unsigned(v, k, ~0ull); });
  Each(j, "busyAfterCaptureMs", path, [&](const Json& v, const std::string& k) { f->busyAfterCapture = Millis(v, k); });
  Each(j, "busyRate", path, [&](const Json& v, const std::string& k) { f->busyRate = Fraction(v, k); });
  Each(j, "events", path, [&](const Json& v, const std::string& k) { ReadEventFaults(v, k, f); });
  Each(j, "stall", path, [&](const Json& v, const std::string& k) {
    OnlyKeys(v, k, {"atOperation", "atCapture", "ms"});
    count(v, "atOperation", k, &f->stallAtOperation);
    count(v, "atCapture", k, &f->stallAtCapture);
    Each(v, "ms", k, [&](const Json& x, const std::string& kk) { f->stall = Millis(x, kk); });
  });
  Each(j, "dropConnection", path, [&](const Json& v, const std::string& k) {
    OnlyKeys(v, k, {"atOperation", "atCapture"});
    count(v, "atOperation", k, &f->dropAtOperation);
    count(v, "atCapture", k, &f->dropAtCapture);
  });
  count(j, "shotLimit", path, &f->shotLimit);
  count(j, "storageFullAfter", path, &f->storageFullAfter);
  Each(j, "cardRemoval", path, [&](const Json& v, const std::string& k) {
    OnlyKeys(v, k, {"afterShots", "reinsertAfterMs"});
    count(v, "afterShots", k, &f->cardRemovedAfter);
    Each(v, "reinsertAfterMs", k, [&](const Json& x, const std::string& kk) { f->cardReinsertedAfter = Millis(x, kk); });
  });
  Each(j, "secondConnectionWindowMs", path, [&](const Json& v, const std::string& k) {
    f->secondConnectionWindow = Millis(v, k);
  });
}

// The sections are read in this order, whatever the order in the file. "$schema" is accepted but
// its value is not read. Identity and settings both write to p->settings, in different fields, so
// neither undoes the other.
void ReadProfile(const Json& j, CameraProfile* p) {
  OnlyKeys(j, "", {"$schema", "name", "identity", "supports", "storages", "settings", "timing",
                   "faults", "replay"});
  Each(j, "name", "", [&](const Json& v, const std::string& k) { p->name = Text(v, k); });
  Each(j, "identity", "", [&](const Json& v, const std::string& k) { ReadIdentity(v, k, p); });
  Each(j, "supports", "", [&](const Json& v, const std::string& k) { ReadSupports(v, k, p); });
  Each(j, "storages", "", [&](const Json& v, const std::string& k) { ReadStorages(v, k, p); });
  Each(j, "settings", "", [&](const Json& v, const std::string& k) { ReadSettings(v, k, &p->settings); });
  Each(j, "timing", "", [&](const Json& v, const std::string& k) { ReadTiming(v, k, &p->timing); });
  Each(j, "faults", "", [&](const Json& v, const std::string& k) { ReadFaults(v, k, &p->faults); });
  Each(j, "replay", "", [&](const Json& v, const std::string& k) { p->replayTrace = Text(v, k, 4096); });
}

bool ReadText(const std::string& path, std::string* text, size_t limit) {
  host::File file = host::OpenFile(path, host::OpenMode::kRead);
  if (!file.valid()) return false;
  char buffer[65536];
  for (;;) {
    int64_t n = file.Read(buffer, sizeof buffer);
    // The failed read is tested first, since a negative n turned into size_t would be huge. A file
    // of exactly limit bytes is still accepted.
    if (n < 0 || text->size() + size_t(n) > limit) return false;
    if (n == 0) return true;
    text->append(buffer, size_t(n));
  }
}

}  // namespace

bool ParseCameraProfile(const std::string& text, CameraProfile* profile, std::string* error) {
  Json doc = Json::parse(text, nullptr, false);
  if (doc.is_discarded()) {
    *error = "profile: not valid JSON";
    return false;
  }
  // Filled apart from *profile, so a failure halfway leaves the caller's profile as it was. It
  // starts from the defaults, so nothing of an earlier profile shows through.
  CameraProfile p;
  try {
    ReadProfile(doc, &p);
  } catch (const ProfileError& e) {
    *error = e.message;
    return false;
  } catch (const std::exception& e) {
    *error = std::string("profile: ") + e.what();
    return false;
  }
  *profile = std::move(p);
  return true;
}

bool LoadCameraProfile(const std::string& path, CameraProfile* profile, std::string* error) {
  std::string text;
  if (!ReadText(path, &text, 4u << 20)) {
    *error = path + ": cannot read the camera profile";
    return false;
  }
  if (!ParseCameraProfile(text, profile, error)) {
    *error = path + ": " + *error;
    return false;
  }
  // Done here because ParseCameraProfile does not know where its text came from. The two parts are
  // joined as they are, so any separator has to come from FolderOf. A trace from
  // PTPCLASS_VIRTUAL_REPLAY is set later and is not resolved this way.
  if (!profile->replayTrace.empty() && !host::IsAbsolutePath(profile->replayTrace)) {
    // A trace named beside the profile.
    profile->replayTrace = host::FolderOf(path) + profile->replayTrace;
  }
  return true;
}

std::string InstanceSerial(const std::string& place) {
  uint8_t bytes[6] = {};
  if (!place.empty()) {
    uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a
    // The cast keeps bytes above 0x7F from being sign-extended where char is signed, which would
    // give the same place another serial on another platform.
    for (char c : place) h = (h ^ uint8_t(c)) * 0x100000001b3ull;
    // Shifts before it takes a byte, so the six come from bits 8 to 55 of the hash. A change here
    // or in the hash gives a known place a new serial, and a host that goes by serial would see a
    // new camera.
    for (uint8_t& b : bytes) b = uint8_t(h >>= 8);
  } else if (!host::SecureRandom(bytes, sizeof bytes)) {
    static std::atomic<uint64_t> counter{0};
    uint64_t n = ++counter ^ uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    for (uint8_t& b : bytes) b = uint8_t(n >>= 8);
  }
  char text[16];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", bytes[0], bytes[1], bytes[2], bytes[3],
                bytes[4], bytes[5]);
  return text;
}

}  // namespace virtualcam
