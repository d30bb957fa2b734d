// The initiator's side of PTP/IP: connects the command/data and the event
// connection to a responder and runs transactions on them. Not thread-safe
// by itself except that the event calls (WaitForEvents, PollEvents) may run
// beside Transact.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "channel.h"
#include "host/sockets.h"
#include "packets.h"
#include "ptpcore/ptp_operation.h"

namespace ptpip {

struct InitiatorOptions {
  std::string host = "127.0.0.1";
  uint16_t port = kDefaultPort;
  Millis connectTimeout = 5000;
  Millis ioTimeout = 30000;  // longest silence of the responder within a transaction
  Guid guid{};
  std::u16string name = u"ptpclass";
  uint32_t version = kProtocolVersion;
};

enum class ConnectStatus { kOk, kUnreachable, kRefused, kProtocolError };

class Initiator {
 public:
  // Both connections set up, or null with the reason (and the Init Fail
  // reason when the responder refused).
  static std::unique_ptr<Initiator> Connect(const InitiatorOptions& options, ConnectStatus* status,
                                            std::string* error, uint32_t* failReason = nullptr);
  // The same handshake over streams of any kind: command is connected, and
  // connectEvents opens the second connection once the first is acknowledged
  // (null, with the reason in *error, when it cannot).
  using StreamOpener = std::function<std::unique_ptr<ByteStream>(std::string* error)>;
  static std::unique_ptr<Initiator> Open(const InitiatorOptions& options,
                                         std::unique_ptr<ByteStream> command,
                                         const StreamOpener& connectEvents, ConnectStatus* status,
                                         std::string* error, uint32_t* failReason = nullptr);
  ~Initiator();

  // The responder's friendly name from its Init Command Ack, the connection
  // closed at once; false when it refused or did not answer in time.
  static bool AskName(const InitiatorOptions& options, std::u16string* name);

  // One transaction. false: the connection failed or the responder broke the
  // protocol; the initiator is then broken and every later call fails at
  // once.
  bool Transact(const ptpcore::Command& command, uint8_t* inData, size_t capacity,
                ptpcore::Reply* reply);
  // Hands over the events that have arrived, answers probes; never waits for
  // more. false once the event connection is gone.
  bool PollEvents(const std::function<void(const ptpcore::Event&)>& onEvent);
  // Waits, without a time limit, until the event connection has something
  // to read (or has closed) or waker is woken. false: woken, or the wait failed.
  bool WaitForEvents(const host::Waker& waker);

  const InitCommandAck& responder() const { return responder_; }

 private:
  Initiator(Channel command, Channel events, InitCommandAck responder);
  bool Fail();

  Channel command_;
  std::mutex eventMutex_;
  Channel events_;
  InitCommandAck responder_;
  bool broken_ = false;
  bool eventsBroken_ = false;
};

}  // namespace ptpip
