// A camera on the network, reached as an application does: the library's
// real transport connects over PTP/IP on loopback to the virtual camera
// served from a host folder. On Windows both ends use Winsock.
#include <memory>

#include "e2e_fixture.h"
#include "server.h"

namespace e2e {
namespace {

std::vector<uint8_t> HostFile(const std::string& path) {
  host::File f = host::OpenFile(path, host::OpenMode::kRead);
  std::vector<uint8_t> bytes;
  uint8_t buf[65536];
  for (int64_t n; f.valid() && (n = f.Read(buf, sizeof buf)) > 0;) bytes.insert(bytes.end(), buf, buf + n);
  return bytes;
}

class NetworkCameraEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    root = host::MakeUniqueFolder(host::JoinPath(host::TempFolder(), "ptpclass-e2e-net-"));
    ASSERT_FALSE(root.empty());
    store = root + "/store";
    ASSERT_TRUE(virtualcam::PrepareStorageDirectory(store));
    virtualcam::CameraSettings camera;
    camera.maxReadSize = kMaxRead;
    std::vector<virtualcam::StorageConfig> storages;
    storages.push_back({kStorage, virtualcam::MakeHostDirectoryStorage(store)});
    ptpip::ServerOptions options;
    options.port = 0;
    options.friendlyName = u"Network Camera";
    server = std::make_unique<ptpip::Server>(options, camera, std::move(storages));
    std::string error;
    ASSERT_TRUE(server->Start(&error)) << error;
    endpoint = "127.0.0.1:" + std::to_string(server->port());
    testhost::SetEnvironment("PTPCLASS_TRANSPORT_CONFIG", (root + "/no-config.json").c_str());
    testhost::SetEnvironment("PTPCLASS_VIRTUAL_CAMERA", "0");
    testhost::SetEnvironment("PTPCLASS_PTPIP_CAMERAS", endpoint.c_str());
  }
  void TearDown() override {
    if (device != 0) {
      EXPECT_EQ(lib->CloseSession(device), 0);
    }
    server->Stop();
    testhost::SetEnvironment("PTPCLASS_PTPIP_CAMERAS", nullptr);
    testhost::SetEnvironment("PTPCLASS_VIRTUAL_CAMERA", "1");
    host::RemoveTree(root);
  }

  std::string root, store, endpoint;
  std::unique_ptr<ptpip::Server> server;
  testenv::LibraryUnderTest lib{"real"};
  EventLog events;
  uint32_t device = 0;
};

TEST_F(NetworkCameraEndToEnd, ListsDownloadsCapturesAndCloses) {
  testenv::Recorder cameras;
  auto cb = cameras.callbacks();
  uint32_t count = 0;
  ASSERT_EQ(lib->GetCameraModels(&count, &cb), 0);
  ASSERT_EQ(count, 1u);
  ptpclass::CameraModelEntry entry{};
  ASSERT_EQ(cameras.items[0].bytes.size(), 12 + sizeof entry);
  std::memcpy(&entry, cameras.items[0].bytes.data() + 12, sizeof entry);
  // Listed under the name the camera announces.
  EXPECT_EQ(std::string(entry.name), "Network Camera");
  ASSERT_EQ(lib->OpenSession(&entry, &EventLog::Record, reinterpret_cast<uintptr_t>(&events),
                             &device, 0),
            0);

  // The sample images, each downloaded in several transactions, byte for byte.
  testenv::Recorder handles;
  cb = handles.callbacks();
  ASSERT_EQ(lib->GetObjectHandles(device, 0xFFFFFFFF, 0x3801, 0, &cb), 0);
  ASSERT_EQ(handles.items.size(), 1u);
  const std::vector<uint32_t> jpegs = handles.items[0].U32s();
  ASSERT_EQ(jpegs.size(), 3u);
  for (size_t i = 0; i < jpegs.size(); ++i) {
    ptpclass::ObjectInfoRecord info{};
    ASSERT_EQ(lib->GetObjectInfo(device, jpegs[i], &info), 0);
    EXPECT_GT(info.ObjectCompressedSize, kMaxRead);
    testenv::Recorder download;
    cb = download.callbacks();
    ASSERT_EQ(lib->GetObject(device, jpegs[i], info.ObjectCompressedSize, &cb, 0), 0);
    EXPECT_EQ(download.Joined(), HostFile(store + "/DCIM/100VIRT/" + info.filename)) << i;
  }

  // A capture lands in the host folder and is announced over the event connection.
  ASSERT_EQ(lib->InitiateCapture(device, 0, 0), 0);
  EXPECT_TRUE(events.WaitFor(kFromCamera | 0x4002, ~0u, std::chrono::seconds(5)));
  EXPECT_TRUE(events.WaitFor(kFromCamera | 0x400D, ~0u, std::chrono::seconds(5)));
  EXPECT_FALSE(HostFile(store + "/DCIM/100VIRT/IMG_0004.JPG").empty());

  EXPECT_EQ(lib->CloseSession(device), 0);
  device = 0;
}

// A USB camera named by a path where none is attached is no such camera, on
// Windows too, which reaches USB cameras now.
TEST(UsbCamera, NamedByAPathWithNoneAttachedIsNoSuchCamera) {
  testenv::LibraryUnderTest lib("real");
  ptpclass::CameraModelEntry entry{};
  std::strncpy(entry.name, "USB Camera", sizeof entry.name - 1);
  entry.pathForm = ptpclass::kPathInline;
  const std::string path = "usb\\1-4";
  for (size_t i = 0; i < path.size(); ++i) entry.devicePath[2 * i] = uint8_t(path[i]);
  uint32_t device = 0;
  constexpr int32_t kExpected = 0x10006;  // no such camera
  EXPECT_EQ(lib->OpenSession(&entry, &EventLog::Record, 0, &device, 0), kExpected);
  EXPECT_EQ(device, 0u);
}

}  // namespace
}  // namespace e2e
