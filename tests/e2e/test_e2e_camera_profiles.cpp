// Camera profiles through the library: each knob of a profile, seen the way
// an application sees it; and a session recorded in full, then replayed.
#include <algorithm>
#include <functional>

#include "e2e_fixture.h"

namespace e2e {
namespace {

constexpr uint32_t kCard2 = 0x00020001;

class ProfiledCamera : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    root = host::MakeUniqueFolder(host::JoinPath(host::TempFolder(), "ptpclass-profiles-"));
    ASSERT_FALSE(root.empty());
    testhost::SetEnvironment("PTPCLASS_VIRTUAL_CAMERA", "1");
    testhost::SetEnvironment("PTPCLASS_TRANSPORT_CONFIG", (root + "/no-config.json").c_str());
  }
  static void TearDownTestSuite() {
    testhost::SetEnvironment("PTPCLASS_VIRTUAL_PROFILE", nullptr);
    testhost::SetEnvironment("PTPCLASS_VIRTUAL_REPLAY", nullptr);
    testhost::SetEnvironment("PTPCLASS_TRACE", nullptr);
    testhost::SetEnvironment("PTPCLASS_TRACE_DATA", nullptr);
    host::RemoveTree(root);
  }
  void TearDown() override { Close(); }

  // The profile written to a file of its own and named for the camera;
  // store names the camera's storage folder.
  void UseProfile(const std::string& json, const std::string& store) {
    const std::string path = root + "/" + store + ".json";
    std::ofstream(path) << json;
    testhost::SetEnvironment("PTPCLASS_VIRTUAL_PROFILE", path.c_str());
    testhost::SetEnvironment("PTPCLASS_VIRTUAL_STORAGE", (root + "/" + store).c_str());
  }
  // How many cameras are listed; the first one's entry kept for Open.
  uint32_t List() {
    testenv::Recorder cameras;
    auto cb = cameras.callbacks();
    uint32_t count = 0;
    EXPECT_EQ(lib->GetCameraModels(&count, &cb), 0);
    if (count > 0 && cameras.items[0].bytes.size() == 12 + sizeof entry) {
      std::memcpy(&entry, cameras.items[0].bytes.data() + 12, sizeof entry);
    }
    return count;
  }
  void Open() {
    ASSERT_EQ(List(), 1u);
    events.events.clear();
    ASSERT_EQ(lib->OpenSession(&entry, &EventLog::Record, reinterpret_cast<uintptr_t>(&events), &device, 0), 0);
  }
  void Close() {
    if (device) lib->CloseSession(device);
    device = 0;
  }
  std::vector<std::string> DeviceInfoTexts() {
    testenv::Recorder info;
    auto cb = info.callbacks();
    EXPECT_EQ(lib->GetDeviceInfo(device, &cb), 0);
    std::vector<std::string> texts;
    for (const auto& item : info.items) texts.push_back(ItemText(item));
    return texts;
  }
  std::vector<uint32_t> StorageIds() {
    testenv::Recorder ids;
    auto cb = ids.callbacks();
    EXPECT_EQ(lib->GetStorageIDs(device, &cb), 0);
    return ids.items.size() == 1 ? ids.items[0].U32s() : std::vector<uint32_t>{};
  }
  std::vector<uint32_t> Handles() {
    testenv::Recorder r;
    auto cb = r.callbacks();
    EXPECT_EQ(lib->GetObjectHandles(device, 0xFFFFFFFF, 0, 0, &cb), 0);
    return r.items.size() == 1 ? r.items[0].U32s() : std::vector<uint32_t>{};
  }
  std::vector<uint8_t> Download(uint32_t handle) {
    ptpclass::ObjectInfoRecord info{};
    EXPECT_EQ(lib->GetObjectInfo(device, handle, &info), 0);
    testenv::Recorder r;
    auto cb = r.callbacks();
    EXPECT_EQ(lib->GetObject(device, handle, info.ObjectCompressedSize, &cb, 0), 0);
    return r.Joined();
  }
  size_t Count(uint32_t code) {
    std::lock_guard<std::mutex> lock(events.mutex);
    return size_t(std::count_if(events.events.begin(), events.events.end(),
                                [&](const auto& e) { return (e[0] & 0xFFFF) == code; }));
  }
  // Where the first event of the code came, in arrival order.
  size_t Position(uint32_t code) {
    std::lock_guard<std::mutex> lock(events.mutex);
    for (size_t i = 0; i < events.events.size(); ++i)
      if ((events.events[i][0] & 0xFFFF) == code) return i;
    return SIZE_MAX;
  }
  int32_t Capture(uint32_t storage = 0) { return lib->InitiateCapture(device, storage, 0); }

