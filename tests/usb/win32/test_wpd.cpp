// The portable-device backend over fake WPD objects whose driver carries the
// containers to the virtual camera's responder: listing, transfers in both
// directions, events and faults.
#include <gtest/gtest.h>

#include <algorithm>

#include "fake_winusb.h"
#include "fake_wpd.h"
#include "transport_results.h"
#include "windows_usb_source.h"
#include "wpd_devices.h"
#include "wpd_link.h"
#include "virtualcam/responder_fixture.h"
#include "ptpcore/format_codes.h"
#include "ptpcore/operation_codes.h"
#include "ptpcore/response_codes.h"

namespace brelm {
namespace {

using usbtest::FakeWpd;
using usbtest::FakeWpdDevice;
using usbtest::UsbCameraDevice;

// Drives the portable-device backend through fake COM objects, from listing to transfers, events
// and faults. The fixture's Plug lists the camera, connects and opens a session; Run then sends
// single commands and Upload and ExpectInStep build on it. Commands pass from the link through the
// fake driver to the virtual camera, and faults can be set at either of those two. Events reach
// the link when a test calls PumpEvents. TearDown drops the link and then expects the counts of
// objects, allocations and COM initialisations to be back at zero.
constexpr const wchar_t* kCameraId =
    L"\\\\?\\usb#vid_04a9&pid_3218#cam0001#{6ac27878-a6fa-4155-ba85-f98f491d4f33}";

// i * 13 repeats every 256 bytes, so one is added per 2048. The second 256 KiB therefore starts at
// 128 where the first starts at 0, and handing over the first chunk twice would show.
std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 13 + (i >> 11));
  return bytes;
}

// The stick is left out because its id is not a usb path and yields no key. The phone was added
// last but comes first, in key order: vid_0001 before vid_04a9.
TEST(WpdListing, ListsUsbDevicesAndAWinUsbCameraOnce) {
  UsbCameraDevice camera;
  {
    FakeWpd wpd;
    wpd.Add({kCameraId, L"Camera \x263a", &camera});
    wpd.Add({L"\\\\?\\swd#wpdbusenum#_??_usbstor#disk#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}",
             L"USB stick", nullptr});
    wpd.Add({L"\\\\?\\usb#vid_0001&pid_0002#phone#{6ac27878-a6fa-4155-ba85-f98f491d4f33}",
             L"Phone", nullptr});
    auto devices = win32::ListWpdDevices(wpd.Api());
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].key, "vid_0001&pid_0002#phone");
    EXPECT_EQ(devices[1].key, "vid_04a9&pid_3218#cam0001");
    EXPECT_EQ(devices[1].name, "Camera ?");

    // The same camera also bound to WinUSB: one entry, reached through WinUSB.
    usbtest::FakeWinUsbBus bus;
    usbtest::FakeWinUsbDevice usb;
    usb.path = L"\\\\?\\usb#vid_04a9&pid_3218#cam0001#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
    usb.friendlyName = L"Camera on WinUSB";
    usb.camera = &camera;
    bus.Add(usb);
    std::vector<CameraDescriptor> cameras;
    win32::MakeWindowsUsbCameraSource(&bus.Api(), &wpd.Api())->List(&cameras);
    ASSERT_EQ(cameras.size(), 2u);
    EXPECT_STREQ(cameras[0].entry.name, "Camera on WinUSB");
    EXPECT_STREQ(cameras[1].entry.name, "Phone");
    int32_t failure = kLinkFailure;
    auto link = cameras[0].connect(&failure);
    ASSERT_TRUE(link);
    EXPECT_EQ(bus.record.openFiles, 1u);
    EXPECT_EQ(wpd.record.opens, 0u);
    link.reset();
    // cameras still holds its descriptors here, so the zeros also show that a descriptor keeps no
    // COM object, string or initialisation of its own.
    EXPECT_EQ(wpd.LiveObjects(), 0);
    EXPECT_EQ(wpd.LiveAllocations(), 0);
    EXPECT_EQ(wpd.ComDepth(), 0);
  }
}

