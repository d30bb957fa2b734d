// The whole road: libptpclass.so with the real transport, pointed by its
// settings at the virtual camera served over PTP/IP on loopback.
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>

#include <array>
#include <mutex>
#include <thread>

#include "ptpclass/results.h"
#include "ptpip_fixture.h"
#include "support/event_log.h"
#include "support/library_under_test.h"

namespace ptpip_test {
namespace {

constexpr uint32_t kMaxRead = 2048;  // the sample images take several transactions
constexpr uint32_t kFromCamera = ptpclass::kEventFromCamera;

// Keeps the low byte of each UTF-16LE unit, so it suits plain ASCII text only. It stops at the
// first zero unit, or after the given number of units when there is none.
std::string Narrow(const uint8_t* utf16le, size_t units) {
  std::string s;
  for (size_t i = 0; i < units; ++i) {
    // The low byte comes first: 0x70 0x00 gives 0x0070, the letter p.
    char16_t u = char16_t(utf16le[2 * i] | utf16le[2 * i + 1] << 8);
    if (!u) break;
    s.push_back(char(u));
  }
  return s;
}

using testenv::EventLog;
// Events come over the event connection: a little more patience.
constexpr std::chrono::seconds kEventPatience{3};

// Points the transport at one network camera and nothing else.
void UseNetworkCamera(const std::string& dir, uint16_t port) {
  ::setenv("PTPCLASS_TRANSPORT_CONFIG", (dir + "/no-config.json").c_str(), 1);
  ::setenv("PTPCLASS_VIRTUAL_CAMERA", "0", 1);
  ::setenv("PTPCLASS_PTPIP_CAMERAS", ("127.0.0.1:" + std::to_string(port)).c_str(), 1);
  ::setenv("PTPCLASS_PTPIP_CONNECT_TIMEOUT_MS", "2000", 1);
  ::setenv("PTPCLASS_PTPIP_IO_TIMEOUT_MS", "3000", 1);
}

// Returns one entry per item delivered. An item of the wrong size still adds an entry, but a
// zeroed one, so the count agrees and the checks on names and paths fail instead.
std::vector<ptpclass::CameraModelEntry> ListCameras(testenv::LibraryUnderTest& lib) {
  testenv::Recorder r;
  auto cb = r.callbacks();
  uint32_t count = 0;
  EXPECT_EQ(lib->GetCameraModels(&count, &cb), 0);
  std::vector<ptpclass::CameraModelEntry> entries;
  for (const auto& item : r.items) {
    ptpclass::CameraModelEntry e{};
    // The entry starts 12 bytes into the item, and the size has to match exactly before anything
    // is copied.
    if (item.bytes.size() == 12 + sizeof e) std::memcpy(&e, item.bytes.data() + 12, sizeof e);
    entries.push_back(e);
  }
  // The number returned through the pointer and the items handed to the callback have to agree.
  EXPECT_EQ(entries.size(), count);
  return entries;
}

// Gives the 32-bit values of a single item, which start after its first 12 bytes. Any other number
// of items gives an empty list; an item too short for its count gives that many zeros. Three
// handles need 12 + 3 * 4 = 24 bytes.
std::vector<uint32_t> ItemU32s(const testenv::Recorder& r) {
  if (r.items.size() != 1) return {};
  std::vector<uint32_t> out(r.items[0].count);
  if (r.items[0].bytes.size() >= 12 + 4 * out.size()) {
    std::memcpy(out.data(), r.items[0].bytes.data() + 12, 4 * out.size());
  }
  return out;
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class NetworkCamera : public ::testing::Test {
 protected:
  // The order matters: the store is filled before the server is started on it, and the settings
  // need the port that only a started server has. The library object already exists by then, so
  // the tests rely on settings being taken up when cameras are listed.
  void SetUp() override {
    store = dir.path() + "/store";
    ASSERT_TRUE(virtualcam::PrepareStorageDirectory(store));  // with the sample images
    server = StartServer(store, kMaxRead, 2000, std::chrono::milliseconds(300));
    UseNetworkCamera(dir.path(), server->port());
  }
  // Expects the settings to yield exactly one camera and leaves its entry and the device handle in
  // the fixture; the entry can be used again to reopen the session.
  void Open() {
    std::vector<ptpclass::CameraModelEntry> cameras = ListCameras(lib);
    ASSERT_EQ(cameras.size(), 1u);
    entry = cameras[0];
    ASSERT_EQ(lib->OpenSession(&entry, &EventLog::Record, reinterpret_cast<uintptr_t>(&events),
                               &device, 0),
              0);
  }

  // Members are destroyed in reverse order, so the library goes before the server and the
  // directory object goes last.
  TempDir dir;
  std::string store;
  std::unique_ptr<ptpip::Server> server;
  testenv::LibraryUnderTest lib{"real"};
  ptpclass::CameraModelEntry entry{};
  // Open sessions hold its address and it is destroyed before lib, so the tests close their
  // sessions before they end.
  EventLog events;
  uint32_t device = 0;
};

TEST_F(NetworkCamera, ListedByHostAndPortAndDrivenLikeTheVirtualCamera) {
  Open();
  const std::string endpoint = "127.0.0.1:" + std::to_string(server->port());
  EXPECT_EQ(std::string(entry.name), "Test Camera");  // the name the camera announces
  uint32_t form = entry.pathForm;
  EXPECT_EQ(form, ptpclass::kPathInline);
  EXPECT_EQ(Narrow(entry.devicePath, 128), "ptpip\\" + endpoint);

  uint32_t maxRead = 0, size = 4;
  ASSERT_EQ(lib->GetDevicePropValue(device, 0xD02E, &maxRead, &size, 0), 0);
  EXPECT_EQ(maxRead, kMaxRead);
  testenv::Recorder info;
  auto cb = info.callbacks();
  ASSERT_EQ(lib->GetDeviceInfo(device, &cb), 0);
  EXPECT_EQ(info.items.size(), 14u);

  // The sample images: listed, described and downloaded in many chunks.
  testenv::Recorder handles;
  cb = handles.callbacks();
  ASSERT_EQ(lib->GetObjectHandles(device, 0xFFFFFFFF, 0x3801, 0, &cb), 0);
  std::vector<uint32_t> jpegs = ItemU32s(handles);
  ASSERT_EQ(jpegs.size(), 3u);
  ptpclass::ObjectInfoRecord image{};
  ASSERT_EQ(lib->GetObjectInfo(device, jpegs[0], &image), 0);
  EXPECT_STREQ(image.filename, "IMG_0001.JPG");
  uint32_t imageSize = image.ObjectCompressedSize;
  EXPECT_GT(imageSize, kMaxRead);
  testenv::Recorder download;
  cb = download.callbacks();
  ASSERT_EQ(lib->GetObject(device, jpegs[0], imageSize, &cb, 0), 0);
  EXPECT_EQ(download.Joined(), ReadFile(store + "/DCIM/100VIRT/IMG_0001.JPG"));
  testenv::Recorder thumb;
  cb = thumb.callbacks();
  EXPECT_EQ(lib->GetThumb(device, jpegs[0], &cb), 0);
  EXPECT_FALSE(thumb.Joined().empty());

  // Upload into the root, see it on the host, delete it.
  ptpclass::ObjectInfoRecord announce{};
  announce.StorageID = kStorage;
  announce.ObjectFormat = 0x3000;
  announce.ObjectCompressedSize = 50000;
  std::strncpy(announce.filename, "NOTE.BIN", sizeof announce.filename - 1);
  uint32_t storageOut = 0, parentOut = 0, handle = 0;
  ASSERT_EQ(lib->SendObjectInfo(device, kStorage, 0xFFFFFFFF, &announce, &storageOut, &parentOut,
                                &handle),
            0);
  testenv::Recorder upload;
  upload.supply = Pattern(50000, 9);
  cb = upload.callbacks();
  ASSERT_EQ(lib->SendObject(device, 50000, &cb, 1), 0);
  EXPECT_EQ(ReadFile(store + "/NOTE.BIN"), upload.supply);
  EXPECT_EQ(lib->DeleteObject(device, handle, 0), 0);
  EXPECT_FALSE(std::filesystem::exists(store + "/NOTE.BIN"));
  EXPECT_EQ(lib->GetObjectInfo(device, handle, &image), 0x2009);  // the camera's own answer

  // A capture's events come over the event connection to the event function.
  EXPECT_EQ(lib->InitiateCapture(device, 0, 0), 0);
  EXPECT_TRUE(events.WaitFor(kFromCamera | 0x4002, ~0u, kEventPatience));
  EXPECT_EQ(lib->CloseSession(device), 0);

  // The camera takes the next session once this one is closed.
  ASSERT_EQ(lib->OpenSession(&entry, &EventLog::Record, reinterpret_cast<uintptr_t>(&events),
                             &device, 0),
            0);
  EXPECT_EQ(lib->CloseSession(device), 0);
}

TEST_F(NetworkCamera, ChunkedReadsAndAnAbandonedOneEndedByTheCamera) {
  Open();
  testenv::Recorder handles;
  auto cb = handles.callbacks();
  ASSERT_EQ(lib->GetObjectHandles(device, 0xFFFFFFFF, 0x3801, 0, &cb), 0);
  std::vector<uint32_t> jpegs = ItemU32s(handles);
  ASSERT_EQ(jpegs.size(), 3u);
  std::vector<uint8_t> whole = ReadFile(store + "/DCIM/100VIRT/IMG_0002.JPG");
  const uint32_t size = uint32_t(whole.size());

  // Chunk by chunk, the caller choosing the pieces; the lock is parked
  // between the calls.
  std::vector<uint8_t> joined, piece(kMaxRead);
  // The offset advances by what was received, not by what was asked for, so a short chunk leaves
  // no gap.
  for (uint32_t done = 0; done < size;) {
    // 1 marks the first chunk, 2 a middle one and 3 the last. For 5000 bytes the offsets 0, 2048
    // and 4096 give 1, 2 and 3, since 4096 + 2048 reaches the end.
    uint32_t sequence = done == 0 ? 1 : done + kMaxRead >= size ? 3 : 2;
    uint32_t got = 0;
    ASSERT_EQ(lib->ReadObjectChunk(device, jpegs[1], done, kMaxRead, sequence, &got, piece.data()),
              0);
    // A chunk of zero bytes would keep the loop at the same offset for ever.
    ASSERT_GT(got, 0u);
    joined.insert(joined.end(), piece.begin(), piece.begin() + got);
    done += got;
  }
  EXPECT_EQ(joined, whole);

  // Abandoned after the first chunk: the camera ends the read, its
  // CancelTransaction comes over the event connection and frees the lock.
  uint32_t got = 0;
  ASSERT_EQ(lib->ReadObjectChunk(device, jpegs[1], 0, kMaxRead, 1, &got, piece.data()), 0);
  // The code waited for is 0x00054001. The next call needs the lock, so the event has to be seen
  // first.
  ASSERT_TRUE(events.WaitFor(kFromCamera | 0x00040000 | 0x4001, ~0u, kEventPatience));
  uint32_t count = 0;
  EXPECT_EQ(lib->GetNumObjects(device, 0xFFFFFFFF, 0, 0, &count), 0);
  EXPECT_EQ(lib->CloseSession(device), 0);
}

TEST_F(NetworkCamera, SettingsFileListsNetworkCamerasBesideTheVirtualOne) {
  const std::string config = dir.path() + "/transport.json";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the library reads it.
  std::ofstream(config) << R"({"virtualCamera": {"enabled": true, "storage": ")" << store
                        << R"("}, "ptpip": {"cameras": [{"host": "127.0.0.1", "port": )"
                        << server->port() << R"(, "name": "Studio"}, {"host": "::1"},
                         {"port": 1}, {"host": "bad", "port": 70000}],
                         "connectTimeoutMs": 1500}})";
  ::setenv("PTPCLASS_TRANSPORT_CONFIG", config.c_str(), 1);
  ::unsetenv("PTPCLASS_VIRTUAL_CAMERA");
  ::unsetenv("PTPCLASS_PTPIP_CAMERAS");
  // With the two variables removed, the file decides which cameras appear. Of its four network
  // entries, the one without a host and the one whose port 70000 exceeds 65535 are dropped; the
  // virtual camera and two network ones remain.
  std::vector<ptpclass::CameraModelEntry> cameras = ListCameras(lib);
  ASSERT_EQ(cameras.size(), 3u);
  EXPECT_STREQ(cameras[0].name, "Virtual Camera");
  EXPECT_STREQ(cameras[1].name, "Studio");
  EXPECT_EQ(Narrow(cameras[1].devicePath, 128), "ptpip\\127.0.0.1:" + std::to_string(server->port()));
  // An entry without a port gets 15740, and an IPv6 address is put in brackets to keep its colons
  // apart from the port.
  EXPECT_EQ(Narrow(cameras[2].devicePath, 128), "ptpip\\[::1]:15740");

  // Two sessions, one per camera, side by side.
  uint32_t local = 0, remote = 0;
  ASSERT_EQ(lib->OpenSession(&cameras[0], &EventLog::Record, reinterpret_cast<uintptr_t>(&events),
                             &local, 0),
            0);
  ASSERT_EQ(lib->OpenSession(&cameras[1], &EventLog::Record, reinterpret_cast<uintptr_t>(&events),
                             &remote, 0),
            0);
  uint32_t a = 0, b = 0;
  EXPECT_EQ(lib->GetNumObjects(local, 0xFFFFFFFF, 0, 0, &a), 0);
  EXPECT_EQ(lib->GetNumObjects(remote, 0xFFFFFFFF, 0, 0, &b), 0);
  EXPECT_EQ(a, b);  // the same directory behind both
  EXPECT_EQ(lib->CloseSession(remote), 0);
  EXPECT_EQ(lib->CloseSession(local), 0);
}

