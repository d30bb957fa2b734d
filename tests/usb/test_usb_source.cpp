// Listing USB cameras from a sysfs tree, the switch and the settings.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "usb_camera_source.h"

namespace brelm {
namespace {

// Sets or clears an environment variable for one scope.
class ScopedEnv {
 public:
  // The old value is copied into a string before anything changes, because the pointer from getenv
  // may no longer be valid after setenv or unsetenv. A null value means the variable is removed,
  // which is not the same as setting it to "".
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    // An empty optional means the variable did not exist, so it is removed again and not left
    // behind as an empty string.
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Kept as a pointer and read again in the destructor, so the name must outlive the object; the
  // tests pass string literals.
  const char* name_;
  std::optional<std::string> old_;
};

// A sysfs tree in a temporary directory, as the kernel lays out
// /sys/bus/usb/devices: devices as BUS-PORTS, interfaces as
// BUS-PORTS:CONFIG.INTERFACE.
class FakeSysfs {
 public:
  FakeSysfs() {
    // The process id keeps test programs that run at the same time apart. Within one process the
    // path is always the same, so only one FakeSysfs may be alive at a time: a second one would
    // wipe the first.
    root_ = std::filesystem::temp_directory_path() /
            ("ptpclass-usb-sysfs-" + std::to_string(::getpid()));
    // A killed run with the same process id may have left a tree here, and its devices would show
    // up in the listing.
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
  }
  ~FakeSysfs() { std::filesystem::remove_all(root_); }
  // Bus and address are written in decimal, the two ids as the hex digits given. A null
  // productString leaves the file out, as for a device that reports no product name.
  void Device(const std::string& name, int bus, int address, const char* vendor,
              const char* product, const char* productString) {
    Write(name, "busnum", std::to_string(bus));
    Write(name, "devnum", std::to_string(address));
    Write(name, "idVendor", vendor);
    Write(name, "idProduct", product);
    if (productString) Write(name, "product", productString);
  }
  // The three codes are two hex digits each. 06/01/01 is the still image (PTP) interface, the one
  // that makes a device count as a camera in these tests.
  void Interface(const std::string& name, const char* cls, const char* sub, const char* proto) {
    Write(name, "bInterfaceClass", cls);
    Write(name, "bInterfaceSubClass", sub);
    Write(name, "bInterfaceProtocol", proto);
  }
  std::string root() const { return root_.string(); }