class WpdLinkTest : public ::testing::Test {
 protected:
  void SetUp() override { Plug(); }
  // The link goes first because it holds the callback and the COM objects being counted. As this
  // runs after each test of the fixture, the fault tests check for leaks on their error paths too.
  void TearDown() override {
    link.reset();
    EXPECT_EQ(wpd.record.advised, 0u);
    EXPECT_EQ(wpd.LiveObjects(), 0);      // every object released
    EXPECT_EQ(wpd.LiveAllocations(), 0);  // every string and buffer freed
    EXPECT_EQ(wpd.ComDepth(), 0);
  }

  void Plug() {
    link.reset();
    wpd.devices.clear();
    camera = std::make_unique<UsbCameraDevice>();
    wpd.Add({kCameraId, L"Camera", camera.get()});
    std::vector<CameraDescriptor> cameras;
    win32::MakeWindowsUsbCameraSource(nullptr, &wpd.Api())->List(&cameras);
    ASSERT_EQ(cameras.size(), 1u);
    std::u16string path;
    // devicePath holds UTF-16 with the low byte first, so the even bytes spell the text, up to 40
    // characters or a zero. Skipping the high bytes loses nothing for an ASCII key; the path here
    // has 29 characters.
    for (size_t i = 0; i < 40 && cameras[0].entry.devicePath[2 * i]; ++i) {
      path.push_back(char16_t(cameras[0].entry.devicePath[2 * i]));
    }
    EXPECT_EQ(path, u"usb\\vid_04a9&pid_3218#cam0001");
    int32_t failure = kLinkFailure;
    link = cameras[0].connect(&failure);
    ASSERT_TRUE(link);
    // The record is not cleared by Plug, so matching a list of exactly one name presumes a single
    // connection per fixture.
    ASSERT_EQ(wpd.record.clientNames, std::vector<std::wstring>{L"ptpclass"});
    tid = 0;
    // The driver holds the camera's session: opening one is answered here.
    Result opened = Run(ptpcore::op::kOpenSession, {1});
    ASSERT_EQ(opened.rc, kOk);
    ASSERT_EQ(opened.reply.code, ptpcore::rc::kOK);
  }

  struct Result {
    int32_t rc = 0;
    LinkReply reply;
    std::vector<uint8_t> data;
  };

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
      // Set apart from the size, so an empty body still counts as a data phase; the upload of size
      // 0 relies on it.
      c.hasOutData = true;
    }
    Result r;
    r.data.resize(capacity);
    r.rc = link->Transact(c, r.data.data(), capacity, &r.reply);
    r.data.resize(std::min(r.reply.stored, capacity));
    // A failed transaction has no response whose id could be compared.
    if (r.rc == kOk) {
      EXPECT_EQ(r.reply.transactionId, c.transactionId);
    }
    return r;
  }

  uint32_t Upload(const std::vector<uint8_t>& body) {
    auto info = virtualcam::MakeObjectInfo("upload.bin", ptpcore::fmt::kUndefined,
                                           uint32_t(body.size()));
    Result announced = Run(ptpcore::op::kSendObjectInfo, {0, 0}, &info);
    EXPECT_EQ(announced.rc, kOk);
    EXPECT_EQ(announced.reply.code, ptpcore::rc::kOK);
    Result sent = Run(ptpcore::op::kSendObject, {}, &body);
    EXPECT_EQ(sent.rc, kOk);
    EXPECT_EQ(sent.reply.code, ptpcore::rc::kOK);
    return announced.reply.params[2];
  }

  void ExpectInStep() {
    Result ids = Run(ptpcore::op::kGetStorageIDs, {});
    EXPECT_EQ(ids.rc, kOk);
    EXPECT_EQ(ids.reply.code, ptpcore::rc::kOK);
    // A 32-bit count and one 32-bit storage id make 8 bytes; leftovers of an earlier transfer
    // would change the size.
    EXPECT_EQ(ids.data.size(), 8u);
  }

  FakeWpd wpd;
  std::unique_ptr<UsbCameraDevice> camera;
  std::unique_ptr<Link> link;
  uint32_t tid = 0;
};

