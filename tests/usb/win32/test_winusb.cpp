// The WinUSB backend over fake SetupAPI and WinUSB functions whose devices
// are the virtual camera's responder: listing, transfers, events and faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "device_key.h"
#include "fake_winusb.h"
#include "transport_results.h"
#include "windows_usb_source.h"
#include "winusb_devices.h"
#include "winusb_pipe.h"
#include "virtualcam/responder_fixture.h"
#include "ptpcore/format_codes.h"
#include "ptpcore/operation_codes.h"
#include "ptpcore/response_codes.h"

namespace brelm {
namespace {

using usbtest::FakeWinUsbBus;
using usbtest::FakeWinUsbDevice;
using usbtest::UsbCameraDevice;

// Runs the WinUSB backend against a fake bus, from device keys and listing up to transfers, events
// and faults. The link tests share a fixture: Plug puts a virtual camera on the bus, lists it,
// connects through the listed descriptor and opens a session, after which Run sends single
// commands with rising transaction ids. Upload and ExpectInStep build on Run. Faults are armed on
// the camera or the bus ahead of the command that should meet them, and the records those two keep
// show what reached the device.
constexpr const wchar_t* kCameraPath =
    L"\\\\?\\USB#VID_04A9&PID_3218#CAM0001#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";

// i * 7 alone repeats every 256 bytes and would make neighbouring 512-byte blocks alike, so each
// block adds one. Byte 512 is 3584 + 1, which leaves 1 where byte 0 is 0, and a lost or repeated
// packet shows in the comparison.
std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 7 + (i >> 9));
  return bytes;
}

// The key is the lower-cased text between the usb# prefix and the interface GUID, so two
// interfaces of one device share it and a listing can join them.
TEST(DeviceKey, NamesTheDeviceWhateverTheInterface) {
  EXPECT_EQ(win32::DeviceKey(kCameraPath), "vid_04a9&pid_3218#cam0001");
  EXPECT_EQ(win32::DeviceKey(L"\\\\?\\usb#vid_04a9&pid_3218#cam0001#{6ac27878-a6fa-4155-ba85-f98f491d4f33}"),
            "vid_04a9&pid_3218#cam0001");
  // A path outside the usb enumerator, or with a backslash or a non-ASCII character in its middle
  // part, gets no key.
  EXPECT_EQ(win32::DeviceKey(L"\\\\?\\swd#wpdbusenum#{abc}"), "");
  EXPECT_EQ(win32::DeviceKey(L"\\\\?\\usb#a\\b#{x}"), "");
  EXPECT_EQ(win32::DeviceKey(L"\\\\?\\usb#vid_1\u00e9#{x}"), "");
}

TEST(WinUsbListing, ListsStillImageDevicesBoundToWinUsbOnly) {
  FakeWinUsbBus bus;
  FakeWinUsbDevice camera;
  camera.path = kCameraPath;
  camera.description = L"EOS\x01 Camera";
  bus.Add(camera);
  FakeWinUsbDevice scanner = camera;  // a still-image device on another driver
  scanner.path = L"\\\\?\\usb#vid_1111&pid_2222#s1#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
  scanner.service = L"usbscan";
  bus.Add(scanner);
  FakeWinUsbDevice other = camera;  // on WinUSB, but no still-image interface
  other.path = L"\\\\?\\usb#vid_3333&pid_4444#o1#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
  other.compatibleIds = {L"USB\\Class_FF&SubClass_00&Prot_00"};
  bus.Add(other);
  FakeWinUsbDevice nameless = camera;
  nameless.path = L"\\\\?\\usb#vid_04a9&pid_3219#7&1a2b&0&2#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
  nameless.description.clear();
  // Upper case still has to count as WinUSB, so the service name is matched without regard to
  // case.
  nameless.service = L"WINUSB";
  nameless.hardwareId = L"USB\\VID_04A9&PID_3219&REV_0001";
  bus.Add(nameless);

  auto devices = win32::ListWinUsbDevices(bus.Api());
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].key, "vid_04a9&pid_3218#cam0001");
  EXPECT_EQ(devices[0].path, kCameraPath);
  EXPECT_EQ(devices[0].name, "EOS? Camera");
  EXPECT_EQ(devices[1].key, "vid_04a9&pid_3219#7&1a2b&0&2");
  EXPECT_EQ(devices[1].productId, 0x3219);
  EXPECT_EQ(bus.record.openLists, 0u);

  std::vector<CameraDescriptor> cameras;
  win32::MakeWindowsUsbCameraSource(&bus.Api(), nullptr)->List(&cameras);
  ASSERT_EQ(cameras.size(), 2u);
  EXPECT_STREQ(cameras[1].entry.name, "USB camera 04a9:3219");
  EXPECT_TRUE(NamesUsbCamera(cameras[0].entry));
  EXPECT_EQ(bus.record.openFiles, 0u);  // listing opens nothing
}

