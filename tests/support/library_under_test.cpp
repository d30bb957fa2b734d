#include "support/library_under_test.h"

#include <cstring>
#include <map>
#include <stdexcept>

#include "support/host.h"

namespace testenv {
namespace {

struct Loaded {
  void* library = nullptr;
  ptpclass::CPTPClass* api = nullptr;
};

// One load per environment and process: the library's global lives per load.
std::map<std::string, Loaded>& Cache() {
  static std::map<std::string, Loaded> cache;
  return cache;
}

template <typename T>
T* Companion(const std::string& dir, const char* file, const char* symbol) {
  void* handle = testhost::LoadedModule(dir + "/" + testhost::ModuleFileName(file));
  if (handle == nullptr) return nullptr;
  auto fn = reinterpret_cast<T* (*)()>(testhost::Resolve(handle, symbol));
  return fn != nullptr ? fn() : nullptr;  // the handle stays open: the fake outlives the library
}

}  // namespace

std::string EnvironmentDirectory(const std::string& name) {
  if (name == "real") return PTPCLASS_MODULE_DIR;
  return std::string(PTPCLASS_TESTENV_ROOT) + "/" + name;
}

LibraryUnderTest::LibraryUnderTest(const std::string& environment)
    : dir_(EnvironmentDirectory(environment)) {
  Loaded& loaded = Cache()[dir_];
  if (loaded.library == nullptr) {
    std::string error;
    loaded.library = testhost::LoadModule(dir_ + "/" + testhost::LibraryFileName(), &error);
    if (loaded.library == nullptr) throw std::runtime_error(error);
    auto get = reinterpret_cast<ptpclass::CPTPClass* (*)()>(
        testhost::Resolve(loaded.library, "pGet_qxCPTPClass"));
    if (get == nullptr) throw std::runtime_error("pGet_qxCPTPClass missing");
    loaded.api = get();
  }
  library_ = loaded.library;
  api_ = loaded.api;
  transport_ = Companion<fake::Transport>(dir_, "Brelm", "FakeTransportInstance");
  cameraData_ = Companion<fake::CameraData>(dir_, "Varlisk", "FakeCameraDataInstance");
}

LibraryUnderTest::~LibraryUnderTest() = default;

void LibraryUnderTest::Unload() {
  auto it = Cache().find(dir_);
  if (it == Cache().end()) return;
  testhost::UnloadModule(it->second.library);
  Cache().erase(it);
  library_ = nullptr;
  api_ = nullptr;
}

namespace {
int32_t PTPCLASS_STDCALL IgnoreEvent(uint32_t, uint32_t, uint32_t, uintptr_t) { return 0; }
}  // namespace

uint32_t OpenFakeSession(LibraryUnderTest& lib, uint32_t* result) {
  ptpclass::CameraModelEntry entry = lib.transport()->cameras.at(0);
  uint32_t device = 0;
  const int32_t r = lib->OpenSession(&entry, IgnoreEvent, 0, &device, 0);
  if (result != nullptr) *result = static_cast<uint32_t>(r);
  return r == 0 ? device : 0;
}

namespace {

Recorder& Self(uintptr_t userData) { return *reinterpret_cast<Recorder*>(userData); }

void PTPCLASS_STDCALL OnBegin(uintptr_t userData, uint32_t kind, int32_t* err) {
  Recorder& r = Self(userData);
  r.begins.push_back(kind);
  if (r.beginError != 0) *err = r.beginError;
}
void PTPCLASS_STDCALL OnEnd(uintptr_t userData, int32_t* err) {
  Recorder& r = Self(userData);
  ++r.ends;
  if (r.endError != 0) *err = r.endError;
}
void PTPCLASS_STDCALL OnItem(uintptr_t userData, const void* item, uint32_t* size, int32_t* err) {
  Recorder& r = Self(userData);
  Recorder::Item copy;
  const auto* bytes = static_cast<const uint8_t*>(item);
  copy.bytes.assign(bytes, bytes + *size);
  copy.size = *size;
  if (*size >= 12) {
    std::memcpy(&copy.tag, bytes, 4);
    std::memcpy(&copy.count, bytes + 4, 4);
    std::memcpy(&copy.elementSize, bytes + 8, 4);
  }
  r.items.push_back(std::move(copy));
  if (r.itemErrorAt >= 0 && static_cast<int>(r.items.size()) - 1 == r.itemErrorAt) {
    *err = r.itemError;
  }
}
void PTPCLASS_STDCALL OnSupply(uintptr_t userData, void* buffer, uint32_t* length, int32_t* err) {
  Recorder& r = Self(userData);
  static_cast<void>(err);
  r.supplyRequests.push_back(*length);
  size_t n = r.supply.size() - r.supplied;
  if (n > *length) n = *length;
  if (n > 0) std::memcpy(buffer, r.supply.data() + r.supplied, n);
  r.supplied += n;
  *length = static_cast<uint32_t>(n) + r.supplyOverReport;
}
void PTPCLASS_STDCALL OnProgress(uintptr_t userData, uint32_t percent, int32_t* err) {
  Recorder& r = Self(userData);
  r.progress.push_back(percent);
  if (r.progressErrorAt >= 0 && static_cast<int>(r.progress.size()) - 1 == r.progressErrorAt) {
    *err = r.progressError;
  }
}

}  // namespace

ptpclass::CallerCallbacks Recorder::callbacks(uint16_t progressMode) {
  ptpclass::CallerCallbacks cb{};
  cb.userData = reinterpret_cast<uintptr_t>(this);
  cb.progressMode = progressMode;
  cb.onBegin = OnBegin;
  cb.onEnd = OnEnd;
  cb.onSupply = OnSupply;
  cb.onItem = OnItem;
  cb.onProgress = OnProgress;
  return cb;
}

std::vector<uint32_t> Recorder::Item::U32s() const {
  std::vector<uint32_t> out(count);
  if (count && bytes.size() >= 12 + 4 * size_t(count)) std::memcpy(out.data(), bytes.data() + 12, 4 * size_t(count));
  return out;
}

std::vector<uint8_t> Recorder::Joined() const {
  std::vector<uint8_t> all;
  for (const Item& item : items) all.insert(all.end(), item.bytes.begin(), item.bytes.end());
  return all;
}

}  // namespace testenv
