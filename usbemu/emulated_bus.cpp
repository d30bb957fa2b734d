/*
 * Simulates a USB camera on a umockdev test bed, down to descriptors, device node, sysfs entries
 * and usbfs ioctls. Create must succeed first, as it makes the test bed and the storage. Each Plug
 * then builds a new device, attaches its ioctl handler to a new node and adds the sysfs record;
 * from there a client's ioctls reach the device through OnIoctl. Unplugging takes the sysfs
 * entries away but keeps the device object until the bus itself goes. One mutex guards the bus
 * state and a second the log, which may be taken while the first is held.
 */
#include "emulated_bus.h"

#include <umockdev.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "usbfs_device.h"

namespace usbemu {
namespace {

constexpr uint16_t kVendorId = 0x1209;   // pid.codes, open-source hardware
constexpr uint16_t kProductId = 0x0001;  // its test id
constexpr uint16_t kBulkPacket = 512;    // high speed
constexpr uint16_t kInterruptPacket = 64;
constexpr const char* kManufacturer = "ptpclass";
constexpr const char* kProduct = "Virtual Camera";
constexpr const char* kParent = "/devices/pci0000:00/0000:00:14.0/usb1";
constexpr const char* kName = "1-1";  // port 1 of bus 1
constexpr const char* kInterfaceName = "1-1:1.0";

// Low byte first, as USB descriptors want it: 512 (0x0200) becomes 00 02.
void Put16(std::vector<uint8_t>* v, uint16_t x) {
  v->push_back(uint8_t(x));
  v->push_back(uint8_t(x >> 8));
}

// The leading 18 is the descriptor's own length and must match the bytes appended below.
std::vector<uint8_t> DeviceDescriptor() {
  std::vector<uint8_t> d{18, 0x01};
  Put16(&d, 0x0200);  // USB 2.0
  d.insert(d.end(), {0, 0, 0, 64});  // class in the interface; control packet 64
  Put16(&d, kVendorId);
  Put16(&d, kProductId);
  Put16(&d, 0x0100);
  d.insert(d.end(), {1, 2, 3, 1});  // manufacturer, product, serial strings; one configuration
  return d;
}

void Endpoint(std::vector<uint8_t>* d, uint8_t address, uint8_t kind, uint16_t packet,
              uint8_t interval) {
  d->insert(d->end(), {7, 0x05, address, kind});
  Put16(d, packet);
  d->push_back(interval);
}

struct InterfaceClass {
  uint8_t klass, subclass, protocol;
};
constexpr InterfaceClass kStillImage{0x06, 0x01, 0x01};
constexpr InterfaceClass kMassStorage{0x08, 0x06, 0x50};  // SCSI, bulk-only

std::vector<uint8_t> ConfigDescriptor(InterfaceClass c) {
  // Bytes 2 and 3 are the total length, left zero here and filled in once everything is appended:
  // 9 + 9 + 3 * 7 = 39, so 39 and 0.
  std::vector<uint8_t> d{9, 0x02, 0, 0, 1, 1, 0, 0xC0, 1};
  // One interface (a still-image one: class 6, subclass 1, protocol 1), three endpoints.
  d.insert(d.end(), {9, 0x04, 0, 0, 3, c.klass, c.subclass, c.protocol, 0});
  Endpoint(&d, kBulkInAddress, 0x02, kBulkPacket, 0);
  Endpoint(&d, kBulkOutAddress, 0x02, kBulkPacket, 0);
  // At high speed an interrupt interval of 8 means 2^7 = 128 microframes, or 16 ms.
  Endpoint(&d, kInterruptAddress, 0x03, kInterruptPacket, 8);
  d[2] = uint8_t(d.size());
  d[3] = uint8_t(d.size() >> 8);
  return d;
}

std::string HexOf(const std::vector<uint8_t>& bytes) {
  std::string s;
  char b[3];
  for (uint8_t x : bytes) {
    std::snprintf(b, sizeof b, "%02X", x);  // umockdev reads only capitals
    s += b;
  }
  return s;
}

std::string Hex4(uint16_t v) {
  char b[5];
  std::snprintf(b, sizeof b, "%04x", v);
  return b;
}

std::string Hex2(uint8_t v) {
  char b[3];
  std::snprintf(b, sizeof b, "%02x", v);
  return b;
}

// The path has no /dev/ because the record's N: line wants it so; Plug adds the prefix where a
// full path is needed. Address 2 gives bus/usb/001/002.
std::string Node(unsigned address) {
  char b[32];
  std::snprintf(b, sizeof b, "bus/usb/001/%03u", address);
  return b;
}

// The device pointer is the raw one Plug gave to g_signal_connect, so the device must outlive its
// handler's use. The result tells umockdev whether the ioctl was handled.
gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer device) {
  return static_cast<UsbfsDevice*>(device)->Handle(client);
}

}  // namespace