class WinUsbLinkTest : public ::testing::Test {
 protected:
  void SetUp() override { Plug({}); }

  // The bus entry points at the camera without owning it, so the link goes first, then the entry,
  // and the assignment frees the old camera last.
  void Plug(const usbtest::DeviceOptions& options) {
    link.reset();
    bus.devices.clear();
    camera = std::make_unique<UsbCameraDevice>(options);
    FakeWinUsbDevice d;
    d.path = kCameraPath;
    d.friendlyName = L"Camera";
    d.camera = camera.get();
    bus.Add(d);
    std::vector<CameraDescriptor> cameras;
    // The source is a temporary, gone after this line, so a descriptor's connect has to work
    // without it.
    win32::MakeWindowsUsbCameraSource(&bus.Api(), nullptr)->List(&cameras);
    ASSERT_EQ(cameras.size(), 1u);
    int32_t failure = kLinkFailure;
    link = cameras[0].connect(&failure);
    ASSERT_TRUE(link);
    tid = 0;
    ASSERT_EQ(Run(ptpcore::op::kOpenSession, {1}).reply.code, ptpcore::rc::kOK);
  }

  struct Result {
    int32_t rc = 0;
    LinkReply reply;
    std::vector<uint8_t> data;
  };

  // Sends one command and returns its outcome, with data cut to the bytes stored. The id is raised
  // before use, so after a call tid still names the command just sent, and tests compare events
  // and cancellations with it.
  Result Run(uint16_t code, std::vector<uint32_t> params, const std::vector<uint8_t>* out = nullptr,
             size_t capacity = 1 << 20) {
    LinkCommand c;
    c.code = code;
    c.sessionId = 1;
    c.transactionId = ++tid;
    c.paramCount = uint32_t(params.size());
    for (size_t i = 0; i < params.size() && i < 5; ++i) c.params[i] = params[i];
    if (out) {
      c.outData = out->data();
      c.outSize = out->size();
      c.hasOutData = true;
    }
    Result r;
    r.data.resize(capacity);
    r.rc = link->Transact(c, r.data.data(), capacity, &r.reply);
    r.data.resize(std::min(r.reply.stored, capacity));
    return r;
  }

  // Announces the object, then sends its body; PTP ties SendObject to the SendObjectInfo before
  // it, so no other command may come between. The new handle is the third response parameter. The
  // checks are EXPECT because ASSERT needs a function returning void.
  uint32_t Upload(const std::vector<uint8_t>& body) {
    auto info = virtualcam::MakeObjectInfo("upload.bin", ptpcore::fmt::kUndefined,
                                           uint32_t(body.size()));
    Result announced = Run(ptpcore::op::kSendObjectInfo, {0, 0}, &info);
    EXPECT_EQ(announced.reply.code, ptpcore::rc::kOK);
    Result sent = Run(ptpcore::op::kSendObject, {}, &body);
    EXPECT_EQ(sent.rc, kOk);
    EXPECT_EQ(sent.reply.code, ptpcore::rc::kOK);
    return announced.reply.params[2];
  }

  // For use after a fault: bytes left over from the failed transaction would be taken for this
  // one's data or response.
  void ExpectInStep() {
    Result ids = Run(ptpcore::op::kGetStorageIDs, {});
    EXPECT_EQ(ids.rc, kOk);
    EXPECT_EQ(ids.reply.code, ptpcore::rc::kOK);
  }

  FakeWinUsbBus bus;
  std::unique_ptr<UsbCameraDevice> camera;
  std::unique_ptr<Link> link;  // after camera: destroyed first
  uint32_t tid = 0;
};

TEST_F(WinUsbLinkTest, UploadsAndDownloadsByteIdentical) {
  for (size_t packet : {size_t(64), size_t(512)}) {
    SCOPED_TRACE(packet);
    usbtest::DeviceOptions options;
    options.bulkPacket = packet;
    Plug(options);
    // A container header takes 12 bytes, so a body of 500 fills 512 exactly, one packet of 512 or
    // eight of 64, and a zero-length packet must end the transfer. Sizes 1 and 300000 end in a
    // short packet instead.
    for (size_t size : {size_t(1), size_t(512 - 12), size_t(300000)}) {
      std::vector<uint8_t> body = Pattern(size);
      uint32_t handle = Upload(body);
      Result got = Run(ptpcore::op::kGetObject, {handle}, nullptr, size);
      ASSERT_EQ(got.rc, kOk);
      EXPECT_EQ(got.data, body);
      EXPECT_EQ(camera->Record().missingZeroLengthPackets, 0u);
    }
  }
}