// A camera that answers every Init Command Request with Init Fail.
class RefusingCamera {
 public:
  explicit RefusingCamera(uint32_t reason) {
    std::string error;
    listener_ = ptpip::ListenTcp("127.0.0.1", 0, &error);
    port_ = ptpip::LocalPort(listener_.fd());
    // Listing asks for the camera's name, opening asks again: both refused.
    thread_ = std::thread([this, reason] {
      for (int i = 0; i < 2; ++i) {
        pollfd p{listener_.fd(), POLLIN, 0};
        if (::poll(&p, 1, 5000) != 1) return;
        ptpip::Channel c(ptpip::Socket(::accept(listener_.fd(), nullptr, nullptr)), 2000);
        ptpip::Incoming in;
        if (c.Read(&in, 2000) == ptpip::ReadStatus::kOk) c.Send(ptpip::EncodeInitFail(reason));
      }
    });
  }
  ~RefusingCamera() { thread_.join(); }
  uint16_t port() const { return port_; }

 private:
  ptpip::Socket listener_;
  uint16_t port_ = 0;
  std::thread thread_;
};

// What a failed OpenSession tells its caller, so a tool can put it in words.
TEST_F(NetworkCamera, FailedConnectSaysBusyRefusedOrNoAnswer) {
  auto other = Connect(server->port());
  ASSERT_NE(other, nullptr);
  KeepAnswering answering(*other);  // alive: it keeps the camera
  RefusingCamera refusing(ptpip::kFailRejectedInitiator);
  uint16_t closedPort = 0;
  {
    std::string error;
    // Binding to port 0 and closing again yields a port number with no listener behind it.
    ptpip::Socket s = ptpip::ListenTcp("127.0.0.1", 0, &error);
    closedPort = ptpip::LocalPort(s.fd());
  }  // nothing listens there any more
  struct Case {
    const char* what;
    uint16_t port;
    int32_t expected;
  } cases[] = {{"busy", server->port(), 0x1000B},
               {"refused", refusing.port(), 0x1000C},
               {"no answer", closedPort, 0x1000D}};
  // Each pass changes the port in the settings and lists again, so the session is opened with an
  // entry for that port.
  for (const Case& c : cases) {
    UseNetworkCamera(dir.path(), c.port);
    std::vector<ptpclass::CameraModelEntry> cameras = ListCameras(lib);
    ASSERT_EQ(cameras.size(), 1u);
    EXPECT_EQ(lib->OpenSession(&cameras[0], &EventLog::Record,
                               reinterpret_cast<uintptr_t>(&events), &device, 0),
              c.expected)
        << c.what;
  }
}

