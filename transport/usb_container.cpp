#include "usb_container.h"

#include <cstring>

namespace brelm::usb {
namespace {

void PutU16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

uint16_t GetU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

uint32_t GetU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

size_t LargestOf(uint16_t type) { return type == kEventBlock ? kMaxEventSize : kMaxOperationSize; }

}  // namespace

void EncodeHeader(const ContainerHeader& header, uint8_t* out) {
  PutU32(out, header.length);
  PutU16(out + 4, header.type);
  PutU16(out + 6, header.code);
  PutU32(out + 8, header.transactionId);
}

ParseStatus DecodeHeader(const uint8_t* data, size_t size, ContainerHeader* out) {
  if (!data || size < kHeaderSize) return ParseStatus::kShort;
  out->length = GetU32(data);
  out->type = GetU16(data + 4);
  out->code = GetU16(data + 6);
  out->transactionId = GetU32(data + 8);
  return out->length < kHeaderSize ? ParseStatus::kBadLength : ParseStatus::kOk;
}

size_t EncodeOperation(const OperationContainer& op, uint8_t* out) {
  uint32_t count = op.paramCount < kMaxOperationParams ? op.paramCount : kMaxOperationParams;
  if (op.type == kEventBlock && count > kMaxEventParams) count = kMaxEventParams;
  ContainerHeader h;
  h.length = uint32_t(kHeaderSize + 4 * count);
  h.type = op.type;
  h.code = op.code;
  h.transactionId = op.transactionId;
  EncodeHeader(h, out);
  for (uint32_t i = 0; i < count; ++i) PutU32(out + kHeaderSize + 4 * i, op.params[i]);
  return h.length;
}

ParseStatus DecodeOperation(const uint8_t* data, size_t size, uint16_t expectedType,
                            OperationContainer* out) {
  ContainerHeader h;
  ParseStatus status = DecodeHeader(data, size, &h);
  if (status != ParseStatus::kOk) return status;
  if (h.type != expectedType) return ParseStatus::kWrongType;
  if (h.length > LargestOf(expectedType) || (h.length - kHeaderSize) % 4 != 0) {
    return ParseStatus::kBadLength;
  }
  if (h.length > size) return ParseStatus::kShort;
  *out = OperationContainer{};
  out->type = h.type;
  out->code = h.code;
  out->transactionId = h.transactionId;
  out->paramCount = uint32_t((h.length - kHeaderSize) / 4);
  for (uint32_t i = 0; i < out->paramCount; ++i) {
    out->params[i] = GetU32(data + kHeaderSize + 4 * i);
  }
  return ParseStatus::kOk;
}

ContainerHeader DataHeader(uint16_t code, uint32_t transactionId, uint64_t payloadSize) {
  ContainerHeader h;
  h.length = payloadSize < uint64_t(kUnknownLength) - kHeaderSize
                 ? uint32_t(payloadSize + kHeaderSize)
                 : kUnknownLength;
  h.type = kDataBlock;
  h.code = code;
  h.transactionId = transactionId;
  return h;
}

bool EventAssembler::Add(const uint8_t* data, size_t size, OperationContainer* out) {
  if (!data) return false;
  size_t room = sizeof buffer_ - have_;
  size_t take = size < room ? size : room;
  std::memcpy(buffer_ + have_, data, take);
  have_ += take;
  if (have_ < 4) return false;
  uint32_t length = GetU32(buffer_);
  if (length < kHeaderSize || length > kMaxEventSize) {
    have_ = 0;  // not an event we can frame; wait for the next one
    return false;
  }
  if (have_ < length) return false;
  ParseStatus status = DecodeOperation(buffer_, length, kEventBlock, out);
  have_ = 0;
  return status == ParseStatus::kOk;
}

}  // namespace brelm::usb
