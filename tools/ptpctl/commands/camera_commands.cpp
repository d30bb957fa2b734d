// list: the attached cameras; summary: what the chosen one says about itself.
#include <iostream>

#include "core/command_context.h"
#include "commands/commands.h"
#include "text/output.h"
#include "text/property_names.h"
#include "text/ptp_names.h"

namespace ptpctl {
namespace {

nlohmann::json CodeList(const std::vector<uint16_t>& codes, std::string (*name)(uint16_t)) {
  nlohmann::json out = nlohmann::json::array();
  for (uint16_t c : codes) out.push_back({{"code", Hex16(c)}, {"name", name(c)}});
  return out;
}

// Named as props and get-prop name them.
std::string PropertyCodeName(uint16_t code) { return PropertyName(code); }

std::string Joined(const std::vector<uint16_t>& codes, std::string (*name)(uint16_t)) {
  std::string out;
  for (uint16_t c : codes) out += (out.empty() ? "" : ", ") + name(c);
  return out.empty() ? "none" : out;
}

// The named operations, then how many vendor ones there are besides.
std::string Operations(const std::vector<uint16_t>& codes) {
  std::vector<uint16_t> named;
  size_t vendor = 0;
  for (uint16_t c : codes) {
    // Unnamed vendor operations are only counted.
    if ((c & 0x8000) && OperationName(c) == Hex16(c)) ++vendor;
    else named.push_back(c);
  }
  std::string out = std::to_string(codes.size()) + ": " + Joined(named, OperationName);
  if (vendor) out += "; and " + std::to_string(vendor) + " vendor operations (--json lists them)";
  return out;
}

void RunList() {
  CommandContext& ctx = Context();
  const std::vector<ListedCamera>& cameras = ctx.Cameras();
  if (ctx.options.json) {
    nlohmann::json list = nlohmann::json::array();
    for (size_t i = 0; i < cameras.size(); ++i) {
      list.push_back({{"index", i}, {"name", cameras[i].name}, {"devicePath", cameras[i].devicePath},
                      {"modelType", cameras[i].camera.entry.modelType}});
    }
    PrintJson({{"cameras", list}});
    return;
  }
  if (cameras.empty()) {
    std::cout << "No camera found. (--virtual uses the built-in virtual camera.)\n";
    return;
  }
  for (size_t i = 0; i < cameras.size(); ++i) {
    std::cout << i << "  " << Printable(cameras[i].name);
    if (!cameras[i].devicePath.empty()) std::cout << "  (" << Printable(cameras[i].devicePath) << ")";
    std::cout << '\n';
  }
}

void RunSummary() {
  CommandContext& ctx = Context();
  const ListedCamera& camera = ctx.Camera();
  sdk::Session& session = ctx.OpenSession();
  const sdk::DeviceInfo& info = ctx.Info();
  std::vector<sdk::StorageInfo> storages;
  for (uint32_t id : Take(session.StorageIds(), "listing the camera's storages")) storages.push_back(Take(session.GetStorageInfo(id), "reading storage " + std::to_string(id) + "'s information"));

  if (ctx.options.json) {
    nlohmann::json s = nlohmann::json::array();
    for (const sdk::StorageInfo& st : storages) {
      const sdk::StorageInfo& r = st;
      s.push_back({{"id", Hex32(st.id)},
                   {"type", StorageTypeName(r.type)},
                   {"filesystem", FilesystemTypeName(r.filesystem)},
                   {"access", AccessCapabilityName(r.access)},
                   {"capacityBytes", uint64_t(r.maxCapacity)},
                   {"freeBytes", uint64_t(r.freeBytes)},
                   {"freeImages", uint32_t(r.freeImages)},
                   {"description", st.description},
                   {"volumeLabel", st.volumeLabel}});
    }
    PrintJson({{"camera", {{"name", camera.name}, {"devicePath", camera.devicePath}}},
               {"deviceInfo",
                {{"manufacturer", info.manufacturer},
                 {"model", info.model},
                 {"deviceVersion", info.deviceVersion},
                 {"serialNumber", info.serialNumber},
                 {"standardVersion", info.standardVersion},
                 {"vendorExtension",
                  {{"id", Hex32(info.vendorExtensionId)},
                   {"version", info.vendorExtensionVersion},
                   {"description", info.vendorExtensionDesc}}},
                 {"functionalMode", FunctionalModeName(info.functionalMode)},
                 {"operations", CodeList(info.operations, OperationName)},
                 {"events", CodeList(info.events, EventName)},
                 {"properties", CodeList(info.properties, PropertyCodeName)},
                 {"captureFormats", CodeList(info.captureFormats, FormatName)},
                 {"imageFormats", CodeList(info.imageFormats, FormatName)}}},
               {"storages", s}});
    return;
  }
  std::cout << "Camera:         " << Printable(info.manufacturer) << ' ' << Printable(info.model) << '\n'
            << "Version:        " << Printable(info.deviceVersion) << '\n'
            << "Serial number:  " << Printable(info.serialNumber) << '\n'
            << "PTP version:    " << info.standardVersion / 100 << '.' << info.standardVersion % 100 << '\n'
            << "Vendor extension: " << Hex32(info.vendorExtensionId) << " version "
            << info.vendorExtensionVersion;
  if (!info.vendorExtensionDesc.empty()) std::cout << " (" << Printable(info.vendorExtensionDesc) << ")";
  std::cout << '\n'
            << "Mode:           " << FunctionalModeName(info.functionalMode) << '\n'
            << "Operations:     " << Operations(info.operations) << '\n'
            << "Events:         " << Joined(info.events, EventName) << '\n'
            << "Properties:     " << info.properties.size() << " (see ptpctl props)\n"
            << "Capture formats: " << Joined(info.captureFormats, FormatName) << '\n'
            << "Image formats:  " << Joined(info.imageFormats, FormatName) << '\n';
  std::cout << "Storages:       " << storages.size() << '\n';
  for (const sdk::StorageInfo& st : storages) {
    const sdk::StorageInfo& r = st;
    const uint64_t capacity = r.maxCapacity;
    const uint64_t free = r.freeBytes;
    std::cout << "  " << Hex32(st.id) << "  " << Printable(st.description.empty() ? st.volumeLabel : st.description)
              << '\n'
              << "    " << StorageTypeName(r.type) << ", " << FilesystemTypeName(r.filesystem)
              << ", " << AccessCapabilityName(r.access) << '\n'
              << "    capacity " << HumanSize(capacity) << ", free " << HumanSize(free);
    if (capacity) std::cout << " (" << (free * 100 / capacity) << "%)";
    if (r.freeImages != 0xFFFFFFFF) std::cout << ", room for " << r.freeImages << " images";
    std::cout << '\n';
  }
}

}  // namespace

void AddCameraCommands(CLI::App& app) {
  app.add_subcommand("list", "List the attached cameras (index, name, device path)")
      ->footer("Examples:\n  ptpctl list\n  ptpctl --virtual --json list")
      ->callback(RunList);
  app.add_subcommand("summary",
                     "Show the camera's sdk::DeviceInfo and its storages with capacity and free space")
      ->footer("Examples:\n  ptpctl summary\n  ptpctl --camera 1 --json summary")
      ->callback(RunSummary);
}

}  // namespace ptpctl
