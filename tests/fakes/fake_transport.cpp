// A scriptable transport: records every call and answers from a script, with
// a small built-in property camera so that sessions open by default.
#include <cstdio>
#include <cstring>

#include "fakes/fake_export.h"
#include "fakes/fake_transport.h"


namespace fake {
namespace {

Transport& Instance() {
  // Never destroyed: the library may call in while the process exits.
  static Transport* transport = [] {
    auto* t = new Transport;
    t->Reset();
    return t;
  }();
  return *transport;
}

std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", v);
  return text;
}

Reply PropertyReply(Transport& t, const Command& command) {
  Reply reply;
  const uint16_t code = static_cast<uint16_t>(command.header.params[0]);
  auto it = t.properties.find(code);
  if (it == t.properties.end()) {
    reply.responseCode = 0x200A;  // DevicePropNotSupported
    reply.result = 0x200A;
    return reply;
  }
  Property& property = it->second;
  switch (command.header.opcode) {
    case 0x1014:
      PutU16(reply.data, code);
      PutU16(reply.data, property.dataType);
      PutU8(reply.data, 1);
      reply.data.insert(reply.data.end(), property.value.begin(), property.value.end());
      reply.data.insert(reply.data.end(), property.value.begin(), property.value.end());
      PutU8(reply.data, property.formFlag);
      reply.data.insert(reply.data.end(), property.form.begin(), property.form.end());
      break;
    case 0x1015:
      reply.data = property.value;
      break;
    case 0x1016:
      property.value = command.data;
      break;
  }
  return reply;
}

}  // namespace

namespace {

int32_t Extended(const char* name, uint32_t device, std::initializer_list<uintptr_t> args) {
  Transport& t = Instance();
  std::lock_guard guard(t.mutex);
  std::string line = std::string(name) + " " + Hex(device);
  for (uintptr_t a : args) {
    line += ' ';
    line += Hex(static_cast<uint32_t>(a));
  }
  t.calls.push_back(line);
  if (t.onExtended) t.onExtended(name, args.begin(), static_cast<int>(args.size()));
  auto it = t.extendedResults.find(name);
  return it == t.extendedResults.end() ? 0 : it->second;
}

}  // namespace
}  // namespace fake

using fake::Instance;

FAKE_EXPORT fake::Transport* FakeTransportInstance() { return &Instance(); }

FAKE_EXPORT int32_t PTPCLASS_STDCALL BRGetCameraModels(uint32_t* count, ptpclass::CameraModelEntry*** entries) {
  fake::Transport& t = Instance();
  std::lock_guard guard(t.mutex);
  t.calls.push_back("BRGetCameraModels");
  if (t.listResult != 0) return t.listResult;
  static std::vector<ptpclass::CameraModelEntry*> pointers;
  pointers.clear();
  for (auto& entry : t.cameras) pointers.push_back(&entry);
  *count = static_cast<uint32_t>(pointers.size());
  *entries = pointers.data();
  return 0;
}

FAKE_EXPORT int32_t PTPCLASS_STDCALL BROpenSession(const ptpclass::CameraModelEntry* entry,
                                  ptpclass::TransportEventFn event, void* context,
                                  uint32_t* deviceHandle) {
  fake::Transport& t = Instance();
  std::lock_guard guard(t.mutex);
  t.calls.push_back(std::string("BROpenSession ") + entry->name);
  if (t.openResult != 0) return t.openResult;
  const uint32_t handle = t.nextHandle++;
  t.sessions[handle] = {event, context, true};
  *deviceHandle = handle;
  return 0;
}

FAKE_EXPORT int32_t PTPCLASS_STDCALL BRCloseSession(uint32_t device) {
  fake::Transport& t = Instance();
  std::lock_guard guard(t.mutex);
  t.calls.push_back("BRCloseSession " + fake::Hex(device));
  if (t.closeResult != 0) return t.closeResult;
  t.sessions[device].open = false;
  return 0;
}

