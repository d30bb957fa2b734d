// The generic container of PTP over USB: every command, data phase,
// response and event travels in one. Pure framing, no I/O, so both the link
// and its tests use it as is.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ptpcore/ptp_operation.h"

namespace brelm::usb {

enum ContainerType : uint16_t {
  kCommandBlock = 1,
  kDataBlock = 2,
  kResponseBlock = 3,
  kEventBlock = 4,
};

// length u32, type u16, code u16, transaction id u32; little-endian.
inline constexpr size_t kHeaderSize = 12;
using ptpcore::kMaxEventParams;
using ptpcore::kMaxOperationParams;
// Commands and responses carry at most five parameters, events three.
inline constexpr size_t kMaxOperationSize = kHeaderSize + 4 * kMaxOperationParams;
inline constexpr size_t kMaxEventSize = kHeaderSize + 4 * kMaxEventParams;
// A data container whose length field holds this does not state its size;
// the phase ends with a short packet.
inline constexpr uint32_t kUnknownLength = 0xFFFFFFFF;

struct ContainerHeader {
  uint32_t length = 0;
  uint16_t type = 0;
  uint16_t code = 0;
  uint32_t transactionId = 0;
};

// A command, response or event and its parameters.
struct OperationContainer {
  uint16_t type = 0;
  uint16_t code = 0;
  uint32_t transactionId = 0;
  uint32_t params[kMaxOperationParams] = {};
  uint32_t paramCount = 0;
};

enum class ParseStatus {
  kOk,
  kShort,      // fewer bytes than a header, or than the length field claims
  kBadLength,  // a length below the header, above what the type allows, or not whole parameters
  kWrongType,  // a container of another type than the one expected
};

// Writes the header of any container into out (12 bytes).
void EncodeHeader(const ContainerHeader& header, uint8_t* out);
// Reads a header; kShort below 12 bytes, kBadLength for a length below 12.
ParseStatus DecodeHeader(const uint8_t* data, size_t size, ContainerHeader* out);

// A command (or, for a responder, a response or event) with up to five
// parameters, more are dropped. out holds kMaxOperationSize bytes; returns the
// bytes written.
size_t EncodeOperation(const OperationContainer& op, uint8_t* out);

// Parses a container of the expected type (command, response or event) from
// the bytes of one transfer. The length field decides how much is read: it
// must lie between the header and the type's largest size, cover whole
// parameters and not exceed size. Bytes past it are ignored.
ParseStatus DecodeOperation(const uint8_t* data, size_t size, uint16_t expectedType,
                            OperationContainer* out);

// The header of a data phase with payloadSize bytes behind it; a payload too
// large for the length field gets kUnknownLength.
ContainerHeader DataHeader(uint16_t code, uint32_t transactionId, uint64_t payloadSize);

// Collects an event that may arrive in several interrupt packets.
class EventAssembler {
 public:
  // Adds the bytes of one transfer. Returns true when an event is complete
  // and stored in *out; a malformed container is dropped whole.
  bool Add(const uint8_t* data, size_t size, OperationContainer* out);
  bool Pending() const { return have_ > 0; }
  void Reset() { have_ = 0; }

 private:
  uint8_t buffer_[kMaxEventSize] = {};
  size_t have_ = 0;
};

}  // namespace brelm::usb