struct EmulatedBus::State {
  BusOptions options;
  UMockdevTestbed* testbed = nullptr;
  std::shared_ptr<virtualcam::StorageBackend> storage;
  std::mutex mutex;  // the bus and the current device
  std::mutex logMutex;
  std::ofstream log;
  unsigned address = 1;  // the root hub's
  // Every device plugged in so far: a client may still hold an old node.
  std::vector<std::unique_ptr<UsbfsDevice>> devices;
  std::vector<UMockdevIoctlBase*> handlers;
  // Points into devices without owning; null while nothing is plugged in.
  UsbfsDevice* current = nullptr;
  std::string syspath;

  // The members are destroyed after this body, so the devices are still there while the test bed
  // and the handlers are released. The test bed is null when Create gave up early.
  ~State() {
    if (testbed) g_object_unref(testbed);  // removes the test bed's folder
    for (UMockdevIoctlBase* h : handlers) g_object_unref(h);
  }
  // The caller holds mutex. Does nothing when no camera is present, so repeated unplugs are
  // harmless. The interface entry goes before its parent device.
  void RemoveLocked() {
    if (!current) return;
    current->Unplug();
    current = nullptr;
    umockdev_testbed_remove_device(testbed, (syspath + "/" + kInterfaceName).c_str());
    umockdev_testbed_remove_device(testbed, syspath.c_str());
  }
};

std::unique_ptr<EmulatedBus> EmulatedBus::Create(const BusOptions& options, std::string* error) {
  auto state = std::make_unique<State>();
  state->options = options;
  if (!options.logPath.empty()) {
    state->log.open(options.logPath, std::ios::app);
    if (!state->log) {
      *error = "cannot write " + options.logPath;
      return nullptr;
    }
  }
  if (options.storage.empty() || !virtualcam::PrepareStorageDirectory(options.storage)) {
    *error = "cannot use '" + options.storage + "' as the camera's storage";
    return nullptr;
  }
  // The cast makes the shift 64-bit: 4 << 30 is 4294967296, too large for a 32-bit int.
  state->storage = virtualcam::MakeHostDirectoryStorage(options.storage, uint64_t(4) << 30);
  state->testbed = umockdev_testbed_new();
  if (!state->testbed) {
    *error = "umockdev made no test bed";
    return nullptr;
  }
  return std::unique_ptr<EmulatedBus>(new EmulatedBus(std::move(state)));
}

EmulatedBus::EmulatedBus(std::unique_ptr<State> state) : state_(std::move(state)) {}
EmulatedBus::~EmulatedBus() = default;

std::string EmulatedBus::root() const {
  gchar* dir = umockdev_testbed_get_root_dir(state_->testbed);
  std::string s = dir;
  g_free(dir);
  return s;
}

// Takes only logMutex, since Plug and Unplug call it with the bus mutex held and locking that
// again would deadlock. Each line is flushed at once; without a log path the stream was never
// opened and the line is dropped.
void EmulatedBus::Log(const std::string& line) {
  std::lock_guard<std::mutex> lock(state_->logMutex);
  if (state_->log.is_open()) state_->log << line << std::endl;
}

bool EmulatedBus::plugged() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->current != nullptr;
}