FAKE_EXPORT int32_t PTPCLASS_STDCALL BRSendCommand(uint32_t device, ptpclass::PtpCommandBlock* command,
                                  uint32_t commandSize, ptpclass::PtpResponseBlock* response,
                                  uint32_t responseCapacity, uint32_t* received) {
  fake::Transport& t = Instance();
  std::unique_lock guard(t.mutex);
  if (t.commands.size() >= t.commandLimit) return -1;
  fake::Command recorded;
  recorded.device = device;
  ptpclass::PtpCommandBlock wire;
  std::memcpy(&wire, command, sizeof wire);
  recorded.header = fake::CommandHeader::From(wire);
  recorded.commandSize = commandSize;
  recorded.responseCapacity = responseCapacity;
  for (uint32_t i = wire.paramCount; i < 5 && recorded.staleByte.empty(); ++i) {
    if (recorded.header.params[i] != 0) recorded.staleByte = "command param " + std::to_string(i);
  }
  const auto* incoming = reinterpret_cast<const uint8_t*>(response);
  for (uint32_t at = 0; at < responseCapacity && recorded.staleByte.empty(); ++at) {
    if (incoming[at] != 0) recorded.staleByte = "response byte " + std::to_string(at);
  }
  if (commandSize > ptpclass::kCommandHeaderSize) {
    const auto* data = reinterpret_cast<const uint8_t*>(command) + ptpclass::kCommandHeaderSize;
    recorded.data.assign(data, data + (commandSize - ptpclass::kCommandHeaderSize));
  }
  t.commands.push_back(recorded);

  fake::Reply reply;
  if (!t.queue.empty()) {
    reply = t.queue.front();
    t.queue.pop_front();
  } else if (auto it = t.handlers.find(recorded.header.opcode); it != t.handlers.end()) {
    fake::Handler handler = it->second;
    guard.unlock();
    reply = handler(recorded);
    guard.lock();
  } else if (recorded.header.opcode == 0x1014 || recorded.header.opcode == 0x1015 ||
             recorded.header.opcode == 0x1016) {
    reply = fake::PropertyReply(t, recorded);
  }

  if (responseCapacity < ptpclass::kResponseHeaderSize) return -1;
  ptpclass::PtpResponseBlock header{};
  header.responseCode = reply.responseCode;
  header.sessionId = recorded.header.sessionId;
  header.transactionId = recorded.header.transactionId;
  std::memcpy(header.params, reply.params, sizeof header.params);
  std::memcpy(response, &header, sizeof header);
  size_t n = reply.data.size();
  if (n > responseCapacity - ptpclass::kResponseHeaderSize) {
    n = responseCapacity - ptpclass::kResponseHeaderSize;
  }
  if (n > 0) {
    std::memcpy(reinterpret_cast<uint8_t*>(response) + ptpclass::kResponseHeaderSize,
                reply.data.data(), n);
  }
  *received = reply.received ? *reply.received
                             : static_cast<uint32_t>(ptpclass::kResponseHeaderSize + n);
  return reply.result;
}

FAKE_EXPORT int32_t PTPCLASS_STDCALL GetObjectListStatus(uint32_t device, uintptr_t value) {
  return fake::Extended("GetObjectListStatus", device, {value});
}
FAKE_EXPORT int32_t PTPCLASS_STDCALL RebuildObjectList(uint32_t device, uintptr_t value) {
  return fake::Extended("RebuildObjectList", device, {value});
}
FAKE_EXPORT int32_t PTPCLASS_STDCALL KTReadSetting(uint32_t device, uint32_t settingId, void* buffer) {
  const int32_t result = fake::Extended("KTReadSetting", device, {settingId});
  fake::Transport& t = Instance();
  std::lock_guard guard(t.mutex);
  if (result == 0 && settingId == 9 && buffer != nullptr) {
    std::memcpy(buffer, t.settingsBlock.data(), t.settingsBlock.size());
  }
  return result;
}
FAKE_EXPORT int32_t PTPCLASS_STDCALL KTWriteSetting(uint32_t device, uint32_t settingId, const void*) {
  return fake::Extended("KTWriteSetting", device, {settingId});
}
FAKE_EXPORT int32_t PTPCLASS_STDCALL KTReleaseControlEx(uint32_t device, uintptr_t a2, uintptr_t a3,
                                       uintptr_t a4, uintptr_t a5, uintptr_t a6) {
  const int32_t result = fake::Extended("KTReleaseControlEx", device, {a2, a3, a4, a5, a6});
  fake::Transport& t = Instance();
  std::lock_guard guard(t.mutex);
  if (result == 0 && a2 == 10 && a6 != 0) {
    std::memcpy(reinterpret_cast<void*>(a6), t.releaseControlBlock.data(), 48);
  }
  return result;
}
FAKE_EXPORT int32_t PTPCLASS_STDCALL KTReleaseControlGetReleasedData(uint32_t device, uintptr_t a2, uintptr_t a3,
                                                    uintptr_t a4) {
  return fake::Extended("KTReleaseControlGetReleasedData", device, {a2, a3, a4});
}
FAKE_EXPORT int32_t PTPCLASS_STDCALL KTReleaseControlGetViewFinderData(uint32_t device, uintptr_t a2) {
  return fake::Extended("KTReleaseControlGetViewFinderData", device, {a2});
}
FAKE_EXPORT int32_t PTPCLASS_STDCALL KTGetFunctionMapNum(uint32_t device, uint32_t* count) {
  const int32_t result = fake::Extended("KTGetFunctionMapNum", device, {});
  if (result == 0 && count != nullptr) *count = Instance().functionMapCount;
  return result;
}
FAKE_EXPORT int32_t PTPCLASS_STDCALL KTPutFile(uint32_t device, uintptr_t a2, uintptr_t a3) {
  return fake::Extended("KTPutFile", device, {a2, a3});
}
FAKE_EXPORT int32_t PTPCLASS_STDCALL KTPutFileEx(uint32_t device, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                                uintptr_t a5) {
  return fake::Extended("KTPutFileEx", device, {a2, a3, a4, a5});
}
#ifndef FAKE_TRANSPORT_WITHOUT_CREATEDIR
FAKE_EXPORT int32_t PTPCLASS_STDCALL KTCreateDir(uint32_t device, uintptr_t a2) {
  return fake::Extended("KTCreateDir", device, {a2});
}
#endif