TEST_F(WinUsbLinkTest, CaptureEventsArriveThroughTheInterruptPipe) {
  // The capture runs before a handler is set, yet both events are expected, so they have to wait
  // for one.
  Result capture = Run(ptpcore::op::kInitiateCapture, {0, 0});
  ASSERT_EQ(capture.reply.code, ptpcore::rc::kOK);
  // The link's own thread reads the interrupt pipe and hands each event over.
  std::mutex m;
  std::condition_variable arrived;
  std::vector<LinkEvent> seen;
  link->SetEventHandler([&](const LinkEvent& e) {
    std::lock_guard<std::mutex> lock(m);
    seen.push_back(e);
    arrived.notify_all();
  });
  {
    std::unique_lock<std::mutex> lock(m);
    arrived.wait_for(lock, std::chrono::seconds(10), [&] { return seen.size() >= 2; });
  }
  // The first handler refers to locals of this body, while the link lives on in the fixture. It is
  // replaced before they go away and before seen is read without the lock.
  link->SetEventHandler([](const LinkEvent&) {});
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].code, 0x4002);
  EXPECT_EQ(seen[0].params[0], capture.reply.params[0]);
  EXPECT_EQ(seen[1].code, 0x400D);
  EXPECT_EQ(seen[1].transactionId, tid);
}

TEST_F(WinUsbLinkTest, SilentCameraIsCancelledThroughTheClassRequests) {
  std::vector<uint8_t> body = Pattern(20000);
  uint32_t handle = Upload(body);
  camera->FallSilentAfter(3000);
  EXPECT_EQ(Run(ptpcore::op::kGetObject, {handle}, nullptr, body.size()).rc, kLinkFailure);
  usbtest::DeviceRecord record = camera->Record();
  // OpenSession took id 1 and the upload 2 and 3, so the read that was cut off is transaction 4.
  EXPECT_EQ(record.cancelledTransactions, std::vector<uint32_t>{tid});
  EXPECT_GE(record.deviceStatusRequests, 1u);
  // Class requests name the interface, and both bulk pipes are reset.
  for (USHORT index : bus.record.controlIndexes) EXPECT_EQ(index, 0);
  EXPECT_NE(std::count(bus.record.resetPipes.begin(), bus.record.resetPipes.end(), 0x81), 0);
  EXPECT_NE(std::count(bus.record.resetPipes.begin(), bus.record.resetPipes.end(), 0x02), 0);
  Result again = Run(ptpcore::op::kGetObject, {handle}, nullptr, body.size());
  ASSERT_EQ(again.rc, kOk);
  EXPECT_EQ(again.data, body);
}

TEST_F(WinUsbLinkTest, StalledPipeIsResetAndTheLinkRecovers) {
  bus.StallBulkIn();
  EXPECT_EQ(Run(ptpcore::op::kGetStorageIDs, {}).rc, kLinkFailure);
  // Checked before another command goes out, so the failed call itself must have cleared the
  // stall.
  EXPECT_FALSE(bus.bulkInStalled);
  ExpectInStep();
}

TEST_F(WinUsbLinkTest, UnpluggedCameraFailsEveryLaterCall) {
  uint32_t handle = Upload(Pattern(20000));
  camera->VanishAfter(5000);
  Result got = Run(ptpcore::op::kGetObject, {handle}, nullptr, 20000);
  EXPECT_EQ(got.rc, kLinkFailure);
  EXPECT_LT(got.reply.stored, 20000u);
  EXPECT_EQ(Run(ptpcore::op::kGetStorageIDs, {}).rc, kLinkFailure);
  link.reset();
  EXPECT_EQ(bus.record.openFiles, 0u);  // the session still closes its handles
  EXPECT_EQ(bus.record.openInterfaces, 0u);
  // Gone from the bus: opening finds nothing.
  bus.devices.clear();
  EXPECT_EQ(win32::OpenWinUsbPipe(bus.Api(), kCameraPath), nullptr);
}

// Stall and gone are kept apart because their outcomes differ: the link recovers from a stalled
// pipe, while a lost device fails later calls too.
TEST(WinUsbErrors, ReadAsThePipeStatusTheLinkActsOn) {
  using usb::PipeStatus;
  struct Case {
    DWORD error;
    PipeStatus status;
  } cases[] = {{ERROR_SEM_TIMEOUT, PipeStatus::kTimeout}, {ERROR_GEN_FAILURE, PipeStatus::kStall},
               {ERROR_DEVICE_NOT_CONNECTED, PipeStatus::kGone}, {ERROR_BAD_COMMAND, PipeStatus::kGone},
               {ERROR_IO_DEVICE, PipeStatus::kError}};
  for (const Case& c : cases) EXPECT_EQ(win32::StatusOfError(c.error), c.status) << c.error;
}

}  // namespace
}  // namespace brelm