bool EmulatedBus::Plug(std::string* error) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  State& s = *state_;
  if (s.current) return true;
  // The root hub has address 1, so the first camera gets 2 and the next plug 3. A failed attempt
  // uses up its address too.
  unsigned address = ++s.address;
  DeviceIdentity identity;
  identity.deviceDescriptor = DeviceDescriptor();
  const InterfaceClass c = s.options.massStorage ? kMassStorage : kStillImage;
  identity.configDescriptor = ConfigDescriptor(c);
  // The order matters: the device descriptor refers to these as strings 1, 2 and 3.
  identity.strings = {kManufacturer, kProduct, s.options.serial};
  identity.address = address;
  identity.ports = {1};
  DeviceOptions device;
  // The packet sizes are the constants the endpoint descriptors announce, so both must change
  // together. The storage is shared by every plug, while the camera object is new each time.
  device.bulkPacket = kBulkPacket;
  device.interruptPacket = kInterruptPacket;
  device.camera.serialNumber = s.options.serial;
  device.storage = s.storage;
  // PTPCLASS_VIRTUAL_PROFILE makes this camera the profile's too.
  auto profile = std::make_shared<virtualcam::CameraProfile>();
  bool present = false;
  std::string profileError;
  // A profile that cannot be read is only logged, and the camera comes up without one.
  if (!virtualcam::ProfileFromEnvironment(profile.get(), &present, &profileError)) {
    Log("profile: " + profileError);
  } else if (present) {
    // Unless the profile fixes a serial number, it takes the one the USB strings carry.
    if (!profile->serialFixed) {
      profile->settings.serialNumber = s.options.serial;
      profile->serialFixed = true;
    }
    device.profile = profile;
  }
  auto usbfs = std::make_unique<UsbfsDevice>(
      std::make_unique<UsbCameraDevice>(device), identity,
      [this](const std::string& line) { Log(line); },
      // The camera left the bus by itself; its sysfs entry goes on another
      // thread, as the handler's holds umockdev's.
      [this] { std::thread([this] { Unplug(); }).detach(); });

  const std::string node = Node(address);
  UMockdevIoctlBase* handler = umockdev_ioctl_base_new();
  g_signal_connect(handler, "handle-ioctl", G_CALLBACK(OnIoctl), usbfs.get());
  GError* gerror = nullptr;
  // Before the device exists, so that no client opens it unanswered.
  if (!umockdev_testbed_attach_ioctl(s.testbed, ("/dev/" + node).c_str(), handler, &gerror)) {
    *error = gerror ? gerror->message : "cannot attach to the device node";
    if (gerror) g_error_free(gerror);
    g_object_unref(handler);
    return false;
  }
  // From here State owns the handler's reference; the failure path above had to drop it itself.
  s.handlers.push_back(handler);

  // The device descriptor followed by the configuration, 18 + 39 = 57 bytes, serves both as the
  // node's contents and as the sysfs descriptors attribute.
  std::vector<uint8_t> descriptors = identity.deviceDescriptor;
  descriptors.insert(descriptors.end(), identity.configDescriptor.begin(),
                     identity.configDescriptor.end());
  char number[8];
  std::snprintf(number, sizeof number, "%03u", address);
  // In umockdev's format P: starts a device, N: names its node, E: is a udev property, A: a text
  // attribute and H: a binary one in hex; a blank line ends each device. Several values repeat the
  // descriptors by hand, such as bNumInterfaces and bcdDevice, and must be kept in step with them.
  // The class appears in hex in ID_USB_INTERFACES but in decimal in INTERFACE: mass storage gives
  // :080650: and 8/6/80.
  std::string record =
      std::string("P: ") + kParent + "/" + kName + "\n" +
      // Reading a usbfs node gives the device's descriptors.
      "N: " + node + "=" + HexOf(descriptors) + "\n" +
      "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DRIVER=usb\n" +
      "E: DEVNAME=/dev/" + node + "\nE: BUSNUM=001\nE: DEVNUM=" + number + "\n" +
      "E: PRODUCT=" + Hex4(kVendorId) + "/" + Hex4(kProductId) + "/100\n" +
      "E: ID_SERIAL_SHORT=" + s.options.serial + "\n" +
      "E: ID_USB_INTERFACES=:" + Hex2(c.klass) + Hex2(c.subclass) + Hex2(c.protocol) + ":\n" +
      "A: idVendor=" + Hex4(kVendorId) + "\nA: idProduct=" + Hex4(kProductId) + "\n" +
      "A: bcdDevice=0100\nA: busnum=1\nA: devnum=" + std::to_string(address) + "\n" +
      "A: devpath=1\nA: speed=480\nA: bConfigurationValue=1\nA: bNumConfigurations=1\n" +
      "A: bNumInterfaces= 1\nA: bDeviceClass=00\nA: bMaxPacketSize0=64\n" +
      "A: manufacturer=" + kManufacturer + "\nA: product=" + kProduct + "\n" +
      "A: serial=" + s.options.serial + "\n" +
      "H: descriptors=" + HexOf(descriptors) + "\n" +
      "\n" +
      "P: " + kParent + "/" + kName + "/" + kInterfaceName + "\n" +
      "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\nE: INTERFACE=" + std::to_string(c.klass) + "/" +
      std::to_string(c.subclass) + "/" + std::to_string(c.protocol) + "\n" +
      "E: PRODUCT=" + Hex4(kVendorId) + "/" + Hex4(kProductId) + "/100\n" +
      "A: bInterfaceClass=" + Hex2(c.klass) + "\nA: bInterfaceSubClass=" + Hex2(c.subclass) +
      "\nA: bInterfaceProtocol=" + Hex2(c.protocol) + "\n" +
      "A: bInterfaceNumber=00\nA: bAlternateSetting= 0\nA: bNumEndpoints=03\n";
  if (!umockdev_testbed_add_from_string(s.testbed, record.c_str(), &gerror)) {
    *error = gerror ? gerror->message : "cannot add the device";
    if (gerror) g_error_free(gerror);
    return false;
  }
  s.syspath = std::string("/sys") + kParent + "/" + kName;
  // Set only once the record is in, so plugged() stays false after a failed attempt. The pointer
  // is read before the move below empties usbfs.
  s.current = usbfs.get();
  s.devices.push_back(std::move(usbfs));
  Log("plugged in at /dev/" + node);
  return true;
}

// Reached from the caller and from the thread started when the camera leaves by itself; whichever
// comes second finds no current device and logs nothing.
void EmulatedBus::Unplug() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (!state_->current) return;
  state_->RemoveLocked();
  Log("unplugged");
}

// Applies to the camera now plugged in; with none present the request is dropped, not kept for the
// next plug.
void EmulatedBus::UnplugAfter(uint64_t bytes) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (state_->current) state_->current->camera().VanishAfter(bytes);
}

void EmulatedBus::FallSilentAfter(uint64_t bytes) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (state_->current) state_->current->camera().FallSilentAfter(bytes);
}

void EmulatedBus::HaltBulkIn() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (state_->current) state_->current->camera().HaltBulkIn();
}

}  // namespace usbemu
