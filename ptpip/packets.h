// PTP/IP packets: an 8-byte header (length including the header, type) and a
// type-specific body, all little-endian. Encoding and parsing only; no I/O.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ptpcore/ptp_operation.h"

namespace ptpip {

enum PacketType : uint32_t {
  kInitCommandRequest = 1,
  kInitCommandAck = 2,
  kInitEventRequest = 3,
  kInitEventAck = 4,
  kInitFail = 5,
  kOperationRequest = 6,
  kOperationResponse = 7,
  kEvent = 8,
  kStartData = 9,
  kData = 10,
  kCancel = 11,
  kEndData = 12,
  kProbeRequest = 13,
  kProbeResponse = 14,
};

inline constexpr uint16_t kDefaultPort = 15740;
inline constexpr uint32_t kHeaderSize = 8;
// Major version in the high half, minor in the low half.
inline constexpr uint32_t kProtocolVersion = 0x00010000;
// Every packet but the payload of Data and End Data is read whole; none of
// them needs more than this, so a larger claim is malformed.
inline constexpr uint32_t kMaxControlBody = 1024;
// Friendly names are cut to this many UTF-16 units when sent.
inline constexpr size_t kMaxNameUnits = 80;
// Start Data may announce an unknown length with all bits set.
inline constexpr uint64_t kUnknownDataLength = ~uint64_t{0};

// Data phase info of an Operation Request.
inline constexpr uint32_t kNoDataOrDataIn = 1;
inline constexpr uint32_t kDataOut = 2;

// Init Fail reasons.
inline constexpr uint32_t kFailRejectedInitiator = 1;
inline constexpr uint32_t kFailBusy = 2;
inline constexpr uint32_t kFailUnspecified = 3;

using Guid = std::array<uint8_t, 16>;

struct InitCommandRequest {
  Guid guid{};
  std::u16string name;
  uint32_t version = kProtocolVersion;
};

struct InitCommandAck {
  uint32_t connectionNumber = 0;
  Guid guid{};
  std::u16string name;
  uint32_t version = kProtocolVersion;
};

// Whole packets, header included.
std::vector<uint8_t> EncodeInitCommandRequest(const InitCommandRequest& p);
std::vector<uint8_t> EncodeInitCommandAck(const InitCommandAck& p);
std::vector<uint8_t> EncodeInitEventRequest(uint32_t connectionNumber);
std::vector<uint8_t> EncodeInitFail(uint32_t reason);
// dataPhase: kNoDataOrDataIn or kDataOut. The session id travels in no packet.
std::vector<uint8_t> EncodeOperationRequest(const ptpcore::OperationRequest& p,
                                            uint32_t dataPhase);
std::vector<uint8_t> EncodeOperationResponse(const ptpcore::OperationResponse& p);
std::vector<uint8_t> EncodeEvent(const ptpcore::Event& p);
std::vector<uint8_t> EncodeStartData(uint32_t transactionId, uint64_t totalLength);
std::vector<uint8_t> EncodeCancel(uint32_t transactionId);
// Type and transaction id only; no body.
std::vector<uint8_t> EncodeEmpty(PacketType type);
// The 12 bytes in front of a Data or End Data payload of payloadSize bytes.
std::array<uint8_t, 12> EncodeDataHeader(PacketType type, uint32_t transactionId,
                                         uint32_t payloadSize);

// Parsers take the body (what follows the header) and reject anything that
// does not have exactly the layout of the type.
bool ParseInitCommandRequest(const uint8_t* body, size_t size, InitCommandRequest* out);
bool ParseInitCommandAck(const uint8_t* body, size_t size, InitCommandAck* out);
bool ParseU32Body(const uint8_t* body, size_t size, uint32_t* out);  // Init Event Request, Init Fail, Cancel
bool ParseOperationRequest(const uint8_t* body, size_t size, ptpcore::OperationRequest* out,
                           uint32_t* dataPhase);
bool ParseOperationResponse(const uint8_t* body, size_t size, ptpcore::OperationResponse* out);
bool ParseEvent(const uint8_t* body, size_t size, ptpcore::Event* out);
bool ParseStartData(const uint8_t* body, size_t size, uint32_t* transactionId, uint64_t* total);

// UTF-8 to UTF-16 and back for friendly names (invalid input becomes '?').
std::u16string ToUtf16(const std::string& text);
std::string ToUtf8(const std::u16string& text);

// A GUID that the same text always gives: FNV-1a over its units, spread over
// 16 bytes; salt keeps GUIDs derived from different kinds of text apart.
Guid GuidFromText(std::u16string_view units, uint32_t salt);

}  // namespace ptpip
