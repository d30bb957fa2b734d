// One PTP operation as every layer passes it: the initiator's request, the
// responder's response and the camera's events. The transport's links, the
// virtual camera and PTP/IP all take these as they are, so a command keeps
// one shape from the caller to the camera and back; only the wire framing
// (PTP/IP packets, USB containers) has a layout of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace ptpcore {

// What a command or response container carries at most; events carry three.
inline constexpr uint32_t kMaxOperationParams = 5;
inline constexpr uint32_t kMaxEventParams = 3;

struct OperationRequest {
  uint16_t code = 0;
  uint32_t sessionId = 0;  // as the initiator opened it; no container carries it
  uint32_t transactionId = 0;
  uint32_t params[kMaxOperationParams] = {};
  uint32_t paramCount = 0;  // as set by a caller, it may claim more than the array holds
};

struct OperationResponse {
  uint16_t code = 0;
  uint32_t transactionId = 0;
  uint32_t params[kMaxOperationParams] = {};
  uint32_t paramCount = 0;
};

struct Event {
  uint16_t code = 0;
  uint32_t transactionId = 0;
  uint32_t params[kMaxEventParams] = {};
  uint32_t paramCount = 0;
};

// A request as an initiator sends it, with its data phase to the camera.
struct Command : OperationRequest {
  const uint8_t* outData = nullptr;  // read when hasOutData; may be null for an empty phase
  size_t outSize = 0;
  bool hasOutData = false;
};

// The response as an initiator receives it, with what came of the camera's
// data phase: its whole size, and how much of it fitted the caller's buffer.
struct Reply : OperationResponse {
  uint64_t dataSize = 0;
  size_t stored = 0;
};

// The parameter count a container can carry, whatever paramCount claims.
inline uint32_t CarriedParams(uint32_t paramCount, uint32_t max = kMaxOperationParams) {
  return paramCount < max ? paramCount : max;
}

// The request with its count bounded and the parameters past it zero, so a
// handler may read any of the five.
OperationRequest Bounded(const OperationRequest& request);

// A response with the given code and parameters (those past five dropped).
OperationResponse MakeResponse(uint16_t code, std::initializer_list<uint32_t> params = {});

}  // namespace ptpcore
