// The library as an application loads it, beside the fake transport: every
// transaction is answered with a fuzzed reply (result, response, data and the
// received count the transport claims), and the application calls the
// operations that decode what comes back.
#include <fuzzer/FuzzedDataProvider.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "fakes/fake_camera_data.h"
#include "fakes/fake_transport.h"
#include "ptpclass/cptpclass.h"
#include "ptpclass/results.h"
#include "scratch.h"

namespace {

using ptpclass::CallerCallbacks;
using ptpclass::CPTPClass;

struct Loaded {
  CPTPClass* api = nullptr;
  fake::Transport* transport = nullptr;
  fake::CameraData* cameraData = nullptr;
};

const Loaded& Library() {
  static const Loaded loaded = [] {
    // The camera locks live in this process's scratch directory.
    setenv("PTPCLASS_LOCK_DIR", (fuzzsupport::ScratchDirectory() + "/locks").c_str(), 1);
    const std::string dir = PTPCLASS_FUZZ_LIBRARY_DIR;
    void* library = dlopen((dir + "/libptpclass.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    void* transport = dlopen((dir + "/Brelm.so").c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    // Held open here too, so the fakes outlive the library's unloading of them.
    void* cameraData = dlopen((dir + "/Varlisk.so").c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (!library || !transport || !cameraData) {
      std::fprintf(stderr, "cannot load the library from %s: %s\n", dir.c_str(), dlerror());
      std::abort();
    }
    Loaded l;
    l.api = reinterpret_cast<CPTPClass* (*)()>(dlsym(library, "pGet_qxCPTPClass"))();
    l.transport = reinterpret_cast<fake::Transport* (*)()>(dlsym(transport, "FakeTransportInstance"))();
    l.cameraData = reinterpret_cast<fake::CameraData* (*)()>(dlsym(cameraData, "FakeCameraDataInstance"))();
    return l;
  }();
  return loaded;
}

// Callbacks that read every byte handed to them, so a short item shows.
volatile uint8_t sink;
void Touch(const void* data, uint32_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  uint8_t sum = 0;
  for (uint32_t i = 0; i < size; ++i) sum = uint8_t(sum + p[i]);
  sink = sum;
}
void OnBegin(uintptr_t, uint32_t, int32_t*) {}
void OnEnd(uintptr_t, int32_t*) {}
void OnItem(uintptr_t, const void* item, uint32_t* size, int32_t*) { Touch(item, *size); }
void OnSupply(uintptr_t, void* buffer, uint32_t* length, int32_t*) { std::memset(buffer, 0x33, *length); }
void OnProgress(uintptr_t, uint32_t, int32_t*) {}
int32_t OnEvent(uint32_t, uint32_t, uint32_t, uintptr_t) { return 0; }

CallerCallbacks Callbacks(uint16_t progressMode) {
  CallerCallbacks c{};
  c.progressMode = progressMode;
  c.onBegin = OnBegin;
  c.onEnd = OnEnd;
  c.onSupply = OnSupply;
  c.onItem = OnItem;
  c.onProgress = OnProgress;
  return c;
}

fake::Reply NextReply(FuzzedDataProvider& in) {
  fake::Reply r;
  if (in.ConsumeIntegralInRange<int>(0, 15) == 0) r.result = in.ConsumeIntegral<int32_t>();
  r.responseCode = in.ConsumeIntegralInRange<int>(0, 7) == 0 ? in.ConsumeIntegral<uint16_t>() : 0x2001;
  for (uint32_t& p : r.params) p = in.ConsumeIntegralInRange<int>(0, 3) == 0 ? in.ConsumeIntegral<uint32_t>() : 0;
  r.data = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 4096));
  if (in.ConsumeIntegralInRange<int>(0, 15) == 0) r.received = in.ConsumeIntegral<uint32_t>();
  return r;
}

// Exactly the size the caller says, so a write past it is caught.
struct CallerBuffer {
  explicit CallerBuffer(size_t n) : bytes(n ? n : 1) {}
  std::vector<uint8_t> bytes;
  void* data() { return bytes.data(); }
  uint32_t size() const { return uint32_t(bytes.size()); }
};

// A chunked read keeps the camera's lock from its first chunk to its last,
// and every other call on the camera waits for it: a caller ends the read
// (last chunk, or the transport's release event) before it does anything else.
bool parked = false;
constexpr uint32_t kReleaseParkedLockFlag = ptpclass::kEventReleasesParkedLock;

void ReadChunk(FuzzedDataProvider& in, CPTPClass& api, uint32_t device, uint32_t sequence) {
  CallerBuffer buffer(in.ConsumeIntegralInRange<uint32_t>(0, 8192));
  uint32_t count = 0;
  const int32_t r = api.ReadObjectChunk(device, 1, 0, buffer.size(), sequence, &count, buffer.data());
  if (sequence == 1 && r == 0) parked = true;
  if (sequence == 3) parked = false;
}

void RaiseEvent(FuzzedDataProvider& in, fake::Transport& t, uint32_t device) {
  const uint32_t flags = in.ConsumeIntegral<uint32_t>();
  t.RaiseEvent(device, flags, in.ConsumeIntegral<uint32_t>(), in.ConsumeIntegral<uint32_t>());
  if (flags & kReleaseParkedLockFlag) parked = false;
}

void CallOne(FuzzedDataProvider& in, CPTPClass& api, uint32_t device) {
  CallerCallbacks cb = Callbacks(in.ConsumeBool() ? 3 : 2);
  const uint32_t a = in.ConsumeIntegralInRange<int>(0, 3) == 0 ? in.ConsumeIntegral<uint32_t>() : 1;
  const uint32_t n = in.ConsumeIntegralInRange<uint32_t>(0, 8192);
  CallerBuffer buffer(n);
  uint32_t out1 = 0, out2 = 0, out3 = 0;
  switch (in.ConsumeIntegralInRange<int>(0, 27)) {
    case 0: api.GetDeviceInfo(device, &cb); break;
    case 1: api.GetStorageIDs(device, &cb); break;
    case 2: {
      ptpclass::StorageInfoRecord record{};
      api.GetStorageInfo(device, a, &record);
      break;
    }
    case 3: api.GetNumObjects(device, a, 0, 0, &out1); break;
    case 4: api.GetObjectHandles(device, a, 0, 0, &cb); break;
    case 5: {
      ptpclass::ObjectInfoRecord record{};
      api.GetObjectInfo(device, a, &record);
      break;
    }
    case 6: api.GetObject(device, a, n, &cb, in.ConsumeIntegralInRange<uint32_t>(0, 2)); break;
    case 7: api.GetThumb(device, a, &cb); break;
    case 8: api.GetDevicePropDesc(device, in.ConsumeIntegral<uint16_t>(), &cb, in.ConsumeBool()); break;
    case 9: {
      uint32_t size = buffer.size();
      api.GetDevicePropValue(device, in.ConsumeIntegral<uint16_t>(), in.ConsumeBool() ? buffer.data() : nullptr,
                             &size, in.ConsumeBool());
      break;
    }
    case 10: api.ReadObjectRange(device, a, in.ConsumeIntegral<uint32_t>(), n, &cb); break;
    case 11: ReadChunk(in, api, device, in.ConsumeIntegralInRange<uint32_t>(0, 3)); break;
    case 12: api.VendorOp9001(device, a, a, &out1, &out2); break;
    case 13: {
      CallerBuffer block(20);
      api.GetVendorData900E(device, block.data());
      break;
    }
    case 14: api.GetVendorData900F(device, &cb); break;
    case 15: api.GetVendorData9010(device, a, &cb); break;
    case 16: api.GetVendorData9013(device, &cb); break;
    case 17: api.GetVendorData901D(device, &cb); break;
    case 18: api.GetVendorData9020(device, &cb); break;
    case 19: api.GetVendorData9021(device, a, 0, 0, 0, &cb); break;
    case 20: api.GetVendorData9A04(device, a, buffer.size(), buffer.data()); break;
    case 21: {
      CallerBuffer block(40);
      api.GetVendorData9A08(device, a, block.data());
      break;
    }
    case 22: api.GetVendorData9A0A(device, buffer.size(), buffer.data()); break;
    case 23: api.GetVendorData9A19(device, buffer.size(), buffer.data()); break;
    case 24: {
      ptpclass::ObjectInfoRecord record{};
      std::strcpy(record.filename, "IMG_0001.JPG");
      record.filenameLength = 12;
      api.SendObjectInfo(device, a, 0, &record, &out1, &out2, &out3);
      break;
    }
    case 25: {
      uint32_t size = buffer.size();
      api.GetSettingsBlock(device, in.ConsumeBool() ? buffer.data() : nullptr, &size);
      break;
    }
    case 26: {
      uint16_t present = 0;
      api.GetFunctionMapEntry(device, in.ConsumeIntegralInRange<uint32_t>(0, 64), &present, &out1);
      break;
    }
    default: {
      ptpclass::PtpCommandBlock command{};
      command.opcode = 0x1001;
      command.paramCount = 0;
      command.nextPhase = 3;
      std::vector<uint8_t> response(ptpclass::kResponseHeaderSize + n);
      api.SendRawCommand(device, &command, sizeof command,
                         reinterpret_cast<ptpclass::PtpResponseBlock*>(response.data()),
                         uint32_t(response.size()), &out1);
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Loaded& lib = Library();
  fake::Transport& t = *lib.transport;
  FuzzedDataProvider in(data, size);
  t.Reset();
  t.commandLimit = 256;
  // A camera that moves 8 KiB at a time, unless the fuzzed replies say
  // otherwise: megabyte buffers per transaction would make every run slow.
  t.SetU32Property(0xD02E, 8192);
  t.SetU32Property(0xD02F, 8192);
  t.SetModelString(in.ConsumeRandomLengthString(40));
  const int replies = in.ConsumeIntegralInRange<int>(0, 24);
  for (int i = 0; i < replies && in.remaining_bytes() > 0; ++i) t.queue.push_back(NextReply(in));

  ptpclass::CameraModelEntry entry = t.cameras.at(0);
  uint32_t device = 0;
  if (lib.api->OpenSession(&entry, OnEvent, 0, &device, 0) == 0) {
    parked = false;
    while (in.remaining_bytes() > 0) {
      if (in.ConsumeIntegralInRange<int>(0, 7) == 0) RaiseEvent(in, t, device);
      if (parked) {
        ReadChunk(in, *lib.api, device, in.ConsumeBool() ? 2 : 3);
      } else {
        CallOne(in, *lib.api, device);
      }
    }
    // Closing also ends a chunked read left open.
    lib.api->CloseSession(device);
    t.sessions.erase(device);
  }
  // The fake's records go with the run, so that every run frees what it
  // allocated and the leak check runs only where something really leaked.
  std::vector<fake::Command>().swap(t.commands);
  std::vector<std::string>().swap(t.calls);
  std::deque<fake::Reply>().swap(t.queue);
  lib.cameraData->Reset();
  std::vector<std::string>().swap(lib.cameraData->calls);
  std::vector<std::vector<uint32_t>>().swap(lib.cameraData->dependencyLists);
  return 0;
}
