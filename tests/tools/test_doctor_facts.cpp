// What ptpctl doctor reads from the host: interface classes from a
// descriptors blob whatever it claims, devices from a sysfs tree, holders
// of a node from a /proc tree, camera addresses; and which failures end
// with the doctor's hint.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "core/tool_error.h"
#include "features/doctor_facts.h"
#include "text/result_names.h"

namespace {

namespace fs = std::filesystem;
using ptpctl::UsbInterfaceClass;

// Takes ints so that values such as 0x81 and 255 can be listed without a narrowing error; the cast
// keeps the low byte. Building the string byte by byte also keeps the zeros, where a C string
// would end at the first one.
std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(char(b));
  return s;
}

// The device descriptor, then a configuration whose interfaces are given.
std::string Blob(const std::vector<UsbInterfaceClass>& interfaces, int alternates = 1) {
  // 18 bytes, multi-byte fields low byte first: 0x09, 0x12 is vendor 0x1209.
  std::string d = Bytes({18, 1, 0, 2, 0, 0, 0, 64, 0x09, 0x12, 1, 0, 0, 1, 1, 2, 3, 1});
  // The configuration's total length, bytes 2 and 3, is left at zero, yet the tests expect its
  // interfaces to be found. A reader therefore has to bound its walk by the size of the blob, not
  // by this field.
  d += Bytes({9, 2, 0, 0, int(interfaces.size()), 1, 0, 0xC0, 1});
  for (size_t i = 0; i < interfaces.size(); ++i) {
    // Each alternate setting repeats the interface number and class with a new setting number, so
    // 2 interfaces with 3 alternates give 6 interface descriptors.
    for (int alt = 0; alt < alternates; ++alt) {
      const UsbInterfaceClass& c = interfaces[i];
      d += Bytes({9, 4, int(i), alt, 1, c.klass, c.subclass, c.protocol, 0});
      // An endpoint descriptor after each interface makes the reader step over types it does not
      // want. It also fixes the stride at 9 + 7 = 16 bytes, which the cut positions in the tests
      // rely on.
      d += Bytes({7, 5, 0x81, 2, 0, 2, 0});
    }
  }
  return d;
}

// Gives each test an empty folder to stand in for the sysfs or /proc tree, so the readers under
// test take their root as an argument and nothing depends on the host's own devices or processes.
class DoctorTree : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests that run in parallel out of each other's trees.
    root_ = fs::temp_directory_path() / ("doctor-facts-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what a killed run with the same process id may have left behind.
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  // remove_all deletes symbolic links without following them, so links to device nodes in the tree
  // are harmless.
  void TearDown() override { fs::remove_all(root_); }
  void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of the statement, so the text is in the file before a
    // reader opens it.
    std::ofstream(path, std::ios::binary) << text;
  }
  fs::path root_;
};

TEST(DoctorFacts, InterfacesFromDescriptorsNeverReadsPastTheBlob) {
  const UsbInterfaceClass still{6, 1, 1}, storage{8, 6, 0x50};
  EXPECT_EQ(ptpctl::InterfacesFromDescriptors(Blob({still})), std::vector<UsbInterfaceClass>{still});
  // Alternate settings repeat an interface; two kinds stay two.
  EXPECT_EQ(ptpctl::InterfacesFromDescriptors(Blob({still, storage}, 3)),
            (std::vector<UsbInterfaceClass>{still, storage}));
  // 18 + 9 + 2 * 16 = 59 bytes. Dropping the last 12 leaves 47, which is 4 bytes into the second
  // interface at offset 43, so just the first counts. The first 36 bytes end exactly after the
  // first interface descriptor.
  const std::string good = Blob({still, storage});
  struct Case {
    const char* what;
    std::string blob;
    size_t interfaces;
  } cases[] = {
      {"empty", "", 0},
      {"one byte", Bytes({9}), 0},
      {"a zero length stops the walk", Bytes({0, 4, 0, 0, 1, 6, 1, 1, 0}), 0},
      {"a length past the end", Bytes({9, 4, 0, 0, 1, 6, 1}), 0},
      {"an interface descriptor too short for its class", Bytes({5, 4, 0, 0, 1}), 0},
      {"cut inside the second interface", good.substr(0, good.size() - 12), 1},
      {"a huge length after a good interface", good.substr(0, 18 + 9 + 9) + Bytes({255, 4, 0}), 1},
  };
  for (const Case& c : cases) EXPECT_EQ(ptpctl::InterfacesFromDescriptors(c.blob).size(), c.interfaces) << c.what;
}

