// One open session: its link, its event thread and the wire numbering.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "event_pump.h"
#include "link.h"
#include "transport_results.h"

namespace brelm {

struct TransportSession {
  uint32_t wireSessionId = 0;
  std::mutex mutex;  // one transaction at a time on the link
  uint32_t nextTransactionId = 1;
  std::unique_ptr<Link> link;
  std::unique_ptr<EventPump> events;
  bool closed = false;
  // Learnt at open, for the transfers the transport itself runs.
  uint32_t maxReadSize = 0;
  uint32_t maxWriteSize = 0;
  uint32_t lastCaptured = 0;
  // The camera's function map as first read this session. A caller sizes the
  // settings block from the count it was told, so the block is built from the
  // same answer: a camera whose map changes between the two reads must not
  // make the block outgrow the caller's buffer.
  std::optional<std::vector<uint32_t>> functionMap;
  // How the caller sized the settings block, from what it was told of the
  // capability word (0xD030) through SendCommand: below 0x600, unreadable, or
  // a camera model without one means the fixed 816 bytes; a caller that
  // learnt it elsewhere (camera-model data) is taken to have sized that too.
  bool callerSawSizedBlock = false;
  bool callerMaySizeFixedBlock = false;

  // The next transaction's wire number; skips 0 after the count wraps.
  uint32_t TakeTransactionId() {
    uint32_t id = nextTransactionId;
    nextTransactionId = id == 0xFFFFFFFF ? 1 : id + 1;
    return id;
  }
};

// Runs one operation on a session whose mutex the caller holds; numbers it
// on the wire. Returns 0 only for a transaction answered OK.
int32_t RunOperation(TransportSession& session, uint16_t code,
                     std::initializer_list<uint32_t> params, const void* outData,
                     size_t outSize, bool hasOutData, uint8_t* inData, size_t inCapacity,
                     LinkReply* reply);
// The same, collecting incoming data of at most limit bytes into a vector.
int32_t RunOperationInto(TransportSession& session, uint16_t code,
                         std::initializer_list<uint32_t> params, std::vector<uint8_t>* data,
                         size_t limit, LinkReply* reply);

// A transaction the caller ran through SendCommand: what it learnt of the
// capability word decides how it sized the settings block.
void NoteCallerTransaction(TransportSession& session, const LinkCommand& command, bool answered,
                           const uint8_t* data, size_t size);

// The session a handle names, its mutex held. result is kNoSuchSession for
// an unknown handle or a session that closed while the caller waited.
struct LockedTransportSession {
  std::shared_ptr<TransportSession> session;
  std::unique_lock<std::mutex> lock;
  int32_t result = kOk;
};
LockedTransportSession LockSession(uint32_t deviceHandle);

class TransportSessionTable {
 public:
  static TransportSessionTable& Instance();
  uint32_t Insert(std::shared_ptr<TransportSession> session);
  std::shared_ptr<TransportSession> Find(uint32_t handle);
  std::shared_ptr<TransportSession> Remove(uint32_t handle);

 private:
  std::mutex mutex_;
  std::map<uint32_t, std::shared_ptr<TransportSession>> sessions_;
  uint32_t nextHandle_ = 1;
};

uint32_t NextWireSessionId();

}  // namespace brelm