// Sizes inside one chunk, of exactly one, and over several.
TEST_F(WpdLinkTest, UploadsAndDownloadsByteIdentical) {
  // 600000 bytes are two full chunks of 262144 and a last one of 75712.
  for (size_t size : {size_t(0), size_t(1), size_t(256 * 1024), size_t(600000)}) {
    SCOPED_TRACE(size);
    std::vector<uint8_t> body = Pattern(size);
    uint32_t handle = Upload(body);
    ASSERT_NE(handle, 0u);
    // Ten bytes of spare room make sure the reported size comes from the data and not from the
    // capacity.
    Result got = Run(ptpcore::op::kGetObject, {handle}, nullptr, size + 10);
    ASSERT_EQ(got.rc, kOk);
    EXPECT_EQ(got.reply.code, ptpcore::rc::kOK);
    EXPECT_EQ(got.reply.dataSize, size);
    EXPECT_EQ(got.data, body);
  }
  EXPECT_EQ(camera->Record().protocolErrors, 0u);
}

TEST_F(WpdLinkTest, SmallerCapacityStoresWhatFitsAndCountsTheRest) {
  std::vector<uint8_t> body = Pattern(5000);
  uint32_t handle = Upload(body);
  for (uint32_t inflate : {1u, 50u}) {  // 50: a driver that claims more than it hands over
    // At 50, a read that hands over 100 bytes claims 5000. Both the copy and dataSize have to go
    // by what was really handed over.
    wpd.inflateBytesRead = inflate;
    // Run sizes its buffer to the capacity and could not show an overrun. This one has 64 marked
    // bytes behind the 1500 the link is told about, and they must stay 0xA5.
    std::vector<uint8_t> buffer(1500 + 64, 0xA5);
    LinkCommand c;
    c.code = ptpcore::op::kGetObject;
    c.transactionId = ++tid;
    c.params[0] = handle;
    c.paramCount = 1;
    LinkReply reply;
    ASSERT_EQ(link->Transact(c, buffer.data(), 1500, &reply), kOk);
    EXPECT_EQ(reply.stored, 1500u);
    EXPECT_EQ(reply.dataSize, body.size());
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 1500, body.begin()));
    for (size_t i = 1500; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xA5) << i;
  }
}

TEST_F(WpdLinkTest, OperationsCarryParametersBothWays) {
  uint32_t handle = Upload(Pattern(100));
  Result handles = Run(ptpcore::op::kGetObjectHandles, {0xFFFFFFFF, 0, 0});
  ASSERT_EQ(handles.rc, kOk);
  ASSERT_GE(handles.data.size(), 8u);
  Result deleted = Run(ptpcore::op::kDeleteObject, {handle});
  ASSERT_EQ(deleted.rc, kOk);
  EXPECT_EQ(deleted.reply.code, ptpcore::rc::kOK);
  Result again = Run(ptpcore::op::kGetObjectInfo, {handle});
  // rc tells whether the transaction went through, not whether the camera agreed: a refusal is kOk
  // with the reason in the response code.
  EXPECT_EQ(again.rc, kOk);
  EXPECT_EQ(again.reply.code, ptpcore::rc::kInvalidObjectHandle);
  // Closing the session leaves the driver's own open.
  EXPECT_EQ(Run(ptpcore::op::kCloseSession, {}).reply.code, ptpcore::rc::kOK);
  ExpectInStep();
}

TEST_F(WpdLinkTest, CaptureEventsArriveThroughTheCallback) {
  Result early = Run(ptpcore::op::kInitiateCapture, {0, 0});
  ASSERT_EQ(early.reply.code, ptpcore::rc::kOK);
  wpd.PumpEvents();  // no handler yet: dropped
  std::vector<LinkEvent> seen;
  // No lock is taken, unlike in the WinUSB test, so the events must have been handed over by the
  // time PumpEvents returns.
  link->SetEventHandler([&](const LinkEvent& e) { seen.push_back(e); });
  Result capture = Run(ptpcore::op::kInitiateCapture, {0, 0});
  ASSERT_EQ(capture.reply.code, ptpcore::rc::kOK);
  wpd.RaiseForeignEvent();
  camera->InjectEvent(0xC101, 0, {7, 8, 9});
  wpd.PumpEvents();
  // Two events from the second capture and the injected one. The early capture's pair and the
  // driver's own event would raise the count if they were let through.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].code, 0x4002);  // ObjectAdded
  EXPECT_EQ(seen[0].params[0], capture.reply.params[0]);
  EXPECT_EQ(seen[1].code, 0x400D);  // CaptureComplete
  EXPECT_EQ(seen[2].code, 0xC101);
  EXPECT_EQ(seen[2].paramCount, 3u);
  EXPECT_EQ(seen[2].params[2], 9u);
}