TEST_F(DoctorTree, ReadsDevicesFromAttributesOrTheDescriptorsBlob) {
  // A camera with interface attribute files.
  Write(root_ / "1-1/idVendor", "1209\n");
  // Ids are hexadecimal text with a trailing newline, as sysfs writes them.
  Write(root_ / "1-1/idProduct", "0001\n");
  Write(root_ / "1-1/busnum", "1\n");
  Write(root_ / "1-1/devnum", "5\n");
  Write(root_ / "1-1/product", "Virtual Camera\n");
  Write(root_ / "1-1/serial", "EMU\x1b[31m\n");  // what a terminal would act on is not passed on
  Write(root_ / "1-1/1-1:1.0/bInterfaceClass", "06\n");
  Write(root_ / "1-1/1-1:1.0/bInterfaceSubClass", "01\n");
  Write(root_ / "1-1/1-1:1.0/bInterfaceProtocol", "01\n");
  // A device with nothing but its descriptors, as some test beds give.
  Write(root_ / "2-3/busnum", "2\n");
  // Bus and device numbers are decimal: 17 becomes 017 in the node's path, not 0x17.
  Write(root_ / "2-3/devnum", "17\n");
  Write(root_ / "2-3/product", "DSC camera\n");
  Write(root_ / "2-3/descriptors", Blob({{8, 6, 0x50}}));
  // The bus's root hub, and a device without an address.
  Write(root_ / "usb1/busnum", "1\n");
  Write(root_ / "usb1/devnum", "1\n");
  Write(root_ / "3-1/product", "no address\n");
  const std::vector<ptpctl::UsbDeviceFacts> devices = ptpctl::ReadUsbDevices(root_.string());
  // Four folders give three devices, since 3-1 has neither busnum nor devnum. An assertion,
  // because the lines below index up to devices[2]; they also rely on the order 1-1, 2-3, usb1.
  ASSERT_EQ(devices.size(), 3u);
  const ptpctl::UsbDeviceFacts& camera = devices[0];
  EXPECT_EQ(camera.Node(), "/dev/bus/usb/001/005");
  EXPECT_EQ(camera.vendorId, 0x1209);
  EXPECT_TRUE(camera.HasStillImageInterface());
  EXPECT_FALSE(camera.LooksLikeCamera());  // it is one, and can be used
  EXPECT_EQ(camera.serial.find('\x1b'), std::string::npos);
  const ptpctl::UsbDeviceFacts& storage = devices[1];
  EXPECT_EQ(storage.Node(), "/dev/bus/usb/002/017");
  EXPECT_EQ(storage.interfaces, (std::vector<UsbInterfaceClass>{{8, 6, 0x50}}));
  EXPECT_TRUE(storage.LooksLikeCamera());
  // usb1 has no class files, product or descriptors, so its folder name and address are all that
  // can mark it as a hub.
  EXPECT_TRUE(devices[2].IsHub());
  EXPECT_FALSE(devices[2].LooksLikeCamera());
}

TEST(DoctorFacts, WhatLooksLikeACameraInAnotherMode) {
  struct Case {
    const char* manufacturer;
    const char* product;
    std::vector<UsbInterfaceClass> interfaces;
    bool camera;
  } cases[] = {
      {"", "Digital Camera", {{8, 6, 0x50}}, true},
      {"", "DSC", {{0xFF, 0, 0}}, true},
      {"Maker", "X100 Cam", {{8, 6, 0x50}}, true},
      {"", "USB Camera", {{0x0E, 1, 0}}, false},  // a webcam: video class
      {"", "Flash Disk", {{8, 6, 0x50}}, false},
      {"", "Camera Hub", {{9, 0, 0}}, false},
      {"", "Cameraman keyboard", {{3, 1, 1}}, true},  // a word in a name is all there is
  };
  for (const Case& c : cases) {
    ptpctl::UsbDeviceFacts d;
    // An ordinary port name, so that the hub row is turned down for its interface class 9 and not
    // for a root hub's name.
    d.sysName = "1-2";
    d.manufacturer = c.manufacturer;
    d.product = c.product;
    d.interfaces = c.interfaces;
    EXPECT_EQ(d.LooksLikeCamera(), c.camera) << c.product;
  }
}

