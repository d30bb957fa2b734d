// A scriptable camera-data library: answers descriptors and values from maps.
#include <cstdio>
#include <cstring>

#include "fakes/fake_export.h"
#include "fakes/fake_camera_data.h"


namespace fake {
namespace {

CameraData& Instance() {
  static CameraData* data = new CameraData;
  return *data;
}

using Table = std::map<std::pair<std::string, uint16_t>, std::vector<uint8_t>>;

int32_t Answer(const char* function, Table CameraData::*table, const char* model,
               uint32_t code, uint32_t* size, void* buffer, const uint32_t* dependencies) {
  CameraData& d = Instance();
  std::lock_guard guard(d.mutex);
  char line[128];
  std::snprintf(line, sizeof line, "%s %s 0x%04x %s", function, model ? model : "(null)",
                code & 0xFFFF, buffer ? "fill" : "size");
  d.calls.push_back(line);
  if (model == nullptr || size == nullptr) return 1;
  auto it = (d.*table).find({model, static_cast<uint16_t>(code)});
  if (it == (d.*table).end()) return 1;
  if (buffer == nullptr) {
    *size = static_cast<uint32_t>(it->second.size());
    return 0;
  }
  std::vector<uint32_t> list;
  for (int i = 0; dependencies != nullptr && i < 8; ++i) {
    list.push_back(dependencies[i]);
    if (dependencies[i] == 0) break;
  }
  d.dependencyLists.push_back(list);
  if (d.failFill != 0) return d.failFill;
  if (!it->second.empty()) std::memcpy(buffer, it->second.data(), it->second.size());
  *size = static_cast<uint32_t>(it->second.size());
  return 0;
}

}  // namespace

}  // namespace fake

FAKE_EXPORT fake::CameraData* FakeCameraDataInstance() { return &fake::Instance(); }

FAKE_EXPORT int32_t PTPCLASS_STDCALL QXEnumCamModelName(uintptr_t first, uintptr_t second) {
  fake::CameraData& d = fake::Instance();
  std::lock_guard guard(d.mutex);
  d.enumArgs.emplace_back(first, second);
  return d.enumResult;
}

FAKE_EXPORT int32_t PTPCLASS_STDCALL QXGetDevicePropDesc(const char* model, uint32_t code, uint32_t* size,
                                        void* buffer, const uint32_t* dependencies) {
  return fake::Answer("QXGetDevicePropDesc", &fake::CameraData::descriptors, model, code, size,
                      buffer, dependencies);
}

FAKE_EXPORT int32_t PTPCLASS_STDCALL QXGetDevicePropValue(const char* model, uint32_t code, uint32_t* size,
                                         void* buffer, const uint32_t* dependencies) {
  return fake::Answer("QXGetDevicePropValue", &fake::CameraData::values, model, code, size,
                      buffer, dependencies);
}