  static inline std::string root;
  testenv::LibraryUnderTest lib{"real"};
  ptpclass::CameraModelEntry entry{};
  EventLog events;
  uint32_t device = 0;
};

struct Knob {
  const char* name;
  const char* profile;
  std::function<void(ProfiledCamera&)> check;
};

TEST_F(ProfiledCamera, EveryKnobShowsThroughTheLibrary) {
  const Knob knobs[] = {
      {"identity", R"({"identity": {"manufacturer": "Maker", "model": "Model X", "version": "2.5",
                                    "serialNumber": "SN42", "friendlyName": "Studio A"}})",
       [](ProfiledCamera& t) {
         EXPECT_STREQ(t.entry.name, "Studio A");
         auto texts = t.DeviceInfoTexts();
         ASSERT_EQ(texts.size(), 14u);
         EXPECT_EQ(texts[10], "Maker");
         EXPECT_EQ(texts[11], "Model X");
         EXPECT_EQ(texts[12], "2.5");
         EXPECT_EQ(texts[13], "SN42");
       }},
      {"serial of its own", R"({"identity": {"model": "Model Y"}})",
       [](ProfiledCamera& t) {
         const std::string serial = t.DeviceInfoTexts().at(13);
         EXPECT_EQ(serial.size(), 12u);
         EXPECT_NE(serial, "0001");
       }},
      {"operations", R"({"supports": {"operations": ["0x1001", "0x1002", "0x1003", "0x1004", "0x1005",
                         "0x1007", "0x1008", "0x1009", "0x100E", "0x1014", "0x1015", "0x1016", "0x101B"]}})",
       [](ProfiledCamera& t) {
         ASSERT_FALSE(t.Handles().empty());
         EXPECT_EQ(t.lib->DeleteObject(t.device, t.Handles().back(), 0), 0x2005);
       }},
      {"recorded property", R"({"supports": {"properties": [{"code": "0xD222",
                                "descriptor": "22d2060001000000000000000001000000003075000000000000"}]}})",
       [](ProfiledCamera& t) {
         uint32_t value = 7, size = 4;
         ASSERT_EQ(t.lib->SetDevicePropValue(t.device, 0xD222, &value), 0);
         value = 0;
         ASSERT_EQ(t.lib->GetDevicePropValue(t.device, 0xD222, &value, &size, 0), 0);
         EXPECT_EQ(value, 7u);
         EXPECT_TRUE(t.events.WaitFor(kFromCamera | 0x4006, 0xD222));
       }},
      {"storages", R"({"storages": [{"description": "Card 1", "capacityMiB": 64},
                       {"id": "0x00020001", "description": "Card 2", "capacityMiB": 8, "removable": false,
                        "readOnly": true}]})",
       [](ProfiledCamera& t) {
         EXPECT_EQ(t.StorageIds(), (std::vector<uint32_t>{kStorage, kCard2}));
         ptpclass::StorageInfoRecord info{};
         ASSERT_EQ(t.lib->GetStorageInfo(t.device, kCard2, &info), 0);
         EXPECT_STREQ(info.description, "Card 2");
         const uint16_t type = info.StorageType, access = info.AccessCapability;
         const uint64_t capacity = info.MaxCapacity;  // packed: copied out first
         EXPECT_EQ(type, 3);
         EXPECT_EQ(access, 1);
         EXPECT_EQ(capacity, 8u << 20);
         EXPECT_EQ(t.Capture(kCard2), 0x200E);
         EXPECT_EQ(t.Capture(kStorage), 0);
       }},
      {"busy after a capture", R"({"faults": {"busyAfterCaptureMs": 600000}})",
       [](ProfiledCamera& t) {
         EXPECT_EQ(t.Capture(), 0);
         EXPECT_EQ(t.Capture(), 0x2019);
         EXPECT_FALSE(t.Handles().empty());  // only captures wait
       }},
      {"busy at a rate", nullptr,
       [](ProfiledCamera& t) {
         // A busy answer in the library's opening steps refuses the open:
         // the first seed whose draws let it through (each seed always
         // draws the same).
         for (int seed = 1; seed < 50 && !t.device; ++seed) {
           t.UseProfile(R"({"faults": {"busyRate": 0.1, "seed": )" + std::to_string(seed) + "}}", "busy");
           if (t.List() == 1) {
             t.lib->OpenSession(&t.entry, &EventLog::Record, reinterpret_cast<uintptr_t>(&t.events), &t.device, 0);
           }
         }
         ASSERT_NE(t.device, 0u);
         int busy = 0, ok = 0;
         for (int i = 0; i < 40; ++i) {
           testenv::Recorder ids;
           auto cb = ids.callbacks();
           const int32_t r = t.lib->GetStorageIDs(t.device, &cb);
           busy += r == 0x2019;
           ok += r == 0;
         }
         EXPECT_GT(busy, 0);
         EXPECT_GT(ok, 0);
         EXPECT_EQ(busy + ok, 40);
       }},
      {"exposure with noise reduction", R"({"timing": {"exposureMs": 300000, "longExposureNR": true}})",
       [](ProfiledCamera& t) {
         EXPECT_EQ(t.Capture(), 0);
         EXPECT_EQ(t.Capture(), 0x2019);  // still exposing
         EXPECT_EQ(t.Count(0x400D), 0u);
       }},
      {"event dropped", R"({"faults": {"events": {"0x4002": {"dropEvery": 1}}}})",
       [](ProfiledCamera& t) {
         EXPECT_EQ(t.Capture(), 0);
         ASSERT_TRUE(t.events.WaitFor(kFromCamera | 0x400D));
         EXPECT_EQ(t.Count(0x4002), 0u);
       }},
      {"event delayed", R"({"faults": {"events": {"0x4002": {"delayMs": 50}}}})",
       [](ProfiledCamera& t) {
         EXPECT_EQ(t.Capture(), 0);
         ASSERT_TRUE(t.events.WaitFor(kFromCamera | 0x4002, ~0u, std::chrono::seconds(20)));
         EXPECT_LT(t.Position(0x400D), t.Position(0x4002));  // overtaken
       }},
      {"event duplicated", R"({"faults": {"events": {"0x400D": {"duplicateEvery": 1}}}})",
       [](ProfiledCamera& t) {
         EXPECT_EQ(t.Capture(), 0);
         ASSERT_TRUE(t.events.WaitFor(kFromCamera | 0x400D));
         for (int i = 0; i < 200 && t.Count(0x400D) < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
         EXPECT_EQ(t.Count(0x400D), 2u);
       }},
      {"shot limit", R"({"faults": {"shotLimit": 2}})",
       [](ProfiledCamera& t) {
         EXPECT_EQ(t.Capture(), 0);
         EXPECT_EQ(t.Capture(), 0);
         EXPECT_EQ(t.Capture(), 0x200F);
         t.Close();
         t.Open();
         EXPECT_EQ(t.Capture(), 0) << "a new session counts again";
       }},
      {"storage full", R"({"faults": {"storageFullAfter": 1}})",
       [](ProfiledCamera& t) {
         EXPECT_EQ(t.Capture(), 0);
         EXPECT_EQ(t.Capture(), 0x200C);
         ptpclass::StorageInfoRecord info{};
         ASSERT_EQ(t.lib->GetStorageInfo(t.device, kStorage, &info), 0);
         const uint64_t free = info.FreeSpaceInBytes;
         EXPECT_EQ(free, 0u);
       }},
      {"card removed", R"({"faults": {"cardRemoval": {"afterShots": 1}}})",
       [](ProfiledCamera& t) {
         EXPECT_EQ(t.Capture(), 0);
         ASSERT_TRUE(t.events.WaitFor(kFromCamera | 0x4005, kStorage));
         EXPECT_TRUE(t.StorageIds().empty());
         EXPECT_EQ(t.Capture(), 0x2013);
       }},
      {"card inserted again", R"({"faults": {"cardRemoval": {"afterShots": 1, "reinsertAfterMs": 20}}})",
       [](ProfiledCamera& t) {
         EXPECT_EQ(t.Capture(), 0);
         ASSERT_TRUE(t.events.WaitFor(kFromCamera | 0x4004, kStorage, std::chrono::seconds(20)));
         EXPECT_EQ(t.StorageIds(), std::vector<uint32_t>{kStorage});
       }},
      {"stall", R"({"faults": {"stall": {"atCapture": 1, "ms": 20}}})",
       [](ProfiledCamera& t) {
         EXPECT_EQ(t.Capture(), 0);  // answered once the stall is over
       }},
      {"dropped connection", R"({"faults": {"dropConnection": {"atCapture": 2}}})",
       [](ProfiledCamera& t) {
         EXPECT_EQ(t.Capture(), 0);
         const int32_t dropped = t.Capture();
         EXPECT_NE(dropped, 0);
         EXPECT_FALSE(dropped >= 0x2000 && dropped <= 0x2FFF) << "a link failure, not a camera's answer";
         testenv::Recorder ids;
         auto cb = ids.callbacks();
         EXPECT_NE(t.lib->GetStorageIDs(t.device, &cb), 0);
       }},
      {"latency and data rates", R"({"timing": {"latencyMs": 1, "readMBps": 100, "writeMBps": 100}})",
       [](ProfiledCamera& t) {
         auto handles = t.Handles();
         ASSERT_FALSE(handles.empty());
         EXPECT_FALSE(t.Download(handles.back()).empty());
       }},
  };
  int n = 0;
  for (const Knob& knob : knobs) {
    SCOPED_TRACE(knob.name);
    ++n;
    if (knob.profile) {
      UseProfile(knob.profile, "knob" + std::to_string(n));
      Open();
      if (HasFatalFailure()) return;
    }
    knob.check(*this);
    Close();
  }
}