 private:
  // Creates the directory on demand, so Device and Interface may be called in any order. The
  // stream is a temporary that closes at the end of the statement, so the text is on disk before a
  // listing reads it.
  void Write(const std::string& dir, const char* file, const std::string& text) {
    std::filesystem::create_directories(root_ / dir);
    std::ofstream(root_ / dir / file) << text << "\n";
  }
  std::filesystem::path root_;
};

// Reads devicePath as two-byte characters and keeps the first byte of each, which is enough for
// ASCII paths. It stops at a character whose first byte is zero or at the end of the array; the i
// + 1 test keeps the whole pair inside.
std::string PathOf(const ptpclass::CameraModelEntry& e) {
  std::string path;
  for (size_t i = 0; i + 1 < sizeof e.devicePath && e.devicePath[i]; i += 2) {
    path.push_back(char(e.devicePath[i]));
  }
  return path;
}

// Six devices go in and three come out: those with an 06/01/01 interface. They are added as 203,
// 201, 202 but expected in order of location: 201:2, 202:1, 203:1.4.
TEST(UsbCameraSource, ListsEveryStillImageDeviceByItsSocket) {
  FakeSysfs sys;
  sys.Device("usb203", 203, 1, "1d6b", "0002", "xHCI Host Controller");  // a root hub
  sys.Interface("203-0:1.0", "09", "00", "00");
  sys.Device("203-1.4", 203, 7, "04b0", "0428", "Camera One\x01");
  sys.Interface("203-1.4:1.0", "06", "01", "01");
  sys.Interface("203-1.4:1.1", "ff", "00", "00");  // a second interface: still one camera
  // Without a product string the name has to be built from the ids, here "USB camera 04b0:0429".
  sys.Device("201-2", 201, 12, "04b0", "0429", nullptr);
  sys.Interface("201-2:1.0", "06", "01", "01");
  sys.Device("201-3", 201, 13, "0781", "5567", "Memory Stick");  // mass storage
  sys.Interface("201-3:1.0", "08", "06", "50");
  // Eighty characters are more than the entry's name holds; the expected name below is the
  // shortened run.
  sys.Device("202-1", 202, 4, "abcd", "0001", std::string(80, 'x').c_str());
  sys.Interface("202-1:1.0", "06", "01", "01");

  std::vector<usb::StillImageDevice> devices = usb::ListStillImageDevices(sys.root());
  // Fatal on a wrong count, since the lines below index up to devices[2].
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(devices[0].location, "201:2");
  // The node pads the address to three digits, so address 12 on bus 201 gives 201/012. The
  // location comes from the directory name instead, with "201-2" turned into "201:2".
  EXPECT_EQ(devices[0].node, "/dev/bus/usb/201/012");
  EXPECT_EQ(devices[2].location, "203:1.4");
  EXPECT_EQ(devices[2].node, "/dev/bus/usb/203/007");
  EXPECT_EQ(devices[2].product, "Camera One?");  // control characters do not reach the name

  // Clears the variable for the rest of the test, so that a PTPCLASS_USB=0 in the caller's
  // environment cannot empty the list.
  ScopedEnv on("PTPCLASS_USB", nullptr);
  std::vector<CameraDescriptor> cameras;
  MakeUsbCameraSource(sys.root())->List(&cameras);
  ASSERT_EQ(cameras.size(), 3u);
  struct Expected {
    const char* name;
    const char* path;
  } expected[] = {{"USB camera 04b0:0429", "usb\\201:2"},
                  {"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", "usb\\202:1"},
                  {"Camera One?", "usb\\203:1.4"}};
  for (size_t i = 0; i < cameras.size(); ++i) {
    const ptpclass::CameraModelEntry& e = cameras[i].entry;
    EXPECT_STREQ(e.name, expected[i].name);
    EXPECT_EQ(PathOf(e), expected[i].path);
    uint32_t form = e.pathForm;
    EXPECT_EQ(form, ptpclass::kPathInline);
  }
  // Listed, but no such node (bus numbers that no machine has): connecting
  // gives no link rather than an error or a hang.
  int32_t failure = 0;
  EXPECT_EQ(cameras[2].connect(&failure), nullptr);
}

TEST(UsbCameraSource, SwitchedOffOrWithoutABusListsNothing) {
  struct Case {
    const char* value;
    bool enabled;
  } cases[] = {{nullptr, true}, {"1", true},   {"on", true},    {"0", false},
               {"off", false},  {"no", false}, {"false", false}};
  for (const Case& c : cases) {
    // Built anew in each round, so the variable is restored before the next value is tried.
    ScopedEnv env("PTPCLASS_USB", c.value);
    EXPECT_EQ(UsbEnabled(), c.enabled) << (c.value ? c.value : "(unset)");
  }
  // The tree holds a proper camera, so an empty list in the next block can come only from the
  // switch.
  FakeSysfs sys;
  sys.Device("201-1", 201, 2, "04b0", "0428", "Camera");
  sys.Interface("201-1:1.0", "06", "01", "01");
  std::vector<CameraDescriptor> cameras;
  {
    ScopedEnv off("PTPCLASS_USB", "0");
    MakeUsbCameraSource(sys.root())->List(&cameras);
    EXPECT_TRUE(cameras.empty());
  }
  MakeUsbCameraSource(sys.root() + "/missing")->List(&cameras);
  EXPECT_TRUE(cameras.empty());
  EXPECT_TRUE(usb::ListStillImageDevices("").empty());
}

// Whatever is not a usable number falls back to 30000 ms: unset, empty, text, zero and a value too
// large to accept. Zero therefore does not mean "no timeout".
TEST(UsbCameraSource, TimeoutSettingTakesOnlyValidValues) {
  struct Case {
    const char* value;
    long long ms;
  } cases[] = {{nullptr, 30000}, {"1500", 1500}, {"0", 30000},
               {"abc", 30000},   {"", 30000},    {"99999999999", 30000}};
  for (const Case& c : cases) {
    ScopedEnv env("PTPCLASS_USB_TIMEOUT_MS", c.value);
    EXPECT_EQ(UsbOptionsFromEnvironment().timeout.count(), c.ms) << (c.value ? c.value : "(unset)");
  }
}

}  // namespace
}  // namespace brelm
