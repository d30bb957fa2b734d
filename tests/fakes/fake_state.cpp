// The fake transport's state methods, linked into the fake and into the tests
// (both act on the one instance the fake owns).
#include <cstdio>

#include "fakes/fake_camera_data.h"
#include "fakes/fake_transport.h"

namespace fake {

void Transport::Reset() {
  std::lock_guard guard(mutex);
  cameras = {MakeEntry("FakeCam", "usb\\0001")};
  listResult = openResult = closeResult = 0;
  handlers.clear();
  queue.clear();
  properties.clear();
  SetU32Property(0xD02E, 0x100000);
  SetU32Property(0xD02F, 0x100000);
  SetModelString("");
  SetU32Property(0xD030, 0x00100000);
  extendedResults.clear();
  settingsBlock.assign(816, 0);
  settingsBlock[652] = 40;
  releaseControlBlock.assign(48, 0);
  functionMapCount = 40;
  onExtended = nullptr;
  commandLimit = SIZE_MAX;
  commands.clear();
  calls.clear();
}

std::vector<std::string> Transport::StaleBlocks() {
  std::lock_guard guard(mutex);
  std::vector<std::string> stale;
  for (const Command& c : commands) {
    if (c.staleByte.empty()) continue;
    char opcode[8];
    std::snprintf(opcode, sizeof opcode, "0x%04X", c.header.opcode);
    stale.push_back(std::string("opcode ") + opcode + ": " + c.staleByte);
  }
  return stale;
}

std::vector<uint16_t> Transport::Opcodes() {
  std::lock_guard guard(mutex);
  std::vector<uint16_t> codes;
  for (const Command& c : commands) codes.push_back(c.header.opcode);
  return codes;
}

void Transport::SetU32Property(uint16_t code, uint32_t value) {
  Property property;
  property.dataType = 0x0006;
  PutU32(property.value, value);
  std::lock_guard guard(mutex);
  properties[code] = property;
}

void Transport::SetModelString(const std::string& model) {
  Property property;
  property.dataType = 0xFFFF;
  PutString(property.value, model);
  std::lock_guard guard(mutex);
  properties[0xD032] = property;
}

int32_t Transport::RaiseEvent(uint32_t device, uint32_t flags, uint32_t value1,
                              uint32_t value2) {
  Session session;
  {
    std::lock_guard guard(mutex);
    auto it = sessions.find(device);
    if (it == sessions.end() || !it->second.open) return -1;
    session = it->second;
  }
  return session.event(flags, value1, value2, session.context);
}

void CameraData::Reset() {
  std::lock_guard guard(mutex);
  descriptors.clear();
  values.clear();
  enumResult = 0;
  failFill = 0;
  calls.clear();
  dependencyLists.clear();
  enumArgs.clear();
}

}  // namespace fake