TEST_F(WpdLinkTest, TransferThatFailsMidPhaseIsEndedAndTheLinkGoesOn) {
  std::vector<uint8_t> body = Pattern(20000);
  uint32_t handle = Upload(body);
  camera->FallSilentAfter(3000);
  // Read after the upload, so that transfers ended by it do not count towards the one expected
  // below.
  uint32_t ended = wpd.record.endedTransfers;
  Result got = Run(ptpcore::op::kGetObject, {handle}, nullptr, body.size());
  EXPECT_EQ(got.rc, kLinkFailure);
  EXPECT_EQ(wpd.record.endedTransfers, ended + 1);  // the driver lets go of it
  EXPECT_EQ(camera->Record().cancelledTransactions.size(), 1u);
  Result again = Run(ptpcore::op::kGetObject, {handle}, nullptr, body.size());
  ASSERT_EQ(again.rc, kOk);
  EXPECT_EQ(again.data, body);
}

// A stalled pipe, or any fault the driver reports in its result, fails that
// transaction only.
TEST_F(WpdLinkTest, DriverFailureFailsOneTransaction) {
  // One operation with a data phase from the camera and one with none; SendObject below adds the
  // phase towards it. The fault applies to one command, so ExpectInStep runs clear of it.
  for (uint16_t code : {ptpcore::op::kGetStorageIDs, ptpcore::op::kDeleteObject}) {
    wpd.failNextCommand = HRESULT_FROM_WIN32(ERROR_GEN_FAILURE);
    EXPECT_EQ(Run(code, {1}).rc, kLinkFailure);
    ExpectInStep();
  }
  std::vector<uint8_t> body = Pattern(10);
  wpd.failNextCommand = HRESULT_FROM_WIN32(ERROR_GEN_FAILURE);
  EXPECT_EQ(Run(ptpcore::op::kSendObject, {}, &body).rc, kLinkFailure);
  ExpectInStep();
}

TEST_F(WpdLinkTest, PhaseOfUnknownLengthIsCutOffPastTheBuffer) {
  uint32_t handle = Upload(Pattern(600000));
  wpd.unknownLengths = true;
  Result got = Run(ptpcore::op::kGetObject, {handle}, nullptr, 1000);
  // With a known length the surplus is read and counted, as in the smaller-capacity test. Without
  // one there is no end to count towards, so the call fails instead, and the link has to be usable
  // afterwards.
  EXPECT_EQ(got.rc, kDataTooLarge);
  EXPECT_LE(got.reply.stored, 1000u);
  // Put back first, so that the check below runs with announced lengths again.
  wpd.unknownLengths = false;
  ExpectInStep();
}

TEST_F(WpdLinkTest, UnpluggedCameraFailsEveryLaterCallWithoutTheDriver) {
  uint32_t handle = Upload(Pattern(20000));
  camera->VanishAfter(5000);
  Result got = Run(ptpcore::op::kGetObject, {handle}, nullptr, 20000);
  EXPECT_EQ(got.rc, kLinkFailure);
  EXPECT_LT(got.reply.stored, 20000u);
  uint32_t commands = wpd.record.sendCommands;
  EXPECT_EQ(Run(ptpcore::op::kGetStorageIDs, {}).rc, kLinkFailure);
  // The count was taken after the first failure, so equality means the link remembers the loss and
  // fails the call without asking the driver.
  EXPECT_EQ(wpd.record.sendCommands, commands);
  link.reset();
  EXPECT_EQ(wpd.record.closes, 1u);
  // Gone from the manager's list: opening finds nothing.
  wpd.devices.clear();
  EXPECT_EQ(win32::OpenWpdLink(wpd.Api(), kCameraId), nullptr);
}

}  // namespace
}  // namespace brelm
