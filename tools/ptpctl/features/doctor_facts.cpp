/*
 * Turns the host's state into plain values. ReadUsbDevices walks sysfs through Attribute and
 * ParseNumber, turning to InterfacesFromDescriptors when the attribute files yield no interface,
 * and the UsbDeviceFacts queries then work on the stored values alone. ProcessesHolding compares a
 * path, such as the one Node() builds, with the open descriptors of other processes.
 * NetworkCamerasInSettings takes its list from the environment or else from a JSON file. Nothing
 * is kept between calls, and input that cannot be read or parsed is skipped or left at its
 * default.
 */
#include "features/doctor_facts.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include <nlohmann/json.hpp>

#include "host/device_nodes.h"
#include "host/files.h"
#include "host/lock_waits.h"
#include "host/process.h"
#include "text/output.h"

namespace ptpctl {
namespace {

constexpr uint8_t kStillImageClass = 0x06;
constexpr uint8_t kHubClass = 0x09;
constexpr size_t kMostAttributeBytes = 64 * 1024;
constexpr uint16_t kPtpIpPort = 15740;

// Reads until the end, an error or the cap. A file that cannot be opened gives "" just as an empty
// one does, and a read error keeps the text gathered before it.
std::string ReadText(const std::string& path, size_t most = kMostAttributeBytes) {
  host::File file = host::OpenFile(path, host::OpenMode::kRead);
  if (!file.valid()) return "";
  std::string text;
  char chunk[4096];
  while (text.size() < most) {
    const int64_t n = file.Read(chunk, std::min(sizeof chunk, most - text.size()));
    if (n <= 0) break;
    text.append(chunk, size_t(n));
  }
  return text;
}

// A missing attribute comes back as "". Sysfs values end in a newline, which must go before
// ParseNumber sees them, since it refuses trailing characters.
std::string Attribute(const std::string& folder, const std::string& name) {
  std::string v = ReadText(folder + "/" + name);
  while (!v.empty() && std::isspace(static_cast<unsigned char>(v.back()))) v.pop_back();
  size_t start = 0;
  while (start < v.size() && std::isspace(static_cast<unsigned char>(v[start]))) ++start;
  return Printable(v.substr(start));  // names come from the device
}

// The whole text must be a number no greater than most: "04a9" in base 16 gives 1193, "12x" fails
// at the x. On failure *out is untouched, so the caller's default survives.
bool ParseNumber(const std::string& text, int base, unsigned long most, unsigned long* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  const unsigned long v = std::strtoul(text.c_str(), &end, base);
  if (*end != '\0' || v > most) return false;
  *out = v;
  return true;
}

std::string EnvironmentValue(const std::string& name) {
  for (const std::string& entry : host::Environment()) {
    // The '=' must follow the name directly, so a search for HOME does not stop at HOMEDRIVE=. The
    // size test comes first to keep the index in range.
    if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=') {
      return entry.substr(name.size() + 1);
    }
  }
  return "";
}

std::string Hex4(uint16_t v) {
  char b[5];
  std::snprintf(b, sizeof b, "%04x", v);
  return b;
}

std::string Lower(std::string s) {
  // Without the cast, a byte above 127 could reach tolower as a negative value, which is
  // undefined.
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::string UsbDeviceFacts::Node() const {
  char b[40];
  std::snprintf(b, sizeof b, "/dev/bus/usb/%03u/%03u", bus, address);
  return b;
}

bool UsbDeviceFacts::HasStillImageInterface() const {
  return std::any_of(interfaces.begin(), interfaces.end(),
                     [](const UsbInterfaceClass& c) { return c.klass == kStillImageClass; });
}

bool UsbDeviceFacts::IsHub() const {
  // Sysfs names root hubs usb1, usb2 and so on, but a device on a port 1-1 or the like, so the
  // prefix works even when no interfaces were read.
  return sysName.rfind("usb", 0) == 0 ||
         std::any_of(interfaces.begin(), interfaces.end(), [](const UsbInterfaceClass& c) { return c.klass == kHubClass; });
}

bool UsbDeviceFacts::LooksLikeCamera() const {
  constexpr uint8_t kVideoClass = 0x0E;  // a webcam, a camera of another kind
  if (HasStillImageInterface() || IsHub()) return false;
  if (std::any_of(interfaces.begin(), interfaces.end(), [](const UsbInterfaceClass& c) { return c.klass == kVideoClass; })) {
    return false;
  }
  // The added spaces let the patterns match whole words at either end: "Acme" and "Cam" become "
  // acme cam ", which contains " cam ", while "Camden" does not match.
  const std::string name = " " + Lower(manufacturer + " " + product) + " ";
  for (const char* word : {"camera", " cam ", "dslr", " dsc"}) {
    if (name.find(word) != std::string::npos) return true;
  }
  return false;
}

std::string UsbDeviceFacts::Describe() const {
  std::string out = product.empty() ? "USB device " + sysName : product;
  out += " (" + Hex4(vendorId) + ":" + Hex4(productId);
  if (!serial.empty()) out += ", serial " + serial;
  return out + ")";
}

// Each descriptor starts with its length and its type, so the walk hops from one to the next by
// length. After an 18-byte device descriptor and a 9-byte configuration descriptor, an interface
// descriptor starts at 27 and its class, subclass and protocol are bytes 32 to 34.
std::vector<UsbInterfaceClass> InterfacesFromDescriptors(const std::string& blob) {
  std::vector<UsbInterfaceClass> out;
  constexpr uint8_t kInterfaceDescriptor = 0x04;
  size_t at = 0;
  while (at + 2 <= blob.size()) {
    const size_t length = static_cast<uint8_t>(blob[at]);
    // A length of 0 would leave the walk in place for ever. The subtraction cannot wrap, because
    // the loop condition keeps at below the size.
    if (length < 2 || length > blob.size() - at) break;  // a corrupt blob ends the walk
    if (static_cast<uint8_t>(blob[at + 1]) == kInterfaceDescriptor && length >= 9) {
      const UsbInterfaceClass c{static_cast<uint8_t>(blob[at + 5]), static_cast<uint8_t>(blob[at + 6]),
                                static_cast<uint8_t>(blob[at + 7])};
      // Alternate settings repeat an interface: one entry each class.
      if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
    }
    at += length;
  }
  return out;
}

std::vector<UsbDeviceFacts> ReadUsbDevices(const std::string& root) {
  std::vector<UsbDeviceFacts> devices;
  std::vector<std::string> names;
  if (!host::FolderEntryNames(root, &names)) return devices;
  // Sorting makes the result independent of the order in which the folder is listed.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (name.find(':') != std::string::npos) continue;  // an interface, read with its device
    const std::string folder = root + "/" + name;
    UsbDeviceFacts d;
    d.sysName = name;
    unsigned long v = 0;
    // A failed parse leaves the field at 0, and v is used only after a successful one, so sharing
    // it carries nothing over from the previous attribute.
    if (ParseNumber(Attribute(folder, "idVendor"), 16, 0xFFFF, &v)) d.vendorId = uint16_t(v);
    if (ParseNumber(Attribute(folder, "idProduct"), 16, 0xFFFF, &v)) d.productId = uint16_t(v);
    if (ParseNumber(Attribute(folder, "busnum"), 10, 999, &v)) d.bus = unsigned(v);
    if (ParseNumber(Attribute(folder, "devnum"), 10, 999, &v)) d.address = unsigned(v);
    d.manufacturer = Attribute(folder, "manufacturer");
    d.product = Attribute(folder, "product");
    d.serial = Attribute(folder, "serial");
    std::vector<std::string> entries;
    host::FolderEntryNames(folder, &entries);
    std::sort(entries.begin(), entries.end());
    for (const std::string& entry : entries) {
      // The colon matters: for device 1-1 it admits 1-1:1.0 but not 1-1.2, a device behind it.
      if (entry.rfind(name + ":", 0) != 0) continue;
      const std::string interface = folder + "/" + entry;
      unsigned long k = 0, s = 0, p = 0;
      // An interface without a readable class is dropped, while a missing subclass or protocol
      // just counts as 0.
      if (!ParseNumber(Attribute(interface, "bInterfaceClass"), 16, 0xFF, &k)) continue;
      ParseNumber(Attribute(interface, "bInterfaceSubClass"), 16, 0xFF, &s);
      ParseNumber(Attribute(interface, "bInterfaceProtocol"), 16, 0xFF, &p);
      std::string driver;
      // The link's target ends in the driver's name. The size test must precede the subtraction,
      // which would wrap for a shorter target.
      if (host::ReadSymbolicLink(interface + "/driver", &driver) && driver.size() >= 6 &&
          driver.compare(driver.size() - 6, 6, "/usbfs") == 0) {
        d.claimedByProgram = true;
      }
      const UsbInterfaceClass c{uint8_t(k), uint8_t(s), uint8_t(p)};
      if (std::find(d.interfaces.begin(), d.interfaces.end(), c) == d.interfaces.end()) d.interfaces.push_back(c);
    }
    if (d.interfaces.empty()) d.interfaces = InterfacesFromDescriptors(ReadText(folder + "/descriptors"));
    // Node() needs both numbers, so an entry lacking either has no usable device path.
    if (d.bus == 0 || d.address == 0) continue;
    devices.push_back(std::move(d));
  }
  return devices;
}

std::vector<LockHolder> ProcessesHolding(const std::string& path, const std::string& procRoot) {
  std::vector<LockHolder> holders;
  // In a umockdev test bed the node is a file under its root.
  const std::string testBed = EnvironmentValue("UMOCKDEV_DIR");
  const std::string self = std::to_string(host::ProcessId());
  std::vector<std::string> pids;
  host::FolderEntryNames(procRoot, &pids);
  // Shorter names first, then by text, gives numeric order: 9 comes before 10.
  std::sort(pids.begin(), pids.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  for (const std::string& pid : pids) {
    unsigned long number = 0;
    // Entries of procRoot that are not process numbers fail the parse here.
    if (pid == self || !ParseNumber(pid, 10, 0x7FFFFFFF, &number)) continue;
    std::vector<std::string> fds;
    if (!host::FolderEntryNames(procRoot + "/" + pid + "/fd", &fds)) continue;  // not ours to see
    for (const std::string& fd : fds) {
      std::string target;
      // A descriptor may be closed between the listing and this read, so a failure only skips it.
      if (!host::ReadSymbolicLink(procRoot + "/" + pid + "/fd/" + fd, &target)) continue;
      if (target != path && (testBed.empty() || target != testBed + path)) continue;
      LockHolder holder;
      holder.pid = int(number);
      holder.program = Printable(host::ProcessProgram(holder.pid));
      holder.user = host::ProcessUser(holder.pid);
      holders.push_back(std::move(holder));
      // One entry for each process, however many descriptors it has on the path.
      break;
    }
  }
  return holders;
}

// An IPv6 host needs brackets to keep its own colons apart from the one before the port.
std::string NetworkCameraSetting::Address() const {
  const bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

// *out is written only on success, and then only host and port, so an origin set beforehand stays.
bool ParseCameraAddress(const std::string& text, NetworkCameraSetting* out) {
  std::string host = text, port;
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string::npos) return false;
    host = text.substr(1, close - 1);
    if (close + 1 < text.size()) {
      if (text[close + 1] != ':') return false;
      port = text.substr(close + 2);
    }
  } else if (const size_t colon = text.find(':'); colon != std::string::npos && text.find(':', colon + 1) == std::string::npos) {
    // Only text with exactly one colon is split here: "cam:15741" gives a host and a port, while
    // "fe80::1" stays whole as a host with the default port.
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  if (host.empty()) return false;
  unsigned long p = kPtpIpPort;
  // An empty port, as in "cam:", keeps the default.
  if (!port.empty() && (!ParseNumber(port, 10, 65535, &p) || p == 0)) return false;
  out->host = host;
  out->port = uint16_t(p);
  return true;
}

std::vector<NetworkCameraSetting> NetworkCamerasInSettings() {
  std::vector<NetworkCameraSetting> cameras;
  // The variable replaces the file's list, as the transport reads them.
  if (const std::string list = EnvironmentValue("PTPCLASS_PTPIP_CAMERAS"); !list.empty()) {
    std::stringstream items(list);
    for (std::string item; std::getline(items, item, ',');) {
      NetworkCameraSetting camera;
      camera.origin = "$PTPCLASS_PTPIP_CAMERAS";
      if (ParseCameraAddress(item, &camera)) cameras.push_back(std::move(camera));
    }
    // Returns even if no item parsed, so a variable that is set always hides the file.
    return cameras;
  }
  std::string path = EnvironmentValue("PTPCLASS_TRANSPORT_CONFIG");
  if (path.empty()) {
    const std::string xdg = EnvironmentValue("XDG_CONFIG_HOME"), home = EnvironmentValue("HOME");
    // A relative XDG_CONFIG_HOME is ignored and HOME is used instead.
    if (!xdg.empty() && xdg.front() == '/') path = xdg + "/ptpclass/transport.json";
    else if (!home.empty()) path = home + "/.config/ptpclass/transport.json";
  }
  if (path.empty()) return cameras;
  // With exceptions turned off, bad JSON gives a discarded value, which is_object() refuses. A
  // missing file takes the same way out, as empty text does not parse.
  const nlohmann::json doc = nlohmann::json::parse(ReadText(path, 1 << 20), nullptr, false);
  if (!doc.is_object() || !doc.contains("ptpip") || !doc["ptpip"].is_object()) return cameras;
  const nlohmann::json& ptpip = doc["ptpip"];
  if (!ptpip.contains("cameras") || !ptpip["cameras"].is_array()) return cameras;
  for (const nlohmann::json& c : ptpip["cameras"]) {
    if (!c.is_object() || !c.contains("host") || !c["host"].is_string()) continue;
    NetworkCameraSetting camera;
    camera.host = c["host"].get<std::string>();
    camera.origin = path;
    if (camera.host.empty()) continue;
    if (c.contains("port")) {
      // The range is tested at 64 bits before narrowing, since 65537 would otherwise turn into
      // port 1. Negative, fractional or quoted ports drop the camera.
      if (!c["port"].is_number_unsigned() || c["port"].get<uint64_t>() == 0 || c["port"].get<uint64_t>() > 65535) continue;
      camera.port = c["port"].get<uint16_t>();
    }
    cameras.push_back(std::move(camera));
  }
  return cameras;
}

}  // namespace ptpctl