TEST_F(ProfiledCamera, AProfileThatDoesNotLoadOffersNoCamera) {
  UseProfile(R"({"faults": {"stall": {"seconds": 3}}})", "bad");
  EXPECT_EQ(List(), 0u);
}

// Recorded in full from the virtual camera, then answered by the replay:
// the same listing, the same bytes, the capture with its events.
TEST_F(ProfiledCamera, ARecordedSessionReplays) {
  const std::string trace = root + "/session.trace";
  UseProfile(R"({"identity": {"serialNumber": "REC1"}})", "recorded");
  testhost::SetEnvironment("PTPCLASS_TRACE", trace.c_str());
  testhost::SetEnvironment("PTPCLASS_TRACE_DATA", "1");
  Open();
  ASSERT_EQ(DeviceInfoTexts().at(13), "REC1");
  const std::vector<uint32_t> handles = Handles();
  ASSERT_FALSE(handles.empty());
  const std::vector<uint8_t> image = Download(handles.back());
  ASSERT_FALSE(image.empty());
  ASSERT_EQ(Capture(), 0);
  ASSERT_TRUE(events.WaitFor(kFromCamera | 0x400D));
  const size_t added = Count(0x4002);
  Close();
  testhost::SetEnvironment("PTPCLASS_TRACE", nullptr);
  testhost::SetEnvironment("PTPCLASS_VIRTUAL_PROFILE", nullptr);

  testhost::SetEnvironment("PTPCLASS_VIRTUAL_REPLAY", trace.c_str());
  Open();
  EXPECT_EQ(DeviceInfoTexts().at(13), "REC1");
  EXPECT_EQ(Handles(), handles);
  EXPECT_EQ(Download(handles.back()), image);
  EXPECT_EQ(Capture(), 0);
  ASSERT_TRUE(events.WaitFor(kFromCamera | 0x400D));
  EXPECT_EQ(Count(0x4002), added);
  // Never recorded: refused as the doc says.
  EXPECT_EQ(lib->FormatStore(device, kStorage, 0), 0x2005);
  Close();
  testhost::SetEnvironment("PTPCLASS_VIRTUAL_REPLAY", nullptr);
}

}  // namespace
}  // namespace e2e
