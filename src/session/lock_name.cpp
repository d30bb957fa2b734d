// The camera lock's name: prefix, camera name and the tail of its device path.
#include <cstdio>
#include <cstring>
#include <string>

#include "codec/string_converter.h"
#include "session/device_lock.h"
#include "session/session_record.h"

namespace ptpclass {
namespace {

constexpr size_t kInlinePathUnits = sizeof(CameraModelEntry::devicePath) / 2;

std::string DevicePathNarrow(const CameraModelEntry& entry) {
  const void* path = nullptr;
  size_t maxUnits = 0;
  if (entry.pathForm == kPathInline) {
    path = entry.devicePath;
    maxUnits = kInlinePathUnits;
  } else if (entry.pathForm == kPathPointer) {
    std::memcpy(&path, entry.devicePath, sizeof path);
    maxUnits = kStringFieldUnits;
  }
  if (path == nullptr) return {};
  // Room for every unit at its widest: a path too long for a 260-byte field
  // still keeps its tail, and the name is then told apart by its hash.
  char narrow[kStringFieldUnits * 4];
  if (platform::NarrowFromUtf16(narrow, sizeof narrow, static_cast<const uint8_t*>(path),
                                maxUnits) < 0) {
    return {};
  }
  return narrow;
}

uint64_t Fnv1a(const std::string& text) {
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

// Largest length <= limit that does not split a character of the narrow
// code page (a double-byte one on some Windows hosts).
size_t CharacterBoundary(const std::string& text, size_t limit) {
  if (limit >= text.size()) return text.size();
  size_t at = 0;
  for (size_t next; at < limit; at = next) {
    next = at + platform::NarrowCharacterLength(text.data() + at, text.size() - at);
    if (next > limit) break;
  }
  return at;
}

// The first backslash that is a character of its own, not the second byte of
// a double-byte character.
size_t FirstBackslash(const std::string& text) {
  for (size_t at = 0; at < text.size();
       at += platform::NarrowCharacterLength(text.data() + at, text.size() - at)) {
    if (text[at] == '\\') return at;
  }
  return std::string::npos;
}

}  // namespace

void BuildLockName(const CameraModelEntry& entry, char* out) {
  const std::string name(entry.name, strnlen(entry.name, sizeof entry.name));
  const std::string path = DevicePathNarrow(entry);
  const size_t backslash = FirstBackslash(path);
  const std::string suffix =
      backslash == std::string::npos ? name : name + path.substr(backslash + 1);
  std::string full = std::string(kDeviceLockPrefix) + suffix;
  if (full.size() >= kLockNameSize) {
    // Too long to keep whole: keep what fits and tell names apart by a hash of
    // the whole, so two cameras never share a lock by truncation.
    char tail[18];
    std::snprintf(tail, sizeof tail, "#%016llx", static_cast<unsigned long long>(Fnv1a(full)));
    const size_t keep = CharacterBoundary(full, kLockNameSize - 1 - (sizeof tail - 1));
    full = full.substr(0, keep) + tail;
  }
  std::memcpy(out, full.c_str(), full.size() + 1);
}

}  // namespace ptpclass
