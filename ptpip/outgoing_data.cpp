#include "outgoing_data.h"

#include <array>

namespace ptpip {
namespace {

// Payload per Data packet: large enough that headers cost nothing, small
// enough that a cancel or probe waits little between pieces.
constexpr uint64_t kPiece = 1u << 20;

size_t PieceAt(uint64_t size, uint64_t sent) {
  return size_t(size - sent < kPiece ? size - sent : kPiece);
}

DataOutcome SendFromMemory(Channel& channel, uint32_t id, const uint8_t* bytes, uint64_t size) {
  std::vector<uint8_t> start = EncodeStartData(id, size);
  std::vector<std::array<uint8_t, 12>> headers;
  headers.reserve(size_t(size / kPiece) + 1);
  std::vector<host::IoSlice> v{{start.data(), start.size()}};
  uint64_t sent = 0;
  do {
    size_t n = PieceAt(size, sent);
    headers.push_back(EncodeDataHeader(sent + n == size ? kEndData : kData, id, uint32_t(n)));
    v.push_back({headers.back().data(), headers.back().size()});
    if (n) v.push_back({const_cast<uint8_t*>(bytes + sent), n});
    sent += n;
  } while (sent < size);
  // The response follows at once and goes with the last segment.
  return channel.Send(v.data(), int(v.size()), true) == IoStatus::kOk ? DataOutcome::kSent
                                                                      : DataOutcome::kFailed;
}

}  // namespace

DataOutcome SendDataPhase(Channel& channel, uint32_t id, virtualcam::DataProducer& data,
                          std::vector<uint8_t>& buffer,
                          const std::function<PieceCheck()>& betweenPieces) {
  const uint64_t size = data.Size();
  // Bounded so that the vectors stay far below the kernel's limit.
  const uint8_t* bytes = data.Bytes();
  if (bytes && size <= 256 * kPiece) return SendFromMemory(channel, id, bytes, size);
  uint64_t fileOffset = 0;
  const int file = data.FileDescriptor(&fileOffset);
  if (channel.Send(EncodeStartData(id, size), true) != IoStatus::kOk) return DataOutcome::kFailed;
  if (file < 0 && buffer.size() < kPiece) buffer.resize(kPiece);
  uint64_t sent = 0;
  for (;;) {
    const size_t want = PieceAt(size, sent);
    size_t got = 0;
    if (file < 0) {
      while (got < want) {
        size_t n = data.Read(buffer.data() + got, want - got);
        if (n == 0) break;
        got += n;
      }
      // The camera's storage failed mid-object. The data phase has no way
      // to say so, and padding would hand over corrupt data as good: close.
      if (got < want) return DataOutcome::kFailed;
    }
    switch (betweenPieces()) {
      case PieceCheck::kGoOn: break;
      case PieceCheck::kCancel:
        return channel.Send(EncodeCancel(id)) == IoStatus::kOk ? DataOutcome::kCancelled
                                                               : DataOutcome::kFailed;
      case PieceCheck::kFail: return DataOutcome::kFailed;
    }
    const PacketType type = sent + want == size ? kEndData : kData;
    IoStatus s = file >= 0
                     ? channel.SendDataFromFile(type, id, file, fileOffset + sent, uint32_t(want))
                     : channel.SendData(type, id, buffer.data(), uint32_t(want));
    if (s != IoStatus::kOk) {
      data.Fail();
      return DataOutcome::kFailed;
    }
    if (file >= 0) data.Skip(want);
    sent += want;
    if (type == kEndData) return DataOutcome::kSent;
  }
}

}  // namespace ptpip