// Kills the server process at the first piece of data that reaches the caller.
struct KillOnFirstItem {
  // The callbacks are static functions, so the object reaches them as the user value and has to
  // outlive the download.
  ServerProcess* server;
  int items = 0;
  static void OnBegin(uintptr_t, uint32_t, int32_t*) {}
  static void OnEnd(uintptr_t, int32_t*) {}
  static void OnItem(uintptr_t user, const void*, uint32_t*, int32_t*) {
    auto* self = reinterpret_cast<KillOnFirstItem*>(user);
    if (self->items++ == 0) {
      self->server->Kill(SIGKILL);
      // Waiting here means the process has ended before the library resumes the download.
      self->server->Wait();
    }
  }
};

TEST(NetworkCameraFaults, ServerKilledMidDownloadFailsWithoutHangOrLostLock) {
  TempDir dir;
  // 4 MiB in reads of 2048 bytes takes 2048 transactions, so nearly all of the file is outstanding
  // when the server dies.
  dir.Write("BIG.BIN", Pattern(4u << 20));
  // A process of its own, because SIGKILL would otherwise end the test as well.
  ServerProcess process(dir.path(), kMaxRead);
  ASSERT_NE(process.port(), 0);
  UseNetworkCamera(dir.path(), process.port());
  testenv::LibraryUnderTest lib("real");
  std::vector<ptpclass::CameraModelEntry> cameras = ListCameras(lib);
  ASSERT_EQ(cameras.size(), 1u);
  EventLog events;
  uint32_t device = 0;
  ASSERT_EQ(lib->OpenSession(&cameras[0], &EventLog::Record, reinterpret_cast<uintptr_t>(&events),
                             &device, 0),
            0);
  testenv::Recorder handles;
  auto cb = handles.callbacks();
  ASSERT_EQ(lib->GetObjectHandles(device, 0xFFFFFFFF, 0, 0, &cb), 0);
  std::vector<uint32_t> all = ItemU32s(handles);
  ASSERT_EQ(all.size(), 1u);

  KillOnFirstItem killer{&process};
  ptpclass::CallerCallbacks kill{};
  kill.userData = reinterpret_cast<uintptr_t>(&killer);
  kill.onBegin = KillOnFirstItem::OnBegin;
  kill.onEnd = KillOnFirstItem::OnEnd;
  kill.onItem = KillOnFirstItem::OnItem;
  EXPECT_NE(lib->GetObject(device, all[0], 4u << 20, &kill, 0), 0);
  // Nothing more may be delivered once the server has died.
  EXPECT_EQ(killer.items, 1);
  // The lock came back: the next call on the camera fails at once instead
  // of waiting for it, and so does a new session.
  uint32_t count = 0;
  EXPECT_NE(lib->GetNumObjects(device, 0xFFFFFFFF, 0, 0, &count), 0);
  lib->CloseSession(device);  // the handle dies whatever the camera says
  uint32_t again = 0;
  EXPECT_NE(lib->OpenSession(&cameras[0], &EventLog::Record, reinterpret_cast<uintptr_t>(&events),
                             &again, 0),
            0);
}

TEST(NetworkCameraFaults, TerminationSignalStopsTheServerCleanly) {
  TempDir dir;
  dir.Write("A.BIN", Pattern(1000));
  ServerProcess process(dir.path(), kMaxRead);
  ASSERT_NE(process.port(), 0);
  auto initiator = Connect(process.port());
  ASSERT_NE(initiator, nullptr);
  uint32_t id = 0;
  OpenSession(*initiator, &id);
  process.Kill(SIGTERM);
  // Waiting for the exit first ensures that the operation below meets a server that has gone.
  EXPECT_EQ(process.Wait(), 0);
  bool linkOk = true;
  RunOp(*initiator, &id, 0x1006, {0xFFFFFFFF, 0, 0}, nullptr, nullptr, &linkOk);
  EXPECT_FALSE(linkOk);
}

}  // namespace
}  // namespace ptpip_test
