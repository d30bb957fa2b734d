#include "initiator.h"

namespace ptpip {
namespace {

// Outgoing data travels in packets of this size; large enough that headers
// cost nothing, small enough to bound each write.
constexpr uint64_t kSendPiece = 1u << 20;

bool SendOutgoing(Channel& c, uint32_t id, const uint8_t* data, uint64_t size) {
  if (c.Send(EncodeStartData(id, size)) != IoStatus::kOk) return false;
  uint64_t sent = 0;
  do {
    uint64_t n = size - sent < kSendPiece ? size - sent : kSendPiece;
    PacketType type = sent + n == size ? kEndData : kData;
    if (c.SendData(type, id, data + sent, uint32_t(n)) != IoStatus::kOk) return false;
    sent += n;
  } while (sent < size);
  return true;
}

}  // namespace

Initiator::Initiator(Channel command, Channel events, InitCommandAck responder)
    : command_(std::move(command)), events_(std::move(events)), responder_(std::move(responder)) {}

Initiator::~Initiator() = default;

bool Initiator::AskName(const InitiatorOptions& options, std::u16string* name) {
  std::string error;
  Socket socket = ConnectTcp(options.host, options.port, options.connectTimeout, &error);
  if (!socket.valid()) return false;
  Channel command(std::move(socket), options.ioTimeout);
  InitCommandRequest request;
  request.guid = options.guid;
  request.name = options.name;
  request.version = options.version;
  Incoming in;
  InitCommandAck ack;
  if (command.Send(EncodeInitCommandRequest(request)) != IoStatus::kOk ||
      command.Read(&in, options.connectTimeout) != ReadStatus::kOk || in.type != kInitCommandAck ||
      !ParseInitCommandAck(in.body.data(), in.body.size(), &ack)) {
    return false;
  }
  *name = ack.name;
  return true;
}

std::unique_ptr<Initiator> Initiator::Connect(const InitiatorOptions& options,
                                              ConnectStatus* status, std::string* error,
                                              uint32_t* failReason) {
  if (failReason) *failReason = 0;
  *status = ConnectStatus::kUnreachable;
  Socket commandSocket = ConnectTcp(options.host, options.port, options.connectTimeout, error);
  if (!commandSocket.valid()) return nullptr;
  auto connectEvents = [&options](std::string* why) -> std::unique_ptr<ByteStream> {
    Socket s = ConnectTcp(options.host, options.port, options.connectTimeout, why);
    if (!s.valid()) return nullptr;
    return std::make_unique<SocketStream>(std::move(s));
  };
  return Open(options, std::make_unique<SocketStream>(std::move(commandSocket)), connectEvents,
              status, error, failReason);
}

std::unique_ptr<Initiator> Initiator::Open(const InitiatorOptions& options,
                                           std::unique_ptr<ByteStream> commandStream,
                                           const StreamOpener& connectEvents, ConnectStatus* status,
                                           std::string* error, uint32_t* failReason) {
  if (failReason) *failReason = 0;
  *status = ConnectStatus::kUnreachable;
  Channel command(std::move(commandStream), options.ioTimeout);

  InitCommandRequest request;
  request.guid = options.guid;
  request.name = options.name;
  request.version = options.version;
  Incoming in;
  // The handshake is bounded by the connect time-out: a host that accepts
  // but never answers is as unreachable as one that does not accept.
  Millis handshake = options.connectTimeout;
  if (command.Send(EncodeInitCommandRequest(request)) != IoStatus::kOk ||
      command.Read(&in, handshake) != ReadStatus::kOk) {
    *error = "no answer to Init Command Request";
    return nullptr;
  }
  uint32_t reason = 0;
  if (in.type == kInitFail && ParseU32Body(in.body.data(), in.body.size(), &reason)) {
    *status = ConnectStatus::kRefused;
    if (failReason) *failReason = reason;
    *error = reason == kFailBusy ? "the camera is busy with another initiator"
                                 : "the camera refused the connection (Init Fail " +
                                       std::to_string(reason) + ")";
    return nullptr;
  }
  InitCommandAck ack;
  *status = ConnectStatus::kProtocolError;
  if (in.type != kInitCommandAck || !ParseInitCommandAck(in.body.data(), in.body.size(), &ack)) {
    *error = "malformed Init Command Ack";
    return nullptr;
  }
  if (ack.version >> 16 != kProtocolVersion >> 16) {
    *error = "unsupported protocol version " + std::to_string(ack.version >> 16) + "." +
             std::to_string(ack.version & 0xFFFF);
    return nullptr;
  }

  *status = ConnectStatus::kUnreachable;
  std::unique_ptr<ByteStream> eventStream = connectEvents(error);
  if (!eventStream) return nullptr;
  Channel events(std::move(eventStream), options.ioTimeout);
  if (events.Send(EncodeInitEventRequest(ack.connectionNumber)) != IoStatus::kOk ||
      events.Read(&in, handshake) != ReadStatus::kOk) {
    *error = "no answer to Init Event Request";
    return nullptr;
  }
  if (in.type == kInitFail && ParseU32Body(in.body.data(), in.body.size(), &reason)) {
    *status = ConnectStatus::kRefused;
    if (failReason) *failReason = reason;
    *error = "the camera refused the event connection (Init Fail " + std::to_string(reason) + ")";
    return nullptr;
  }
  if (in.type != kInitEventAck || !in.body.empty()) {
    *status = ConnectStatus::kProtocolError;
    *error = "malformed Init Event Ack";
    return nullptr;
  }
  *status = ConnectStatus::kOk;
  error->clear();
  return std::unique_ptr<Initiator>(new Initiator(std::move(command), std::move(events), ack));
}

bool Initiator::Fail() {
  broken_ = true;
  // Wakes PollEvents and tells the responder at once that we are gone.
  command_.stream().Shutdown();
  events_.stream().Shutdown();
  return false;
}

bool Initiator::Transact(const ptpcore::Command& request, uint8_t* inData, size_t capacity,
                         ptpcore::Reply* reply) {
  *reply = ptpcore::Reply{};
  if (broken_) return false;
  const uint32_t dataPhase = request.hasOutData ? kDataOut : kNoDataOrDataIn;
  if (command_.Send(EncodeOperationRequest(request, dataPhase)) != IoStatus::kOk) return Fail();
  if (request.hasOutData &&
      !SendOutgoing(command_, request.transactionId, request.outData, request.outSize)) {
    return Fail();
  }
  if (!inData) capacity = 0;

  bool inPhase = false, phaseDone = false;
  uint64_t total = 0;
  Incoming in;
  for (;;) {
    if (command_.Read(&in, command_.ioTimeout()) != ReadStatus::kOk) return Fail();
    switch (in.type) {
      case kStartData:
        if (inPhase || !ParseStartData(in.body.data(), in.body.size(), &in.transactionId, &total) ||
            in.transactionId != request.transactionId) {
          return Fail();
        }
        inPhase = true;
        break;
      case kData:
      case kEndData: {
        if (!inPhase || phaseDone || in.transactionId != request.transactionId) return Fail();
        uint64_t arriving = in.payloadSize;
        if (total != kUnknownDataLength && reply->dataSize + arriving > total) return Fail();
        size_t room = capacity - reply->stored;
        size_t take = arriving < room ? size_t(arriving) : room;
        if (take && command_.ReadPayload(&in, inData + reply->stored, take) != ReadStatus::kOk) {
          return Fail();
        }
        if (command_.SkipPayload(&in) != ReadStatus::kOk) return Fail();
        reply->stored += take;
        reply->dataSize += arriving;
        if (in.type == kEndData) {
          if (total != kUnknownDataLength && reply->dataSize != total) return Fail();
          phaseDone = true;
        }
        break;
      }
      case kCancel:  // the responder gave up its data phase; its response follows
        phaseDone = true;
        break;
      case kProbeRequest:
        if (command_.Send(EncodeEmpty(kProbeResponse)) != IoStatus::kOk) return Fail();
        break;
      case kOperationResponse: {
        if (!ParseOperationResponse(in.body.data(), in.body.size(), reply) ||
            reply->transactionId != request.transactionId || (inPhase && !phaseDone)) {
          return Fail();
        }
        return true;
      }
      default:
        return Fail();
    }
  }
}

bool Initiator::PollEvents(const std::function<void(const ptpcore::Event&)>& onEvent) {
  std::lock_guard<std::mutex> lock(eventMutex_);
  if (eventsBroken_) return false;
  auto broke = [this] {
    eventsBroken_ = true;
    return false;
  };
  Incoming in;
  while (events_.Readable()) {
    // A packet that has begun to arrive is read whole, within the I/O limit.
    if (events_.Read(&in, events_.ioTimeout()) != ReadStatus::kOk) return broke();
    if (in.type == kEvent) {
      ptpcore::Event e;
      if (!ParseEvent(in.body.data(), in.body.size(), &e)) return broke();
      if (onEvent) onEvent(e);
    } else if (in.type == kProbeRequest) {
      if (events_.Send(EncodeEmpty(kProbeResponse)) != IoStatus::kOk) return broke();
    } else if (in.type == kData || in.type == kEndData) {
      if (events_.SkipPayload(&in) != ReadStatus::kOk) return broke();
    }
    // Anything else on the event connection (a stray Probe Response) is ignored.
  }
  return true;
}

bool Initiator::WaitForEvents(const host::Waker& waker) {
  {
    // A packet already taken off the socket waits in the channel, not on it.
    std::lock_guard<std::mutex> lock(eventMutex_);
    if (eventsBroken_) return false;
    if (events_.buffered()) return true;
  }
  int ready = events_.stream().WaitEither(waker, -1);
  return ready == 1;
}

}  // namespace ptpip
