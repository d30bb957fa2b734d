// The virtual camera's responder core against a hostile initiator: any
// operation, parameters and data phase, on a memory storage and a host
// folder. Nothing may reach outside the host folder: a canary file beside it
// and the folder's parent are checked after every run.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "jpeg_maker.h"
#include "operation_script.h"
#include "responder.h"
#include "scratch.h"
#include "storage_backend.h"

namespace fs = std::filesystem;

namespace {

constexpr char kCanaryText[] = "outside the camera's folder\n";
constexpr uint64_t kMemoryCapacity = 1u << 20;
constexpr uint64_t kDrainLimit = 16u << 20;

void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "responder reached outside its storage: %s\n", what);
  std::abort();
}

const std::vector<uint8_t>& SampleJpeg() {
  static const std::vector<uint8_t> jpeg = [] {
    std::vector<uint8_t> bytes;
    virtualcam::MakeJpegImage(32, 24, 1, &bytes);
    return bytes;
  }();
  return jpeg;
}

void Put(virtualcam::StorageBackend& storage, const std::string& folder, const std::string& name,
         const std::vector<uint8_t>& bytes) {
  auto writer = storage.Create(folder, name);
  std::string finalName;
  if (!writer || !writer->Write(bytes.data(), bytes.size()) || !writer->Commit(&finalName)) {
    std::fprintf(stderr, "cannot prepare the storage\n");
    std::abort();
  }
}

// A few folders and files, the same at the start of every run.
void Fill(virtualcam::StorageBackend& storage) {
  storage.MakeFolder("", "DCIM");
  storage.MakeFolder("DCIM", "100VIRT");
  Put(storage, "DCIM/100VIRT", "IMG_0001.JPG", SampleJpeg());
  Put(storage, "", "notes.txt", std::vector<uint8_t>(100, 'x'));
}

struct HostArea {
  fs::path parent, root, canary;
};

const HostArea& Area() {
  static const HostArea area = [] {
    HostArea a;
    a.parent = fs::path(fuzzsupport::ScratchDirectory()) / "host";
    a.root = a.parent / "camera";
    a.canary = a.parent / "canary.txt";
    fs::create_directories(a.parent);
    std::ofstream(a.canary) << kCanaryText;
    return a;
  }();
  return area;
}

void CheckOutside(const HostArea& a) {
  std::ifstream canary(a.canary);
  const std::string text((std::istreambuf_iterator<char>(canary)), std::istreambuf_iterator<char>());
  Require(text == kCanaryText, "the canary file changed or went");
  size_t entries = 0;
  for (const fs::directory_entry& e : fs::directory_iterator(a.parent)) {
    Require(e.path() == a.root || e.path() == a.canary, "a new entry beside the camera's folder");
    ++entries;
  }
  Require(entries == 2, "the camera's folder went");
}

void Drain(virtualcam::DataProducer& data) {
  uint8_t buffer[64 * 1024];
  uint64_t total = 0;
  while (total < kDrainLimit) {
    size_t n = data.Read(buffer, sizeof buffer);
    if (n == 0) break;
    total += n;
  }
}

// What the host folder holds, to tell whether a run changed it.
std::vector<std::string> Snapshot(const fs::path& root) {
  std::vector<std::string> entries;
  std::error_code error;
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    const fs::file_status st = it->symlink_status();
    entries.push_back(it->path().string() + ' ' + std::to_string(int(st.type())) + ' ' +
                      std::to_string(int(st.permissions())) + ' ' +
                      (fs::is_regular_file(st) ? std::to_string(it->file_size()) : ""));
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

// Filled afresh only after a run changed it: writing files costs far more
// than looking at them.
void ResetHostFolder(const HostArea& area) {
  static std::vector<std::string> filled;
  if (!filled.empty() && Snapshot(area.root) == filled) return;
  std::error_code ignored;
  fs::remove_all(area.root, ignored);
  fs::create_directories(area.root);
  Fill(*virtualcam::MakeHostDirectoryStorage(area.root));
  filled = Snapshot(area.root);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const HostArea& area = Area();
  ResetHostFolder(area);
  auto memory = std::shared_ptr<virtualcam::StorageBackend>(virtualcam::MakeMemoryStorage(kMemoryCapacity));
  auto host = std::shared_ptr<virtualcam::StorageBackend>(virtualcam::MakeHostDirectoryStorage(area.root));
  Fill(*memory);
  {
    virtualcam::CameraSettings settings;
    settings.maxReadSize = 4096;
    settings.maxWriteSize = 4096;
    virtualcam::Responder responder(settings, {{0x00010001, memory}, {0x00020001, host}},
                                    [](const virtualcam::CameraEvent&) {});
    FuzzedDataProvider in(data, size);
    uint32_t nextTransactionId = 1;
    while (in.remaining_bytes() > 0) {
      fuzzsupport::ScriptedOperation op = fuzzsupport::NextOperation(in, &nextTransactionId);
      virtualcam::OperationRequest request;
      request.code = op.code;
      request.sessionId = 1;
      request.transactionId = op.transactionId;
      request.paramCount = op.paramCount;
      for (uint32_t i = 0; i < 5; ++i) request.params[i] = op.params[i];
      virtualcam::MemorySource incoming(op.data.data(), op.data.size());
      virtualcam::Answer response = responder.Handle(request, op.hasData ? &incoming : nullptr);
      if (response.data) Drain(*response.data);
      if (in.ConsumeIntegralInRange<int>(0, 7) == 0) responder.Poll(std::chrono::steady_clock::now());
    }
  }
  CheckOutside(area);
  return 0;
}
