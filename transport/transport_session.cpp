#include "transport_session.h"

#include "transport_results.h"
#include "ptpcore/response_codes.h"

namespace brelm {

int32_t RunOperation(TransportSession& session, uint16_t code,
                     std::initializer_list<uint32_t> params, const void* outData,
                     size_t outSize, bool hasOutData, uint8_t* inData, size_t inCapacity,
                     LinkReply* reply) {
  LinkCommand command;
  command.code = code;
  command.sessionId = session.wireSessionId;
  command.transactionId = session.TakeTransactionId();
  for (uint32_t p : params) {
    if (command.paramCount == 5) break;
    command.params[command.paramCount++] = p;
  }
  command.outData = static_cast<const uint8_t*>(outData);
  command.outSize = outSize;
  command.hasOutData = hasOutData;
  int32_t result = session.link->Transact(command, inData, inCapacity, reply);
  if (result != kOk) return result;
  if (reply->code != ptpcore::rc::kOK) return reply->code;
  if (reply->dataSize > inCapacity) return kDataTooLarge;
  return kOk;
}

int32_t RunOperationInto(TransportSession& session, uint16_t code,
                         std::initializer_list<uint32_t> params, std::vector<uint8_t>* data,
                         size_t limit, LinkReply* reply) {
  data->resize(limit);
  int32_t result = RunOperation(session, code, params, nullptr, 0, false, data->data(), limit, reply);
  data->resize(reply->stored);
  return result;
}

TransportSessionTable& TransportSessionTable::Instance() {
  // Never destroyed: the library's teardown may close sessions after this
  // module's static objects are gone.
  static TransportSessionTable* table = new TransportSessionTable;
  return *table;
}

uint32_t TransportSessionTable::Insert(std::shared_ptr<TransportSession> session) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Non-zero and unique among live sessions, even after the count wraps.
  uint32_t handle;
  do {
    handle = nextHandle_++;
    if (nextHandle_ == 0) nextHandle_ = 1;
  } while (handle == 0 || sessions_.count(handle));
  sessions_[handle] = std::move(session);
  return handle;
}

std::shared_ptr<TransportSession> TransportSessionTable::Find(uint32_t handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = sessions_.find(handle);
  return it == sessions_.end() ? nullptr : it->second;
}

std::shared_ptr<TransportSession> TransportSessionTable::Remove(uint32_t handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = sessions_.find(handle);
  if (it == sessions_.end()) return nullptr;
  auto session = std::move(it->second);
  sessions_.erase(it);
  return session;
}

LockedTransportSession LockSession(uint32_t deviceHandle) {
  LockedTransportSession l;
  l.session = TransportSessionTable::Instance().Find(deviceHandle);
  if (!l.session) {
    l.result = kNoSuchSession;
    return l;
  }
  l.lock = std::unique_lock<std::mutex>(l.session->mutex);
  if (l.session->closed) l.result = kNoSuchSession;
  return l;
}

uint32_t NextWireSessionId() {
  static std::atomic<uint32_t> counter{0};
  uint32_t id = ++counter;
  return id ? id : ++counter;
}

}  // namespace brelm
