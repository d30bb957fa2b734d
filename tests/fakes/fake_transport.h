// Control surface of the scriptable fake transport (built as Brelm.so into the
// test environments). Tests reach the instance that the library loaded with
// LibraryUnderTest::transport().
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ptpclass/records.h"
#include "ptpclass/transport.h"

namespace fake {

// One BRSendCommand as the library made it.
// The command header, unpacked: tests compare its fields through references,
// which must not point into a packed record.
struct CommandHeader {
  uint16_t opcode = 0;
  uint32_t sessionId = 0;
  uint32_t transactionId = 0;
  uint32_t params[5] = {};
  uint32_t paramCount = 0;
  uint32_t nextPhase = 0;
  static CommandHeader From(const ptpclass::PtpCommandBlock& wire) {
    CommandHeader h;
    h.opcode = wire.opcode;
    h.sessionId = wire.sessionId;
    h.transactionId = wire.transactionId;
    for (int i = 0; i < 5; ++i) h.params[i] = wire.params[i];
    h.paramCount = wire.paramCount;
    h.nextPhase = wire.nextPhase;
    return h;
  }
};

struct Command {
  uint32_t device = 0;
  CommandHeader header{};
  std::vector<uint8_t> data;  // the outgoing data (commandSize - 38 bytes)
  uint32_t commandSize = 0;
  uint32_t responseCapacity = 0;
  // The first byte the library left unset as the blocks arrived: an unused
  // command parameter ("command param 3") or a response byte up to the
  // capacity ("response byte 40"); empty when both came zeroed.
  std::string staleByte;
};

// What the fake answers to one command.
struct Reply {
  int32_t result = 0;
  uint16_t responseCode = 0x2001;
  uint32_t params[5] = {};
  std::vector<uint8_t> data;  // incoming data, cut at the capacity
  // Overrides the received count the fake reports (to lie about it).
  std::optional<uint32_t> received;
};

using Handler = std::function<Reply(const Command&)>;

// A property the fake camera answers 0x1014/0x1015/0x1016 for.
struct Property {
  uint16_t dataType = 0x0006;
  std::vector<uint8_t> value;  // wire form
  uint8_t formFlag = 0;
  std::vector<uint8_t> form;   // wire form of the form part, after the flag
};

struct Transport {
  std::recursive_mutex mutex;

  // ---- results and switches ----
  std::vector<ptpclass::CameraModelEntry> cameras;  // listed by BRGetCameraModels
  int32_t listResult = 0;
  int32_t openResult = 0;
  int32_t closeResult = 0;
  uint32_t nextHandle = 0x100;

  // ---- transactions ----
  // Replies by opcode; a queued reply (front first) wins over the handler.
  std::map<uint16_t, Handler> handlers;
  std::deque<Reply> queue;
  // Properties answered when no handler or queued reply claims the opcode.
  std::map<uint16_t, Property> properties;

  // ---- extended functions: results; the arguments are logged in calls ----
  std::map<std::string, int32_t> extendedResults;       // by function name
  std::vector<uint8_t> settingsBlock;                   // KTReadSetting(9) copies this
  std::vector<uint8_t> releaseControlBlock;             // KTReleaseControlEx(10) fills 48 bytes
  uint32_t functionMapCount = 40;
  std::function<void(const char*, const uintptr_t*, int)> onExtended;  // optional hook

  // Commands past this many since Reset fail at once (result -1): keeps a
  // run against a hostile camera short whatever sizes it announces.
  size_t commandLimit = SIZE_MAX;

  // ---- records ----
  std::vector<Command> commands;
  std::vector<std::string> calls;  // "BROpenSession", "BRCloseSession 256", ...

  // ---- events ----
  struct Session {
    ptpclass::TransportEventFn event = nullptr;
    void* context = nullptr;
    bool open = false;
  };
  std::map<uint32_t, Session> sessions;

  // Calls the session's event function on this thread; its result, or -1.
  int32_t RaiseEvent(uint32_t device, uint32_t flags, uint32_t value1, uint32_t value2);
  // Back to the defaults: one camera "FakeCam" (path "usb\\0001"), the
  // properties the library reads at open, no handlers, empty logs.
  void Reset();
  // Opcodes of the recorded commands, in order.
  std::vector<uint16_t> Opcodes();
  // "opcode 0x1008: response byte 40" for each recorded command whose blocks
  // did not arrive zeroed.
  std::vector<std::string> StaleBlocks();
  // Sets a u32 property with no form (e.g. 0xD02E).
  void SetU32Property(uint16_t code, uint32_t value);
  // Sets the 0xD032 model string.
  void SetModelString(const std::string& model);
};

// Helpers to build wire data in tests.
void PutU8(std::vector<uint8_t>& out, uint8_t v);
void PutU16(std::vector<uint8_t>& out, uint16_t v);
void PutU32(std::vector<uint8_t>& out, uint32_t v);
void PutU64(std::vector<uint8_t>& out, uint64_t v);
// A PTP string: count of UTF-16 units including the NUL (0 for ""), then the units.
void PutString(std::vector<uint8_t>& out, const std::string& ascii);
// UTF-16 code units, little-endian, with no count and no terminator added.
std::vector<uint8_t> Utf16Units(const std::u16string& text);
// A CameraModelEntry with an inline UTF-16 path.
ptpclass::CameraModelEntry MakeEntry(const std::string& name, const std::string& path,
                                     uint32_t modelType = 0);

}  // namespace fake

// Exported by the fake transport; the test resolves it by name.
extern "C" fake::Transport* FakeTransportInstance();