TEST_F(DoctorTree, FindsTheProcessesHoldingANodeButItself) {
  const std::string node = "/dev/bus/usb/001/005";
  fs::create_directories(root_ / "4242/fd");
  // The link's target need not exist: a holder is found by the path the link names, compared
  // whole, since 0055 below begins with the wanted 005.
  fs::create_symlink(node, root_ / "4242/fd/7");
  fs::create_symlink("/dev/null", root_ / "4242/fd/0");
  fs::create_directories(root_ / "77/fd");
  fs::create_symlink("/dev/bus/usb/001/0055", root_ / "77/fd/3");  // another node
  // The test's own process appears both under its number and as "self"; neither may be reported,
  // or the doctor would name itself as the holder.
  const std::string self = std::to_string(::getpid());
  fs::create_directories(root_ / self / "fd");
  fs::create_symlink(node, root_ / self / "fd/9");
  fs::create_directories(root_ / "self/fd");
  fs::create_symlink(node, root_ / "self/fd/9");
  fs::create_directories(root_ / "123/fd");  // fd not readable: no entries, no holder
  const std::vector<ptpctl::LockHolder> holders = ptpctl::ProcessesHolding(node, root_.string());
  ASSERT_EQ(holders.size(), 1u);
  EXPECT_EQ(holders[0].pid, 4242);
}

// A missing port becomes 15740. Text with several colons and no brackets is taken as a bare IPv6
// host, and Address() puts the brackets back so that its result parses again. Port 0 is refused,
// and so is 65536, which would wrap to 0 in 16 bits.
TEST(DoctorFacts, CameraAddresses) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    uint16_t port;
    const char* address;
  } cases[] = {
      {"192.168.1.20", true, "192.168.1.20", 15740, "192.168.1.20:15740"},
      {"camera.local:15741", true, "camera.local", 15741, "camera.local:15741"},
      {"[fe80::1]:9", true, "fe80::1", 9, "[fe80::1]:9"},
      {"[::1]", true, "::1", 15740, "[::1]:15740"},
      {"fe80::1", true, "fe80::1", 15740, "[fe80::1]:15740"},
      {"", false, "", 0, ""},
      {":15740", false, "", 0, ""},
      {"host:0", false, "", 0, ""},
      {"host:65536", false, "", 0, ""},
      {"host:12x", false, "", 0, ""},
      {"[::1", false, "", 0, ""},
      {"[::1]x", false, "", 0, ""},
  };
  for (const Case& c : cases) {
    // A new setting for each row, so that no host or port carries over from the row before.
    ptpctl::NetworkCameraSetting s;
    ASSERT_EQ(ptpctl::ParseCameraAddress(c.text, &s), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(s.host, c.host) << c.text;
    EXPECT_EQ(s.port, c.port) << c.text;
    EXPECT_EQ(s.Address(), c.address) << c.text;
  }
}

// Status alone does not decide. Two kExitNotFound rows with result 0 differ just in their message,
// and result 2 earns the hint with kExitCameraError but not with kExitCancelled.
TEST(DoctorFacts, TheHintEndsTheFailuresTheDoctorExplains) {
  const std::string hint = " (run `ptpctl doctor`)";
  struct Case {
    ptpctl::ExitStatus status;
    const char* message;
    int32_t result;
    bool hinted;
  } cases[] = {
      {ptpctl::kExitCameraError, "opening failed", ptpclass::kTransportLinkFailure, true},
      {ptpctl::kExitNotFound, "no camera found (is one attached?)", 0, true},
      {ptpctl::kExitBusy, "the camera is in use by another program", 0, true},
      {ptpctl::kExitNotFound, "opening failed: no camera answers", ptpctl::kNoCameraAnswers, true},
      {ptpctl::kExitCameraError, "reading failed: busy", 2, true},
      {ptpctl::kExitNotFound, "no such object", 0, false},
      {ptpctl::kExitUsage, "bad option", 0, false},
      {ptpctl::kExitCameraError, "reading failed", 0x2002, false},
      {ptpctl::kExitCancelled, "cancelled while waiting", 2, false},
  };
  for (const Case& c : cases) {
    const ptpctl::ToolError e(c.status, c.message, c.result);
    const std::string what = e.what();
    EXPECT_EQ(what == c.message + hint, c.hinted) << what;
    // Holds for both kinds of row: the hint is cut off where present, and a message without one
    // comes back unchanged.
    EXPECT_EQ(ptpctl::WithoutDoctorHint(what), c.message);
    // Once only, however often a message is wrapped.
    EXPECT_EQ(ptpctl::ToolError(c.status, what, c.result).what(), what);
  }
}

}  // namespace
