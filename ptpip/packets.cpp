#include "packets.h"

#include "ptpcore/dataset_reader.h"
#include "ptpcore/dataset_writer.h"
#include "ptpcore/utf16.h"

namespace ptpip {
namespace {

// A control packet: its length and type, then the body. Control packets are
// far below the dataset writer's bound.
class Writer : public ptpcore::DatasetWriter {
 public:
  explicit Writer(PacketType type) {
    U32(0);  // length, patched in Done
    U32(type);
  }
  void Name(const std::u16string& name) {
    size_t n = name.size() < kMaxNameUnits ? name.size() : kMaxNameUnits;
    for (size_t i = 0; i < n; ++i) U16(name[i] ? uint16_t(name[i]) : uint16_t('?'));
    U16(0);
  }
  std::vector<uint8_t> Done() {
    const uint32_t n = uint32_t(size());
    for (int i = 0; i < 4; ++i) bytes()[size_t(i)] = uint8_t(n >> (8 * i));
    return Take();
  }
};

// A packet body's fields, each checked against what remains.
class Reader : public ptpcore::DatasetReader {
 public:
  using DatasetReader::DatasetReader;
  bool U16(uint16_t* v) { return Read(v); }
  bool U32(uint32_t* v) { return Read(v); }
  bool U64(uint64_t* v) { return Read(v); }
  bool Bytes(uint8_t* out, size_t n) { return Read(out, n); }
  // A NUL-terminated UTF-16LE string; the terminator must be there.
  bool Name(std::u16string* out) {
    out->clear();
    for (;;) {
      uint16_t u = 0;
      if (!U16(&u)) return false;
      if (u == 0) return true;
      out->push_back(char16_t(u));
    }
  }
  // Parameters fill what remains, in whole 32-bit words.
  bool Params(uint32_t* params, uint32_t max, uint32_t* count) {
    const size_t rest = remaining();
    if (rest % 4 || rest / 4 > max) return false;
    *count = uint32_t(rest / 4);
    for (uint32_t i = 0; i < *count; ++i) U32(&params[i]);
    return true;
  }
  bool AtEnd() const { return remaining() == 0; }
};

}  // namespace

std::vector<uint8_t> EncodeInitCommandRequest(const InitCommandRequest& p) {
  Writer w(kInitCommandRequest);
  w.Bytes(p.guid.data(), p.guid.size());
  w.Name(p.name);
  w.U32(p.version);
  return w.Done();
}

std::vector<uint8_t> EncodeInitCommandAck(const InitCommandAck& p) {
  Writer w(kInitCommandAck);
  w.U32(p.connectionNumber);
  w.Bytes(p.guid.data(), p.guid.size());
  w.Name(p.name);
  w.U32(p.version);
  return w.Done();
}

std::vector<uint8_t> EncodeInitEventRequest(uint32_t connectionNumber) {
  Writer w(kInitEventRequest);
  w.U32(connectionNumber);
  return w.Done();
}

std::vector<uint8_t> EncodeInitFail(uint32_t reason) {
  Writer w(kInitFail);
  w.U32(reason);
  return w.Done();
}

std::vector<uint8_t> EncodeOperationRequest(const ptpcore::OperationRequest& p,
                                            uint32_t dataPhase) {
  Writer w(kOperationRequest);
  w.U32(dataPhase);
  w.U16(p.code);
  w.U32(p.transactionId);
  for (uint32_t i = 0; i < ptpcore::CarriedParams(p.paramCount); ++i) w.U32(p.params[i]);
  return w.Done();
}

std::vector<uint8_t> EncodeOperationResponse(const ptpcore::OperationResponse& p) {
  Writer w(kOperationResponse);
  w.U16(p.code);
  w.U32(p.transactionId);
  for (uint32_t i = 0; i < ptpcore::CarriedParams(p.paramCount); ++i) w.U32(p.params[i]);
  return w.Done();
}

std::vector<uint8_t> EncodeEvent(const ptpcore::Event& p) {
  Writer w(kEvent);
  w.U16(p.code);
  w.U32(p.transactionId);
  const uint32_t count = ptpcore::CarriedParams(p.paramCount, ptpcore::kMaxEventParams);
  for (uint32_t i = 0; i < count; ++i) w.U32(p.params[i]);
  return w.Done();
}

std::vector<uint8_t> EncodeStartData(uint32_t transactionId, uint64_t totalLength) {
  Writer w(kStartData);
  w.U32(transactionId);
  w.U64(totalLength);
  return w.Done();
}

std::vector<uint8_t> EncodeCancel(uint32_t transactionId) {
  Writer w(kCancel);
  w.U32(transactionId);
  return w.Done();
}

std::vector<uint8_t> EncodeEmpty(PacketType type) { return Writer(type).Done(); }

std::array<uint8_t, 12> EncodeDataHeader(PacketType type, uint32_t transactionId,
                                         uint32_t payloadSize) {
  std::array<uint8_t, 12> h{};
  uint32_t words[3] = {payloadSize + 12, type, transactionId};
  for (int w = 0; w < 3; ++w)
    for (int i = 0; i < 4; ++i) h[size_t(4 * w + i)] = uint8_t(words[w] >> (8 * i));
  return h;
}

bool ParseInitCommandRequest(const uint8_t* body, size_t size, InitCommandRequest* out) {
  Reader r(body, size);
  return r.Bytes(out->guid.data(), out->guid.size()) && r.Name(&out->name) &&
         r.U32(&out->version) && r.AtEnd();
}

bool ParseInitCommandAck(const uint8_t* body, size_t size, InitCommandAck* out) {
  Reader r(body, size);
  return r.U32(&out->connectionNumber) && r.Bytes(out->guid.data(), out->guid.size()) &&
         r.Name(&out->name) && r.U32(&out->version) && r.AtEnd();
}

bool ParseU32Body(const uint8_t* body, size_t size, uint32_t* out) {
  Reader r(body, size);
  return r.U32(out) && r.AtEnd();
}

bool ParseOperationRequest(const uint8_t* body, size_t size, ptpcore::OperationRequest* out,
                           uint32_t* dataPhase) {
  Reader r(body, size);
  return r.U32(dataPhase) && r.U16(&out->code) && r.U32(&out->transactionId) &&
         r.Params(out->params, ptpcore::kMaxOperationParams, &out->paramCount);
}

bool ParseOperationResponse(const uint8_t* body, size_t size, ptpcore::OperationResponse* out) {
  Reader r(body, size);
  return r.U16(&out->code) && r.U32(&out->transactionId) &&
         r.Params(out->params, ptpcore::kMaxOperationParams, &out->paramCount);
}

bool ParseEvent(const uint8_t* body, size_t size, ptpcore::Event* out) {
  Reader r(body, size);
  return r.U16(&out->code) && r.U32(&out->transactionId) &&
         r.Params(out->params, ptpcore::kMaxEventParams, &out->paramCount);
}

bool ParseStartData(const uint8_t* body, size_t size, uint32_t* transactionId, uint64_t* total) {
  Reader r(body, size);
  return r.U32(transactionId) && r.U64(total) && r.AtEnd();
}

std::u16string ToUtf16(const std::string& text) { return ptpcore::Utf8ToUtf16(text, U'?'); }

std::string ToUtf8(const std::u16string& text) { return ptpcore::Utf16ToUtf8(text, U'?'); }

Guid GuidFromText(std::u16string_view units, uint32_t salt) {
  Guid g{};
  uint64_t h = 0xcbf29ce484222325ull;
  for (int round = 0; round < 2; ++round) {
    for (char16_t c : units) {
      h ^= uint64_t(c);
      h *= 0x100000001b3ull;
    }
    h ^= uint64_t(round) + salt;
    h *= 0x100000001b3ull;
    for (int i = 0; i < 8; ++i) g[size_t(round * 8 + i)] = uint8_t(h >> (8 * i));
  }
  return g;
}

}  // namespace ptpip
